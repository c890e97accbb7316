#!/usr/bin/env bash
# The one command that runs every test of latchkit: the core built as one translation unit and as
# one per source, the C++ suite (plain, then under AddressSanitizer
# and UndefinedBehaviorSanitizer), the syntax layer's round trip over a pinned set of Debian's crates,
# the latchkit-expand tool over the same crates and against nightly's expansion,
# the Rust workspace, the compile-fail cases, the lint-clean user crate, the lossless check
# of the token bridge, and the crates as users get them (packaged, from a registry, two majors at once). Installs the Debian packages it needs when they are missing. Each step runs
# even when an earlier one failed; a summary closes the run and the exit status is 1 on any failure.
#
# Environment: LATCHKIT_JOBS (parallel jobs, default: all cores); CARGO_TARGET_DIR; LATCHKIT_CXX_BUILD
# (prefix of the CMake build directories, default core/build);
# LATCHKIT_LOSSLESS_FRONT_END=1 to require the attributes the #[latchkit] front end inserts.
set -uo pipefail
# No step reads input; a tool that probes with `-` (rustc reading source from stdin) must not get
# whatever the caller's stdin holds.
exec </dev/null

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LATCHKIT_JOBS:-$(nproc)}
target=${CARGO_TARGET_DIR:-$root/target}
cxx_build=${LATCHKIT_CXX_BUILD:-$root/core/build}
# The front end inserts its derive and carrier: the lossless check requires them.
export LATCHKIT_LOSSLESS_FRONT_END=${LATCHKIT_LOSSLESS_FRONT_END:-1}

if ! command -v cargo >/dev/null && [[ -x $HOME/.cargo/bin/cargo ]]; then
  PATH=$HOME/.cargo/bin:$PATH
fi

