#!/usr/bin/env bash
# The core on its own, per input token: the Google Benchmarks of lexing, parsing, printing
# (core/bench/parse_bench.cpp, over Debian's packaged syn, regex and serde where installed) and of
# the three entry points (core/bench/expand_bench.cpp), how they scale from 1k to 100k fields or
# variants in one item (core/bench/scale_bench.cpp: "per_field" stays flat), then the peak heap of
# `#[pinned_drop]` on a 2.6 MB impl block (core/bench/peak_memory.cpp), against its budget of 150
# bytes a token.
#
# usage: bench/core.sh [-f CXXFLAGS] [-x CXX] [-b DIR] [-- BENCHMARK_OPTIONS...]
#   -f CXXFLAGS  how to compile the core (default: "-Og", the level build.rs compiles it at)
#   -x CXX       the C++ compiler (default: $CXX, else CMake's choice)
#   -b DIR       build directory (default: core/build-bench)
# Options after `--` go to every benchmark program, e.g. --benchmark_filter=Expand.
set -euo pipefail

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(dirname "$bench_dir")
flags="-Og"
cxx=${CXX:-}
build=$repo_dir/core/build-bench

while getopts "f:x:b:h" opt; do
  case $opt in
    f) flags=$OPTARG ;;
    x) cxx=$OPTARG ;;
    b) build=$OPTARG ;;
    h) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q 'install ok installed' ||
  { echo "core: needs Google Benchmark (apt-get install libbenchmark-dev)" >&2; exit 1; }
configure=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$flags")
[[ -n $cxx ]] && configure+=("-DCMAKE_CXX_COMPILER=$cxx")
cmake -S "$repo_dir/core" -B "$build" "${configure[@]}" >/dev/null
cmake --build "$build" --target parse_bench expand_bench scale_bench peak_memory -j "${LATCHKIT_JOBS:-6}" >/dev/null

echo "core per token, compiled with ${cxx:-the default compiler} $flags, $(nproc) cores"
"$build/parse_bench" "$@"
"$build/expand_bench" "$@"
"$build/scale_bench" "$@"
"$build/peak_memory"
