# The command line and work folder that the benchmarks over a crate of generated items share;
# sourced by them, after they set `name` (for messages) and `help_lines` (the lines of their
# header comment that -h prints, as `2,29`).
#   -n RUNS   counted runs (default 9)   -c ITEMS  items (default 1000)   -k DIR  keep the work in DIR
# Sets `bench_dir`, `repo_dir`, `runs`, `items` and `work` (DIR, or a temporary folder removed at
# exit), and checks that a nightly toolchain is there for `-Zunpretty=expanded` or `-Ztime-passes`
# (exit status 77 without one, `nightly_for` saying what it is needed for).
bench_dir=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
runs=9
items=1000
keep=

while getopts "n:c:k:h" opt; do
  case $opt in
    n) runs=$OPTARG ;;
    c) items=$OPTARG ;;
    k) keep=$OPTARG ;;
    h) sed -n "${help_lines}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "$name: -n wants a positive count" >&2; exit 2; }
[[ $items =~ ^[1-9][0-9]*$ ]] || { echo "$name: -c wants a positive count" >&2; exit 2; }

export RUSTUP_AUTO_INSTALL=0
if ! cargo +nightly --version >/dev/null 2>&1; then
  echo "$name: needs a nightly toolchain for $nightly_for (rustup toolchain install nightly)" >&2
  exit 77
fi
unset RUSTC_WRAPPER CARGO_BUILD_RUSTC_WRAPPER CARGO_TARGET_DIR CARGO_BUILD_TARGET_DIR

if [[ -n $keep ]]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/latchkit-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
