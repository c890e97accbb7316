#!/usr/bin/env bash
# Coverage-guided fuzzing of the C++ core with libFuzzer (clang++ 14, ASan + UBSan). Not part of
# the test run: it takes minutes. Builds core/fuzz/* against core/src/**/*.cpp and
# core/testing/*.cpp in its own build
# directory, seeds the corpus from core/fuzz/seeds and a sample of the Rust files under
# /usr/share/cargo/registry, then runs each harness for SECONDS.
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]      default: 60 s each, fuzz_lex_parse fuzz_entries
#   scripts/fuzz.sh --build                     build only
#   scripts/fuzz.sh --repro HARNESS FILE...     run inputs once (a crash file, a corpus)
#   scripts/fuzz.sh --stack [LEVELS...]         stack used per nesting form: under ASan, and
#                                               with g++ -O0 as the macro crate builds the core
#
# Environment: FUZZ_BUILD (build dir, default core/build-fuzz), FUZZ_JOBS (compile jobs, 4),
# FUZZ_FLAGS (extra libFuzzer flags). Crashes land in $FUZZ_BUILD/crashes/<harness>/; minimise one
# with  $FUZZ_BUILD/<harness> -minimize_crash=1 -runs=10000 FILE  and add it as a case to
# core/tests/fuzz_regressions_test.cpp.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/core/build-fuzz}"
jobs="${FUZZ_JOBS:-4}"
cxx="${CXX_FUZZ:-clang++-14}"
common=(-std=c++20 -g -O1 -fno-omit-frame-pointer -I"$root/core/src" -I"$root/core" -I"$root/core/fuzz")
sanitize=(-fsanitize=address,undefined -fno-sanitize-recover=all)

