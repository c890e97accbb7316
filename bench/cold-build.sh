#!/usr/bin/env bash
# Cold build time of latchkit-macros against bench/baseline (a minimal syn/quote attribute macro),
# run in turns (ours, baseline, ours, …) at each job count and on each pinned CPU count, with
# medians and the ratio ours/baseline.
#
# usage: bench/cold-build.sh [-n RUNS] [-j "JOBS ..."] [-c "CPUS ..."]
#   -n RUNS   counted builds of each crate per setting, after one warm-up build of each (default 5)
#   -j JOBS   job counts to measure on the whole machine (default: "$(nproc)", its width)
#   -c CPUS   CPU counts to pin both builds to, as a machine of that many cores sees them: the
#             builds run under `taskset` on the first CPUS CPUs this script may use, with as many
#             jobs (default: "2 4"; "" for none)
#
# Every build gets a target directory of its own, so nothing is reused between runs. Works offline:
# the workspace has no dependencies and the baseline's come from Debian's packaged crates.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
runs=5
job_counts="$(nproc)"
cpu_counts="2 4"

while getopts "n:j:c:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    j) job_counts=$OPTARG ;;
    c) cpu_counts=$OPTARG ;;
    h) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "cold-build: -n wants a positive count" >&2; exit 2; }
# The CPUs this script may run on, in order, from the affinity list ("0-3,8,10-11").
allowed=()
IFS=, read -ra ranges <<<"$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)"
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do allowed+=("$cpu"); done
done
for cpus in $cpu_counts; do
  [[ $cpus =~ ^[1-9][0-9]*$ ]] && ((cpus <= ${#allowed[@]})) ||
    { echo "cold-build: -c wants CPU counts from 1 to ${#allowed[@]}" >&2; exit 2; }
  command -v taskset >/dev/null || { echo "cold-build: -c needs taskset (util-linux)" >&2; exit 1; }
done

# A compiler wrapper such as a shared cache would make every build after the first a warm one.
unset RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR
# Both crates are built as a user builds a dependency from a registry: never incrementally.
export CARGO_INCREMENTAL=0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/latchkit-cold-build.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Each macro crate is built as the dependency of an empty library, because that is how a user's
# build meets it: with the host profile cargo gives proc-macro dependencies (no debug info), where
# a crate built on its own gets the full dev profile. The two consumers are alike, so they add the
# same small compile to each side.
# consumer NAME DEPENDENCY PATH: writes the consumer crate $scratch/NAME.
consumer() {
  mkdir -p "$scratch/$1/src"
  : >"$scratch/$1/src/lib.rs"
  printf '[package]\nname = "cold-build-%s"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n[workspace]\n\n[dependencies]\n%s = { path = "%s" }\n' \
    "$1" "$2" "$3" >"$scratch/$1/Cargo.toml"
}
consumer ours latchkit-macros "$repo_dir/latchkit-macros"
consumer baseline baseline-macros "$bench_dir/baseline"
# The baseline's consumer resolves as the baseline does: Debian's packaged crates, at its locked
# versions, whatever else the machine holds.
cp -r "$bench_dir/baseline/.cargo" "$scratch/baseline/"
cp "$bench_dir/baseline/Cargo.lock" "$scratch/baseline/"

# cargo_build WHICH JOBS TARGET: the build itself, under $pin (a taskset command, or nothing).
cargo_build() {
  cd "$scratch/$1" && CARGO_TARGET_DIR=$3 "${pin[@]}" cargo build --offline --quiet -j "$2"
}

# build WHICH JOBS: one cold build; prints its wall and CPU (user + system, cargo and everything it
# ran) seconds. The fresh target directory is made before the clock starts and removed after it stops.
build() {
  local which=$1 jobs=$2 target times
  target=$(mktemp -d "$scratch/target.XXXXXX")
  # The build's own diagnostics go to the script's stderr (fd 3); only the timing is captured.
  times=$( { TIMEFORMAT='%R %U %S'; time { (cargo_build "$which" "$jobs" "$target") 2>&3; }; } 3>&2 2>&1 ) ||
    { echo "cold-build: the build of $which failed" >&2; exit 1; }
  rm -rf "$target"
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$times"
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'; }

printf 'cold build, %s counted runs each after one warm-up, %s cores, %s\n' \
  "$runs" "$(nproc)" "$(rustc --version)"
printf '%-7s %-5s %9s %11s %14s %15s\n' setting time ours_s baseline_s ratio_medians ratio_pairwise
# Settings: "jN" is N jobs on the whole machine, "cN" N jobs pinned to N CPUs.
settings=()
for jobs in $job_counts; do settings+=("j$jobs"); done
for cpus in $cpu_counts; do settings+=("c$cpus"); done
for setting in "${settings[@]}"; do
  jobs=${setting#?}
  pin=()
  if [[ $setting == c* ]]; then
    list=$(IFS=,; echo "${allowed[*]:0:jobs}")
    pin=(taskset -c "$list")
  fi
  build ours "$jobs" >/dev/null
  build baseline "$jobs" >/dev/null
  results=()
  for ((i = 0; i < runs; i++)); do
    ours=$(build ours "$jobs")
    baseline=$(build baseline "$jobs")
    results+=("$ours $baseline")
  done
  # Columns of one result: ours wall, ours cpu, baseline wall, baseline cpu.
  for measure in wall:1 cpu:2; do
    name=${measure%:*} col=${measure#*:}
    ours_median=$(printf '%s\n' "${results[@]}" | awk -v c="$col" '{ print $c }' | median)
    base_median=$(printf '%s\n' "${results[@]}" | awk -v c="$((col + 2))" '{ print $c }' | median)
    pair_median=$(printf '%s\n' "${results[@]}" |
      awk -v c="$col" '{ printf "%.4f\n", $c / $(c + 2) }' | median)
    printf '%-7s %-5s %9.2f %11.2f %14.2f %15.2f\n' "$setting" "$name" "$ours_median" "$base_median" \
      "$(awk -v a="$ours_median" -v b="$base_median" 'BEGIN { print a / b }')" "$pair_median"
  done
done