install_missing() {
  local wanted=(cmake g++ clang-format libgtest-dev libbenchmark-dev valgrind)
  [[ -f $root/tests/ui/Cargo.toml ]] && wanted+=(librust-trybuild-dev)
  local missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  ((${#missing[@]} == 0)) && return 0
  echo "test.sh: installing ${missing[*]}"
  local sudo=()
  ((EUID != 0)) && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
}

if ! install_missing; then
  echo "test.sh: could not install the packages above; install them and run again" >&2
  exit 1
fi
if ! command -v cargo >/dev/null; then
  echo "test.sh: no cargo found; install a stable Rust toolchain with rustup" >&2
  exit 1
fi

results=()
passed=0 failed=0 skipped=0

# step NAME COMMAND...: runs the command, records PASS, FAIL, or SKIP for exit status 77.
step() {
  local name=$1
  shift
  echo
  echo "==== $name"
  local start=$SECONDS status=0
  "$@" || status=$?
  local took=$((SECONDS - start))s
  if ((status == 0)); then
    results+=("PASS  $name ($took)")
    ((passed++))
  elif ((status == 77)); then
    results+=("SKIP  $name")
    ((skipped++))
  else
    results+=("FAIL  $name (exit $status, $took)")
    ((failed++))
  fi
}

cxx_suite() {
  local build=$1
  shift
  cmake -S "$root/core" -B "$build" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null &&
    cmake --build "$build" -j "$jobs" &&
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --no-tests=error
}

ui_tests() {
  if [[ ! -f $root/tests/ui/Cargo.toml ]]; then
    echo "no compile-fail suite (tests/ui/Cargo.toml) yet"
    return 77
  fi
  # From inside, so that cargo reads the suite's own config (its crates come from Debian's packages).
  (cd "$root/tests/ui" && cargo test -j "$jobs")
}

# The type checks in tests/lossless: they hold on any toolchain, through reused host groups and
# with every group rebuilt from records.
lossless_types() {
  local features=()
  [[ $LATCHKIT_LOSSLESS_FRONT_END == 1 ]] && features=(--features front-end)
  CARGO_TARGET_DIR=$target/lossless-stable cargo build --quiet -j "$jobs" \
    --manifest-path "$root/tests/lossless/Cargo.toml" "${features[@]}" &&
    LATCHKIT_FRESH_GROUPS=1 CARGO_TARGET_DIR=$target/lossless-stable cargo build --quiet \
      -j "$jobs" --manifest-path "$root/tests/lossless/Cargo.toml" "${features[@]}" \
      --features fresh-groups &&
    echo "lossless type checks passed"
}

# A user crate with #[latchkit] on many shapes, under strict rustc and Clippy lint levels: the
# generated code must not add a single warning.
lint_clean() {
  if ! cargo clippy --version >/dev/null 2>&1; then
    echo "no cargo clippy; install it with rustup component add clippy"
    return 77
  fi
  CARGO_TARGET_DIR=$target/lints cargo clippy --quiet -j "$jobs" --all-targets \
    --manifest-path "$root/tests/lints/Cargo.toml" -- -D warnings &&
    echo "the lint-clean crate builds without a warning"
}

# Crates that reach latchkit by another path (tests/facade): through a crate that re-exports it and
# as a renamed dependency, `crate = path` makes a projection and a pinned destructor build and run;
# the facade's user without the argument does not build, the generated code naming `::latchkit`.
crate_path() {
  local dir=$root/tests/facade build=$target/facade output
  local run=(env CARGO_TARGET_DIR="$build" cargo run --quiet -j "$jobs" --manifest-path "$dir/Cargo.toml")
  output=$("${run[@]}" -p app) || return 1
  [[ $output == "count 2, dropped 7" ]] || { echo "facade user printed: $output"; return 1; }
  output=$("${run[@]}" -p renamed) || return 1
  [[ $output == "full true, dropped 3" ]] || { echo "renamed user printed: $output"; return 1; }
  echo "through a facade and under another name, projections and pinned destructors run"
  if output=$(CARGO_TARGET_DIR=$build cargo build --quiet -j "$jobs" --manifest-path "$dir/Cargo.toml" \
    -p app --features without-crate-path 2>&1); then
    echo "the facade's user built without crate = ::facade::latchkit" >&2
    return 1
  fi
  if ! grep -qF 'cannot find `latchkit` in the crate root' <<<"$output"; then
    echo "expected the facade's user to fail on the missing \`latchkit\`; it said:" >&2
    echo "$output" >&2
    return 1
  fi
  echo "without the argument, the facade's user fails: the generated code cannot find \`latchkit\`"
}

# The Rust fixtures that the C++ tests read as "code rustc accepts" must stay so.
fixtures_compile() {
  local out
  out=$(mktemp -d)
  local fixture
  for fixture in "$root"/core/tests/fixtures/*/*.rs; do
    rustc --edition 2021 --crate-type lib --emit metadata -A warnings --out-dir "$out" "$fixture" ||
      { rm -rf "$out"; return 1; }
  done
  rm -rf "$out"
  echo "every fixture compiles"
}

# The Rust tests that run pinned destructors and project_replace, under valgrind's memcheck: no
# invalid access, no read of uninitialised memory and no leak, beyond the records the standard
# library keeps for the life of the process (scripts/memcheck.supp).
memcheck() {
  local tests=() name
  for name in pinned_drop replace; do
    [[ -f $root/latchkit/tests/$name.rs ]] && tests+=(--test "$name")
  done
  local binaries
  binaries=$(cargo test -p latchkit -j "$jobs" --no-run --message-format=json "${tests[@]}" |
    grep -o '"executable":"[^"]*"' | sed 's/^"executable":"//; s/"$//') || return 1
  [[ -n $binaries ]] || { echo "no test binary to run"; return 1; }
  local binary status=0
  for binary in $binaries; do
    echo "memcheck: ${binary##*/}"
    RUST_BACKTRACE=0 valgrind --quiet --error-exitcode=1 --leak-check=full --show-leak-kinds=all \
      --errors-for-leak-kinds=all --suppressions="$root/scripts/memcheck.supp" \
      "$binary" --test-threads=1 || status=1
  done
  return $status
}

# The built macro crate inside the toolchain's rust-analyzer proc-macro server, as an IDE loads it.
rust_analyzer() {
  if ! command -v python3 >/dev/null; then
    local sudo=()
    ((EUID != 0)) && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        python3 || return 1
  fi
  local library
  library=$(cargo build -p latchkit-macros -j "$jobs" --manifest-path "$root/Cargo.toml" \
    --message-format=json-render-diagnostics | grep '"kind":\["proc-macro"\]' |
    grep -o '"filenames":\["[^"]*"' | sed 's/^"filenames":\["//; s/"$//' | tail -n1) || return 1
  [[ -n $library ]] || { echo "cargo named no macro library"; return 1; }
  python3 "$root/scripts/rust_analyzer_srv.py" "$library"
}

# The Rust sources as rustfmt writes them (the workspace and the crates the tests and benchmarks
# build apart from it), and not one Clippy warning in any target of the workspace.
rust_style() {
  if ! cargo fmt --version >/dev/null 2>&1 || ! cargo clippy --version >/dev/null 2>&1; then
    echo "no cargo fmt or cargo clippy; install them with rustup component add rustfmt clippy"
    return 77
  fi
  local manifest status=0
  for manifest in "$root/Cargo.toml" "$root"/tests/*/Cargo.toml "$root"/bench/*/Cargo.toml; do
    cargo fmt --all --check --manifest-path "$manifest" >/dev/null ||
      { echo "not formatted: run cargo fmt --all --manifest-path ${manifest#"$root"/}"; status=1; }
  done
  CARGO_TARGET_DIR=$target cargo clippy --quiet --workspace --all-targets -j "$jobs" \
    --manifest-path "$root/Cargo.toml" -- -D warnings || status=1
  ((status == 0)) && echo "formatted as rustfmt writes it, and no Clippy warning"
  return $status
}

# The declared rust-version, against every standard library item build.rs and the crates use.
msrv() {
  if ! cargo clippy --version >/dev/null 2>&1; then
    echo "no cargo clippy; install it with rustup component add clippy"
    return 77
  fi
  local version
  version=$(sed -n 's/^rust-version = "\(.*\)"$/\1/p' "$root/Cargo.toml")
  CARGO_TARGET_DIR=$target/msrv cargo clippy --quiet --workspace --all-targets -j "$jobs" \
    --manifest-path "$root/Cargo.toml" -- -A clippy::all -D clippy::incompatible_msrv &&
    echo "build.rs and the crates use nothing newer than Rust $version"
}

step "Rust fixtures of the C++ tests compile (rustc)" fixtures_compile
step "core as one translation unit and one per source, no static destructors, no heavy standard headers" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/check-units.sh"
step "C++ tests (ctest)" cxx_suite "$cxx_build-test"
step "C++ tests under ASan+UBSan (ctest)" cxx_suite "$cxx_build-sanitize" -DLATCHKIT_SANITIZE=ON
step "syntax layer round trip over the pinned packaged crates" "$root/scripts/corpus-roundtrip.sh"
step "latchkit-expand over the pinned packaged crates: no crash, no hang, no output" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/expand-tool.sh" corpus
step "Rust workspace (cargo test --workspace)" cargo test --workspace -j "$jobs"
step "pinned destructors and project_replace under valgrind memcheck" memcheck
step "compile-fail cases (tests/ui)" ui_tests
step "crate = path through a facade and a renamed dependency (tests/facade)" crate_path
step "generated code under strict lints (tests/lints, clippy)" lint_clean
step "lossless bridge, type checks (stable)" lossless_types
step "documentation: rustdoc without warnings, every argument on its macro's page" \
  "$root/scripts/check-docs.sh"
step "packaged crates from a local registry alone, each passing its own tests" \
  "$root/scripts/packaging.sh" registry
step "two majors of the crates in one dependency graph" "$root/scripts/packaging.sh" two-majors
step "Rust tests with clang and libc++, CXXSTDLIB" "$root/scripts/packaging.sh" libcxx
step "macros in rust-analyzer's proc-macro server" rust_analyzer
step "declared rust-version (clippy incompatible_msrv)" msrv
step "Rust formatting and Clippy (cargo fmt --check, clippy --workspace --all-targets)" rust_style
step "C++ formatting (clang-format, the project's style file)" "$root/scripts/format.sh" --check
step "build.rs's command lines per compiler family and target (tests/build-script)" \
  env CARGO_TARGET_DIR="$target/build-script" cargo test --quiet -j "$jobs" \
  --manifest-path "$root/tests/build-script/Cargo.toml"
step "C++ tests cross-built with MinGW-w64 against build.rs's archive, under Wine" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/hosts.sh" mingw
step "build.rs's MSVC path through stand-ins for cl and lib (clang-cl, llvm-lib)" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/hosts.sh" msvc
step "items of 50 to 400 fields expand under ulimit -v 560000" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/hosts.sh" memory-limit
step "no more C++ compilers than cargo's jobserver grants, every token given back" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/hosts.sh" jobserver
step "RUSTC_WRAPPER=sccache: a second clean build takes the C++ units from the cache" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/hosts.sh" sccache
step "lossless bridge, expanded items (nightly)" "$root/scripts/check-lossless.sh"
step "latchkit-expand's output has the tokens of -Zunpretty=expanded (nightly)" \
  env LATCHKIT_JOBS="$jobs" "$root/scripts/expand-tool.sh" nightly

echo
echo "==== summary"
printf '%s\n' "${results[@]}"
echo "(only the steps marked nightly need a nightly toolchain, and are skipped without one)"
echo "steps: $passed passed, $failed failed, $skipped skipped"
((failed == 0))