build_all() {
  mkdir -p "$build/obj"
  # One object per core source, rebuilt when the source or any header is newer.
  local newest_header
  newest_header="$(find "$root/core/src" "$root/core/testing" -name '*.h' -o -name '*.def' | xargs stat -c %Y | sort -n | tail -1)"
  local todo=()
  while IFS= read -r src; do
    local obj="$build/obj/$(echo "${src#$root/core/}" | tr / _).o"
    if [[ ! -f "$obj" || "$src" -nt "$obj" || "$(stat -c %Y "$obj")" -lt "$newest_header" ]]; then
      todo+=("$src")
    fi
  done < <(find "$root/core/src" "$root/core/testing" -name '*.cpp' | sort)
  if ((${#todo[@]})); then
    echo "fuzz.sh: compiling ${#todo[@]} core sources" >&2
    printf '%s\n' "${todo[@]}" | xargs -P "$jobs" -I{} sh -c \
      'o="$0/obj/$(echo "${1#$2/core/}" | tr / _).o"; '"$cxx"' '"${common[*]} ${sanitize[*]}"' -fsanitize=fuzzer-no-link -c "$1" -o "$o"' \
      "$build" {} "$root"
  fi
  # Objects of sources that are gone would still link: keep only current ones.
  local objs=()
  while IFS= read -r src; do
    objs+=("$build/obj/$(echo "${src#$root/core/}" | tr / _).o")
  done < <(find "$root/core/src" "$root/core/testing" -name '*.cpp' | sort)
  for h in fuzz_lex_parse fuzz_entries; do
    "$cxx" "${common[@]}" "${sanitize[@]}" -fsanitize=fuzzer "$root/core/fuzz/$h.cpp" "${objs[@]}" \
      -o "$build/$h"
  done
  "$cxx" "${common[@]}" "${sanitize[@]}" "$root/core/fuzz/make_seeds.cpp" "${objs[@]}" \
    -o "$build/make_seeds"
  "$cxx" "${common[@]}" "${sanitize[@]}" -pthread "$root/core/fuzz/stack_depth.cpp" "${objs[@]}" \
    -o "$build/stack_depth"
}

# Seeds made at run time, never committed: registry files up to 4 KiB, as source and as records.
seed_corpus() {
  local gen="$build/seeds"
  [[ -d "$gen" ]] && return
  mkdir -p "$gen/lex_parse" "$gen/entries"
  local files=()
  if [[ -d /usr/share/cargo/registry ]]; then
    mapfile -t files < <(find /usr/share/cargo/registry -name '*.rs' -size -4k | sort | awk 'NR % 7 == 0' | head -400)
  fi
  local n=0
  for f in "${files[@]}"; do
    n=$((n + 1))
    cp "$f" "$gen/lex_parse/reg$n.rs"
    { printf '\0'; cat "$f"; } > "$gen/entries/reg$n.bin"
  done
  "$build/make_seeds" "$gen/entries" "$root"/core/fuzz/seeds/lex_parse/*.rs "${files[@]:0:100}"
}

run_one() {
  local h="$1" seconds="$2" seeds
  case "$h" in
    fuzz_lex_parse) seeds=lex_parse ;;
    fuzz_entries) seeds=entries ;;
    *) echo "fuzz.sh: unknown harness $h" >&2; exit 2 ;;
  esac
  mkdir -p "$build/corpus/$h" "$build/crashes/$h"
  echo "fuzz.sh: $h for ${seconds}s" >&2
  # -timeout catches hangs and quadratic blowups; the first corpus dir collects new inputs.
  "$build/$h" -max_total_time="$seconds" -max_len=4096 -timeout=5 -rss_limit_mb=2048 \
    -dict="$root/core/fuzz/rust.dict" -artifact_prefix="$build/crashes/$h/" -print_final_stats=1 \
    ${FUZZ_FLAGS:-} "$build/corpus/$h" "$root/core/fuzz/seeds/$seeds" "$build/seeds/$seeds"
}

if [[ "${1:-}" == --build ]]; then
  build_all
  exit 0
fi
# The stack probe built as the macro crate builds the core (g++, no OPT_LEVEL: -O0) and at -O2.
build_plain() {
  local opt="$1" dir="$build/obj-gcc$1" newest_header
  mkdir -p "$dir"
  newest_header="$(find "$root/core/src" "$root/core/testing" -name '*.h' -o -name '*.def' | xargs stat -c %Y | sort -n | tail -1)"
  local objs=() todo=()
  while IFS= read -r src; do
    local obj="$dir/$(echo "${src#$root/core/}" | tr / _).o"
    objs+=("$obj")
    if [[ ! -f "$obj" || "$src" -nt "$obj" || "$(stat -c %Y "$obj")" -lt "$newest_header" ]]; then
      todo+=("$src")
    fi
  done < <(find "$root/core/src" "$root/core/testing" -name '*.cpp' | sort)
  if ((${#todo[@]})); then
    printf '%s\n' "${todo[@]}" | xargs -P "$jobs" -I{} sh -c \
      'g++ -std=c++20 '"$opt"' -I"$2/core/src" -I"$2/core" -c "$1" -o "$0/$(echo "${1#$2/core/}" | tr / _).o"' \
      "$dir" {} "$root"
  fi
  g++ -std=c++20 "$opt" -pthread -I"$root/core/src" -I"$root/core" "$root/core/fuzz/stack_depth.cpp" "${objs[@]}" \
    -o "$build/stack_depth_gcc$opt"
}

if [[ "${1:-}" == --stack ]]; then
  shift
  build_all
  build_plain -O0
  build_plain -O2
  for probe in stack_depth stack_depth_gcc-O0 stack_depth_gcc-O2; do
    echo "== $probe" >&2
    "$build/$probe" "$@"
  done
  exit 0
fi
if [[ "${1:-}" == --repro ]]; then
  build_all
  h="$2"
  shift 2
  exec "$build/$h" -timeout=5 -rss_limit_mb=2048 "$@"
fi

seconds="${1:-60}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: SECONDS must be a positive number" >&2; exit 2; }
shift || true
harnesses=("$@")
((${#harnesses[@]})) || harnesses=(fuzz_lex_parse fuzz_entries)
build_all
seed_corpus
for h in "${harnesses[@]}"; do run_one "$h" "$seconds"; done
