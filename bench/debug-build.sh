#!/usr/bin/env bash
# Debug build of a crate of 1,000 #[latchkit] items against the same crate pre-expanded (its
# `-Zunpretty=expanded` output built as a crate that still depends on latchkit for the runtime):
# rustc of that one crate, the two built in turns, with medians and the ratio macros/expanded.
#
# usage: bench/debug-build.sh [-n RUNS] [-c ITEMS] [-k DIR]
#   -n RUNS   counted builds of each crate, after one warm-up build of each (default 9)
#   -c ITEMS  items in the crate (default 1000; bench/items.sh writes them)
#   -k DIR    build in DIR and keep it (default: a temporary directory, removed at the end)
#
# Both are built on the default toolchain in the dev profile, without incremental compilation so
# that every build is a cold one; the dependencies are built once, before the clock runs. Nightly
# is only the tool that prints the expanded crate.
set -euo pipefail

name=debug-build help_lines=2,13 nightly_for="-Zunpretty=expanded"
source "$(dirname "${BASH_SOURCE[0]}")/options.sh"
export CARGO_INCREMENTAL=0
unset RUSTFLAGS

printf '[workspace]\nresolver = "2"\nmembers = ["macros", "expanded"]\n' >"$work/Cargo.toml"
for crate in macros expanded; do
  mkdir -p "$work/$crate/src"
  printf '[package]\nname = "user-%s"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n[dependencies]\nlatchkit = { path = "%s/latchkit" }\n' \
    "$crate" "$repo_dir" >"$work/$crate/Cargo.toml"
done
{ echo '#![allow(dead_code)]'; echo 'use latchkit::latchkit;'; "$bench_dir/items.sh" "$items"; } \
  >"$work/macros/src/lib.rs"
: >"$work/expanded/src/lib.rs"

# The expanded crate: nightly's printout less its prelude lines, and less the `#[pin]` helper
# attributes, which mean something only to the derive that has now run.
(cd "$work" && cargo +nightly rustc --quiet -p user-macros --lib -- -Zunpretty=expanded) \
  >"$work/expanded.rs" || { echo "debug-build: expanding the crate failed" >&2; exit 1; }
perl -0pe '
  s/^#!\[feature\(prelude_import\)\]\n//m;
  s/^#\[prelude_import\]\nuse [^\n]*\n//m;
  s/^#\[macro_use\]\nextern crate std;\n//m;
  s/#\[pin(\((?:[^()]++|(?1))*\))?\]//g;
' "$work/expanded.rs" >"$work/expanded/src/lib.rs"

# The rustc command of each crate as cargo runs it, taken from a verbose build, so that the clock
# sees rustc alone and not cargo's look at the dependencies.
declare -A command
for crate in macros expanded; do
  touch "$work/$crate/src/lib.rs"
  log=$(cd "$work" && cargo build -v -p "user-$crate" --lib 2>&1) ||
    { echo "$log" >&2; echo "debug-build: the build of $crate failed" >&2; exit 1; }
  command[$crate]=$(sed -n "s/^ *Running \`\(.*--crate-name user_$crate .*\)\`\$/\1/p" <<<"$log" | tail -1)
  [[ -n ${command[$crate]} ]] || { echo "debug-build: no rustc command for $crate" >&2; exit 1; }
done

# build_seconds CRATE: one build of that crate; prints its wall seconds.
build_seconds() {
  local times
  times=$( { TIMEFORMAT='%R'; time (cd "$work" && eval "${command[$1]}" >"$work/$1.log" 2>&1); } 2>&1 ) ||
    { cat "$work/$1.log" >&2; echo "debug-build: the build of $1 failed" >&2; exit 1; }
  echo "$times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'; }

for crate in macros expanded; do build_seconds "$crate" >/dev/null; done
results=()
for ((i = 0; i < runs; i++)); do
  results+=("$(build_seconds macros) $(build_seconds expanded)")
done
macros=$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median)
expanded=$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | median)
pairwise=$(printf '%s\n' "${results[@]}" | awk '{ printf "%.4f\n", $1 / $2 }' | median)
printf 'debug build of one crate, %s items, %s counted runs each after one warm-up, %s cores, %s\n' \
  "$items" "$runs" "$(nproc)" "$(rustc --version)"
printf 'expanded source: %s lines, %s bytes\n' "$(wc -l <"$work/expanded/src/lib.rs")" \
  "$(wc -c <"$work/expanded/src/lib.rs")"
printf '%-10s %9s\n' crate median_s
printf '%-10s %9.3f\n' macros "$macros" expanded "$expanded"
printf 'ratio macros / expanded: medians %.3f, pairwise median %.3f\n' \
  "$(awk -v a="$macros" -v b="$expanded" 'BEGIN { print a / b }')" "$pairwise"
