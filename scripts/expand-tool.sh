#!/usr/bin/env bash
# The checks of the latchkit-expand tool that need more than `cargo test`:
#   scripts/expand-tool.sh nightly   the tool's unformatted output for its fixture
#                                    (latchkit-expand/tests/fixtures/items.rs) holds the same
#                                    tokens as nightly rustc's `-Zunpretty=expanded` of the fixture
#                                    built as a crate; exit status 77 without a nightly toolchain
#   scripts/expand-tool.sh corpus    every .rs file of the pinned corpus (scripts/corpus-crates.txt)
#                                    goes through the tool without a crash or a hang, and prints
#                                    nothing; only the files rustc rejects
#                                    (scripts/corpus-exclude.txt) may fail, with a report
# Environment: LATCHKIT_JOBS, CARGO_TARGET_DIR, LATCHKIT_CORPUS_BUILD (the CMake build of the core's
# tools, shared with the corpus round trip).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${CARGO_TARGET_DIR:-$root/target}
jobs=${LATCHKIT_JOBS:-$(nproc)}
cmake_build=${LATCHKIT_CORPUS_BUILD:-$root/core/build-corpus}
mode=${1:?usage: expand-tool.sh nightly|corpus}

build_tool() {
  cargo build --quiet -p latchkit-expand -j "$jobs" --manifest-path "$root/Cargo.toml" >&2
  tool=$target/debug/latchkit-expand
}

nightly() {
  export RUSTUP_AUTO_INSTALL=0
  if ! cargo +nightly --version >/dev/null 2>&1; then
    echo "expand-tool: no nightly toolchain (rustup toolchain install nightly --profile minimal)"
    return 77
  fi
  build_tool
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  # Quiet unless it fails: the shared build's other targets warn about code of theirs.
  if ! { cmake -S "$root/core" -B "$cmake_build" -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$cmake_build" --target same_tokens -j "$jobs"; } >"$work/cmake.log" 2>&1; then
    cat "$work/cmake.log" >&2
    return 1
  fi
  mkdir -p "$work/src"
  cat >"$work/Cargo.toml" <<TOML
[package]
name = "expand-tool-fixture"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
latchkit = { path = "$root/latchkit" }

[workspace]
TOML
  local fixture=$root/latchkit-expand/tests/fixtures/items.rs
  cp "$fixture" "$work/src/lib.rs"
  CARGO_TARGET_DIR=$target/expand-tool-nightly cargo +nightly rustc --quiet --lib \
    --manifest-path "$work/Cargo.toml" -- -Zunpretty=expanded >"$work/expanded.rs"
  # rustc consumes the derive attribute that #[latchkit] inserts; it shows only through what the
  # derive added.
  "$tool" --no-format --color never "$fixture" |
    grep -vxF '#[derive(::latchkit::__private::__LatchkitInternalDerive)]' >"$work/tool.rs"
  "$cmake_build/same_tokens" --module items "$work/expanded.rs" "$work/tool.rs"
  echo "the tool's expansion of the fixture has the tokens of nightly's -Zunpretty=expanded" \
    "($(grep -c '^// ' "$work/tool.rs") pieces)"
}

# Whether `path` is listed in scripts/corpus-exclude.txt (a path suffix, or a folder).
excluded() {
  local path=$1 entry reason
  while read -r entry reason; do
    [[ -z $entry || $entry == \#* ]] && continue
    if [[ $entry == */ ]]; then
      [[ $path == *"/$entry"* ]] && return 0
    elif [[ $path == *"/$entry" ]]; then
      return 0
    fi
  done <"$root/scripts/corpus-exclude.txt"
  return 1
}

corpus() {
  build_tool
  local folders=()
  mapfile -t folders < <("$root/scripts/corpus-folders.sh")
  ((${#folders[@]})) || return 1
  local work status=0 files=0 folder
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  for folder in "${folders[@]}"; do
    local inputs=()
    mapfile -d '' inputs < <(find "$folder" -name '*.rs' -type f -print0 | sort -z)
    ((${#inputs[@]})) || continue
    files=$((files + ${#inputs[@]}))
    local code=0
    timeout 300 "$tool" --no-format --color never "${inputs[@]}" >"$work/out" 2>"$work/err" ||
      code=$?
    if ((code != 0 && code != 1)); then
      echo "expand-tool: ${folder##*/}: exit status $code (crash or hang)" >&2
      status=1
    fi
    if [[ -s $work/out ]]; then
      echo "expand-tool: ${folder##*/}: printed an expansion, but the corpus has no #[latchkit]:" >&2
      head -n 5 "$work/out" >&2
      status=1
    fi
    local line path
    while IFS= read -r line; do
      [[ $line =~ ^(/[^:]+)(:[0-9]+:[0-9]+)?:\ error: ]] || continue
      path=${BASH_REMATCH[1]}
      if ! excluded "$path"; then
        echo "expand-tool: $line" >&2
        status=1
      fi
    done <"$work/err"
    if ((code == 1)) && ! grep -q ': error: ' "$work/err"; then
      echo "expand-tool: ${folder##*/}: failed without a report" >&2
      status=1
    fi
  done
  ((status == 0)) &&
    echo "$files files of ${#folders[@]} crates through the tool: no crash, no hang, no output," \
      "failures only where rustc fails"
  return $status
}

case $mode in
  nightly) nightly ;;
  corpus) corpus ;;
  *) echo "usage: expand-tool.sh nightly|corpus" >&2; exit 2 ;;
esac
