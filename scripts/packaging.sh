#!/usr/bin/env bash
# The crates as users get them, away from this repository's workspace:
#   registry     packages the three crates (cargo package verifies each), unpacks them into a local
#                directory registry and builds and runs a user crate that depends on `latchkit` from
#                that registry alone, with a cargo home of its own and no network; runs each
#                unpacked package's own tests there, doctests and compile-fail examples included;
#                then a git
#                checkout of the last commit without symlinks (core-src a text file) builds;
#   two-majors   the same registry with a second copy of the crates at version 1.0.0: a user crate
#                whose two libraries depend on the two majors builds and runs, and each macro library
#                exports nothing but rustc's own symbols.
#   libcxx       clang with -stdlib=libc++ (Debian's libc++-dev, libc++abi-dev): the Rust tests pass
#                and the macro library needs libc++ alone, with no CXXSTDLIB set; CXXSTDLIB empty links
#                no runtime, and CXXSTDLIB=stdc++ against libc++'s headers is a build error naming it.
# Each mode is self-contained and installs the Debian packages it needs. Environment: CARGO_TARGET_DIR, LATCHKIT_JOBS.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LATCHKIT_JOBS:-$(nproc)}
target=${CARGO_TARGET_DIR:-$root/target}
if ! command -v cargo >/dev/null && [[ -x $HOME/.cargo/bin/cargo ]]; then
  PATH=$HOME/.cargo/bin:$PATH
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Packages the crates from the working tree as it stands (committed or not) into $work/crates.
package_crates() {
  # The published crates only: the workspace's tools (latchkit-expand) are not packaged.
  CARGO_TARGET_DIR=$target/package-check cargo package -p latchkit -p latchkit-macros -p latchkit-bridge --offline \
    --allow-dirty -j "$jobs" --quiet
  mkdir -p "$work/crates"
  cp "$target"/package-check/package/latchkit-0.1.0.crate \
    "$target"/package-check/package/latchkit-macros-0.1.0.crate \
    "$target"/package-check/package/latchkit-bridge-0.1.0.crate "$work/crates/"
  # The macro crate must carry the core itself, not a link to it.
  local listing
  listing=$(tar -tzvf "$work/crates/latchkit-macros-0.1.0.crate")
  if ! grep -q ' latchkit-macros-0.1.0/core-src/lib.cpp$' <<<"$listing" ||
    grep -q '^l' <<<"$listing"; then
    echo "latchkit-macros-0.1.0.crate does not hold the core's sources as files" >&2
    return 1
  fi
}

# unpack CRATE REGISTRY: unpacks CRATE as a directory source's entry, with its checksums.
unpack() {
  local crate=$1 registry=$2
  local dir
  dir=$registry/$(basename "$crate" .crate)
  mkdir -p "$registry"
  tar -xzf "$crate" -C "$registry"
  write_checksums "$dir" "$crate"
}

# write_checksums DIR CRATE: the .cargo-checksum.json a directory source needs.
write_checksums() {
  local dir=$1 crate=$2
  local files=() file
  while IFS= read -r file; do
    files+=("\"$file\":\"$(sha256sum "$dir/$file" | cut -d' ' -f1)\"")
  done < <(cd "$dir" && find . -type f ! -name .cargo-checksum.json -printf '%P\n' | sort)
  local joined
  joined=$(IFS=,; echo "${files[*]}")
  printf '{"files":{%s},"package":"%s"}\n' "$joined" "$(sha256sum "$crate" | cut -d' ' -f1)" \
    >"$dir/.cargo-checksum.json"
}

# use_registry DIR REGISTRY: crates.io in DIR is the local registry, and nothing else is reachable.
use_registry() {
  mkdir -p "$1/.cargo"
  cat >"$1/.cargo/config.toml" <<EOF
[source.crates-io]
replace-with = "local"

[source.local]
directory = "$2"

[net]
offline = true
EOF
}

