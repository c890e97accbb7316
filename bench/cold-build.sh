#!/usr/bin/env bash
# Cold build time of latchkit-macros against bench/baseline (a minimal syn/quote attribute macro),
# run in turns (ours, baseline, ours, …) at each job count, with medians and the ratio ours/baseline.
#
# usage: bench/cold-build.sh [-n RUNS] [-j "JOBS ..."]
#   -n RUNS   counted builds of each crate per job count, after one warm-up build of each (default 5)
#   -j JOBS   job counts to measure (default: "2 $(nproc)", that is two jobs and the machine's width)
#
# Every build gets a target directory of its own, so nothing is reused between runs. Works offline:
# the workspace has no dependencies and the baseline's come from Debian's packaged crates.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
runs=5
job_counts="2 $(nproc)"

while getopts "n:j:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    j) job_counts=$OPTARG ;;
    h) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "cold-build: -n wants a positive count" >&2; exit 2; }

# A compiler wrapper such as a shared cache would make every build after the first a warm one.
unset RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR

scratch=$(mktemp -d "${TMPDIR:-/tmp}/latchkit-cold-build.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# build WHICH JOBS: one cold build; prints its wall time in seconds. The fresh target directory is
# made before the clock starts and removed after it stops.
build() {
  local which=$1 jobs=$2 target start end
  target=$(mktemp -d "$scratch/target.XXXXXX")
  start=$EPOCHREALTIME
  case $which in
    ours) (cd "$repo_dir" && CARGO_TARGET_DIR=$target \
             cargo build --offline --quiet -p latchkit-macros -j "$jobs") ;;
    baseline) (cd "$bench_dir/baseline" && CARGO_TARGET_DIR=$target \
                 cargo build --offline --quiet -j "$jobs") ;;
  esac
  end=$EPOCHREALTIME
  rm -rf "$target"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'; }

printf 'cold build, %s counted runs each after one warm-up, %s cores, %s\n' \
  "$runs" "$(nproc)" "$(rustc --version)"
printf '%-6s %12s %12s %14s %14s\n' jobs ours_s baseline_s ratio_medians ratio_pairwise
for jobs in $job_counts; do
  build ours "$jobs" >/dev/null
  build baseline "$jobs" >/dev/null
  ours=() baseline=() ratios=()
  for ((i = 0; i < runs; i++)); do
    a=$(build ours "$jobs")
    b=$(build baseline "$jobs")
    ours+=("$a") baseline+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }')")
  done
  ours_median=$(printf '%s\n' "${ours[@]}" | median)
  baseline_median=$(printf '%s\n' "${baseline[@]}" | median)
  ratio_median=$(printf '%s\n' "${ratios[@]}" | median)
  printf '%-6s %12.2f %12.2f %14.2f %14.2f\n' "$jobs" "$ours_median" "$baseline_median" \
    "$(awk -v a="$ours_median" -v b="$baseline_median" 'BEGIN { print a / b }')" "$ratio_median"
  printf '       runs: ours %s | baseline %s\n' "${ours[*]}" "${baseline[*]}"
done
