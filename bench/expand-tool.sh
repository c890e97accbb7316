#!/usr/bin/env bash
# What latchkit-expand costs against the other way to see the same code: nightly rustc's
# `-Zunpretty=expanded` of the same crate, a file of 1,000 items under #[latchkit] (bench/items.sh).
# Each run is one whole process: the tool as `cargo install` builds it (release), unformatted and
# through rustfmt, and rustc on the crate's one file with its dependencies built beforehand (so
# that only the expansion and the printing of this crate are timed, as the tool's reading and
# printing are). The commands run in turns, A B C A B C …; the medians of wall seconds and the
# ratios to rustc's are printed.
#
# usage: bench/expand-tool.sh [-n RUNS] [-c ITEMS] [-k DIR]
#   -n RUNS   counted runs of each command, after one warm-up run of each (default 9)
#   -c ITEMS  items in the file (default 1000)
#   -k DIR    work in DIR and keep it (default: a temporary directory, removed at the end)
set -euo pipefail

name=expand-tool help_lines=2,14 nightly_for="-Zunpretty=expanded"
source "$(dirname "${BASH_SOURCE[0]}")/options.sh"

mkdir -p "$work/user/src"
cat >"$work/user/Cargo.toml" <<TOML
[package]
name = "user"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
latchkit = { path = "$repo_dir/latchkit" }

[workspace]
TOML
{
  echo '#![allow(dead_code)]'
  echo 'use latchkit::latchkit;'
  "$bench_dir/items.sh" "$items"
} >"$work/user/src/lib.rs"

echo "building the tool (release) and the crate's dependencies (nightly)" >&2
cargo build --quiet --release -p latchkit-expand --manifest-path "$repo_dir/Cargo.toml" \
  --target-dir "$work/tool-target"
tool=$work/tool-target/release/latchkit-expand
cargo +nightly build --quiet --manifest-path "$work/user/Cargo.toml" --target-dir "$work/target"
deps=$work/target/debug/deps
rlib=$(ls -t "$deps"/liblatchkit-*.rlib | head -n1)
rustc_expand=(rustc +nightly --edition 2021 --crate-type lib --crate-name user -Zunpretty=expanded
  "$work/user/src/lib.rs" --extern "latchkit=$rlib" -L "dependency=$deps")

formats=(plain)
command -v rustfmt >/dev/null && formats+=(rustfmt)

# Wall seconds of one run of "$@", output discarded.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "expand-tool: failed: $*" >&2; exit 1; }
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'; }

one_round() {
  local plain rustfmt_s=0 nightly
  plain=$(seconds "$tool" --no-format --color never "$work/user/src/lib.rs")
  [[ ${#formats[@]} == 2 ]] && rustfmt_s=$(seconds "$tool" --format --color never "$work/user/src/lib.rs")
  nightly=$(seconds "${rustc_expand[@]}")
  echo "$plain $rustfmt_s $nightly"
}

one_round >/dev/null  # warm-up
results=()
for ((i = 0; i < runs; i++)); do
  results+=("$(one_round)")
done
column() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{ print $c }' | median; }
ratio() { printf '%s\n' "${results[@]}" | awk -v c="$1" '{ printf "%.4f\n", $c / $3 }' | median; }
printf '%s items, %s runs each (medians of wall seconds)\n' "$items" "$runs"
printf '%-36s %9s %20s\n' command median_s "ratio to rustc"
printf '%-36s %9.3f %20.3f\n' "latchkit-expand --no-format" "$(column 1)" "$(ratio 1)"
[[ ${#formats[@]} == 2 ]] &&
  printf '%-36s %9.3f %20.3f\n' "latchkit-expand --format (rustfmt)" "$(column 2)" "$(ratio 2)"
printf '%-36s %9.3f %20s\n' "rustc +nightly -Zunpretty=expanded" "$(column 3)" 1