# Builds and runs the crate in DIR with a cargo home of its own: nothing cached elsewhere is seen.
run_user_crate() {
  local dir=$1
  (cd "$dir" && CARGO_HOME=$work/cargo-home CARGO_TARGET_DIR=$work/target \
    cargo run --quiet -j "$jobs")
}

registry() {
  package_crates
  unpack "$work/crates/latchkit-bridge-0.1.0.crate" "$work/registry"
  unpack "$work/crates/latchkit-macros-0.1.0.crate" "$work/registry"
  unpack "$work/crates/latchkit-0.1.0.crate" "$work/registry"

  local user=$work/user
  mkdir -p "$user/src"
  use_registry "$user" "$work/registry"
  cat >"$user/Cargo.toml" <<'EOF'
[package]
name = "registry-user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
latchkit = "0.1"

[workspace]
EOF
  cat >"$user/src/main.rs" <<'EOF'
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit]
struct Counted<T> {
    #[pin]
    inner: T,
    count: u32,
}

#[latchkit(PinnedDrop)]
struct Loud {
    #[pin]
    name: String,
}

#[pinned_drop]
impl PinnedDrop for Loud {
    fn drop(self: Pin<&mut Self>) {
        println!("dropped {}", self.project().name);
    }
}

fn main() {
    let mut counted = Box::pin(Counted { inner: 5u8, count: 0 });
    let this = counted.as_mut().project();
    let inner: Pin<&mut u8> = this.inner;
    *this.count += u32::from(*inner);
    println!("count {}", counted.count);
    drop(Box::pin(Loud { name: "loud".into() }));
}
EOF
  local output
  output=$(run_user_crate "$user")
  echo "$output"
  [[ $output == $'count 5\ndropped loud' ]] || {
    echo "unexpected output from the registry user crate" >&2
    return 1
  }
  echo "a user crate built and ran from the local registry alone"

  # Each package passes its own tests as a user would run them on the unpacked crate, its
  # dependencies from the registry: everything a test reads must be inside the package.
  local name copy log
  for name in latchkit-bridge latchkit-macros latchkit; do
    copy=$work/own-tests/$name
    mkdir -p "$copy"
    cp -R "$work/registry/$name-0.1.0/." "$copy/"
    rm "$copy/.cargo-checksum.json"
    use_registry "$copy" "$work/registry"
    if ! log=$(cd "$copy" && CARGO_HOME=$work/cargo-home CARGO_TARGET_DIR=$work/target-own \
      cargo test -j "$jobs" 2>&1); then
      echo "$log" >&2
      echo "the packaged $name fails its own tests" >&2
      return 1
    fi
    echo "$log" | grep -E '^(test result|     Running|   Doc-tests)' || true
  done
  if ! sed -n '/Doc-tests latchkit$/,/^test result/p' <<<"$log" | tail -n1 |
    grep -qE '^test result: ok\. [1-9][0-9]* passed'; then
    echo "the packaged latchkit ran no doctest" >&2
    return 1
  fi
  echo "the packages pass their own tests, the doctests of latchkit's documentation included"

  # A checkout where git could not make links (core.symlinks=false, as on Windows without them)
  # leaves core-src a text file: build.rs takes the repository's core/src then.
  if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    echo "not a git checkout: the checkout without symlinks is not tried"
    return 0
  fi
  git clone --quiet --no-local -c core.symlinks=false "$root" "$work/no-symlinks"
  local link=$work/no-symlinks/latchkit-macros/core-src
  if [[ ! -f $link || -L $link ]]; then
    echo "the checkout without symlinks should have core-src as a plain file" >&2
    return 1
  fi
  (cd "$work/no-symlinks" && CARGO_TARGET_DIR=$work/target-no-symlinks \
    cargo test --offline --quiet -j "$jobs" -p latchkit --test projection) || return 1
  echo "a checkout without symlinks builds from the repository's core/src"
}

# bump_copy NAME VERSION REGISTRY: a copy of the packaged NAME-0.1.0 at VERSION, its dependency on
# the crate below it (the macro crate, the bridge) moved along, and a constant that tells the copies apart.
bump_copy() {
  local name=$1 version=$2 registry=$3
  local dir=$registry/$name-$version
  mkdir -p "$work/bump" "$registry"
  tar -xzf "$work/crates/$name-0.1.0.crate" -C "$work/bump"
  mv "$work/bump/$name-0.1.0" "$dir"
  sed -i -e "s/^version = \"0\.1\.0\"$/version = \"$version\"/" \
    -e "s/^version = \"=0\.1\.0\"$/version = \"=$version\"/" "$dir/Cargo.toml"
  grep -q "^version = \"$version\"$" "$dir/Cargo.toml"
  if [[ $name != latchkit-bridge ]]; then
    grep -q "^version = \"=$version\"$" "$dir/Cargo.toml"
  fi
  if [[ $name == latchkit ]]; then
    printf '\n#[doc(hidden)]\npub const COPY: &str = "%s";\n' "$version" >>"$dir/src/lib.rs"
  fi
  # The .crate of the copy is the tarball of its files; its checksum only has to be stable.
  tar -czf "$work/bump/$name-$version.crate" -C "$registry" "$name-$version"
  write_checksums "$dir" "$work/bump/$name-$version.crate"
}

two_majors() {
  package_crates
  local registry=$work/registry
  local name
  for name in latchkit-bridge latchkit-macros latchkit; do
    bump_copy "$name" 0.1.0 "$registry"
    bump_copy "$name" 1.0.0 "$registry"
  done

  local user=$work/two-majors
  use_registry "$user" "$registry"
  cat >"$user/Cargo.toml" <<'EOF'
[workspace]
members = ["old-user", "new-user", "app"]
resolver = "2"
EOF
  local lib major
  for lib in old-user:0.1 new-user:1; do
    major=${lib#*:}
    lib=${lib%:*}
    mkdir -p "$user/$lib/src"
    cat >"$user/$lib/Cargo.toml" <<EOF
[package]
name = "$lib"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
latchkit = "$major"
EOF
    cat >"$user/$lib/src/lib.rs" <<'EOF'
use std::pin::Pin;

use latchkit::{latchkit, pinned_drop};

#[latchkit(PinnedDrop)]
pub struct Tracked {
    #[pin]
    pub value: u32,
    pub seen: u32,
}

#[pinned_drop]
impl PinnedDrop for Tracked {
    fn drop(self: Pin<&mut Self>) {
        println!("{} dropped at {}", latchkit::COPY, self.project().seen);
    }
}

/// Adds the pinned value to `seen` through the projection, and says which copy of latchkit it used.
pub fn bump(tracked: Pin<&mut Tracked>) -> &'static str {
    let this = tracked.project();
    let value: Pin<&mut u32> = this.value;
    *this.seen += *value;
    latchkit::COPY
}
EOF
  done
  mkdir -p "$user/app/src"
  cat >"$user/app/Cargo.toml" <<'EOF'
[package]
name = "app"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
old-user = { path = "../old-user" }
new-user = { path = "../new-user" }
EOF
  cat >"$user/app/src/main.rs" <<'EOF'
fn main() {
    let mut old = Box::pin(old_user::Tracked { value: 2, seen: 0 });
    let mut new = Box::pin(new_user::Tracked { value: 3, seen: 10 });
    println!("old uses {}", old_user::bump(old.as_mut()));
    println!("new uses {}", new_user::bump(new.as_mut()));
}
EOF
  local output
  output=$(run_user_crate "$user")
  echo "$output"
  local expected
  expected=$(printf '%s\n' "old uses 0.1.0" "new uses 1.0.0" "1.0.0 dropped at 13" \
    "0.1.0 dropped at 2")
  [[ $output == "$expected" ]] || {
    echo "unexpected output from the two-majors crate; expected:" >&2
    echo "$expected" >&2
    return 1
  }

  # Both macro libraries were built, and each exports only the symbols rustc looks up in it.
  local libraries=("$work"/target/debug/deps/liblatchkit_macros-*.so)
  if ((${#libraries[@]} != 2)); then
    echo "expected two macro libraries, found ${#libraries[@]}" >&2
    return 1
  fi
  local library exported
  for library in "${libraries[@]}"; do
    exported=$(nm -D --defined-only "$library" | awk '{print $3}' |
      grep -Ev '^(__rustc_proc_macro_decls_[0-9a-f]+__|rust_metadata_latchkit_macros_[0-9a-f]+)$' ||
      true)
    if [[ -n $exported ]]; then
      echo "$(basename "$library") exports more than rustc's symbols:" >&2
      echo "$exported" >&2
      return 1
    fi
  done
  # Each core's entry point carries its own crate's version.
  local tags
  tags=$(for library in "${libraries[@]}"; do
    nm "$library" | grep -o 'latchkit_expand_v[0-9_]*$'
  done | sort | tr '\n' ' ')
  if [[ $tags != "latchkit_expand_v0_1_0 latchkit_expand_v1_0_0 " ]]; then
    echo "expected one entry point of each version, found: $tags" >&2
    return 1
  fi
  echo "two majors of latchkit built and ran in one graph; neither macro library exports a symbol of"
  echo "its own, and their entry points are ${tags% }"
}

# shellcheck source=need-packages.sh
source "$root/scripts/need-packages.sh"

# needed LIBRARY: the shared libraries the macro library of the last build needs, one a line.
needed() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}

libcxx() {
  need_packages clang libc++-dev libc++abi-dev
  local build=$target/libcxx
  # Plain CXXFLAGS from the caller would be mixed in; this check is about the two given here.
  local env=(env -u CXXSTDLIB CXX=clang++ CXXFLAGS=-stdlib=libc++ CARGO_TARGET_DIR=$build)
  (cd "$root" && "${env[@]}" cargo test --workspace -j "$jobs") || return 1

  local library
  library=$(ls -t "$build"/debug/deps/liblatchkit_macros-*.so | head -n1)
  local libs
  libs=$(needed "$library")
  # The core uses nothing of libc++ itself but what its ABI library holds (operator new, the
  # exception runtime), so the linker may keep libc++abi alone.
  if ! grep -qxE 'libc\+\+(abi)?\.so\.1' <<<"$libs" || grep -q 'libstdc++' <<<"$libs"; then
    echo "the macro library should need libc++ or its ABI library and not libstdc++; it needs:" >&2
    echo "$libs" >&2
    return 1
  fi

  # Empty: no runtime at all, for users who link one themselves.
  (cd "$root" && "${env[@]}" CXXSTDLIB= cargo build -p latchkit-macros --quiet -j "$jobs") ||
    return 1
  library=$(ls -t "$build"/debug/deps/liblatchkit_macros-*.so | head -n1)
  libs=$(needed "$library")
  if grep -q 'c++' <<<"$libs"; then
    echo "CXXSTDLIB= should link no C++ runtime; the macro library needs:" >&2
    echo "$libs" >&2
    return 1
  fi

  # The other library than the headers': refused before the link, naming the variable.
  local output
  if output=$(cd "$root" && "${env[@]}" CXXSTDLIB=stdc++ cargo build -p latchkit-macros -j "$jobs" \
    2>&1); then
    echo "CXXSTDLIB=stdc++ with libc++'s headers should not build" >&2
    return 1
  fi
  local expected="error: latchkit-macros: CXXSTDLIB=stdc++ links libstdc++, but \`clang++\` compiles the core against libc++"
  if ! grep -qF "$expected" <<<"$output"; then
    echo "expected the error: $expected" >&2
    echo "$output" >&2
    return 1
  fi
  echo "the Rust tests pass with clang and libc++; CXXSTDLIB empty links no runtime, and a mismatch names CXXSTDLIB"
}

case ${1:-} in
  registry) registry ;;
  two-majors) two_majors ;;
  libcxx) libcxx ;;
  *)
    echo "usage: $0 registry|two-majors|libcxx" >&2
    exit 2
    ;;
esac
