#!/usr/bin/env bash
# The core as the macro crate's build.rs may compile it: all of core/src as one translation unit,
# and every source as a unit of its own, with build.rs's flags. build.rs puts any share of the
# sources into one unit, so names must not collide across files, and every source must include
# what it uses. Then the objects must register no static destructor (`__cxa_atexit`) and start no
# iostreams (`std::ios_base::Init`): both would run inside the compiler's process. Nor may the core
# pull in the standard headers it keeps out (<string>, <string_view>, <vector>, <memory>, …):
# every unit of the build parses its headers again, and these were most of what a unit paid.
#   scripts/check-units.sh      environment: CXX (default c++), LATCHKIT_JOBS (default: all cores)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cxx=${CXX:-c++}
jobs=${LATCHKIT_JOBS:-$(nproc)}
flags=(-std=c++17 -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -ffunction-sections
       -fdata-sections -Og -I"$root/core/src")
out=$(mktemp -d "${TMPDIR:-/tmp}/latchkit-units.XXXXXX")
trap 'rm -rf "$out"' EXIT

mapfile -t sources < <(find "$root/core/src" -name '*.cpp' | sort)
((${#sources[@]} > 0)) || { echo "check-units: no sources under core/src" >&2; exit 1; }

printf '#include "%s"\n' "${sources[@]}" >"$out/all.cpp"
echo "check-units: ${#sources[@]} sources as one translation unit"
"$cxx" "${flags[@]}" -c "$out/all.cpp" -o "$out/all.o"

echo "check-units: each source as a translation unit of its own"
mkdir -p "$out/each"
failed=0 running=0
for source in "${sources[@]}"; do
  object="$out/each/$(echo "${source#"$root"/core/src/}" | tr / _).o"
  "$cxx" "${flags[@]}" -c "$source" -o "$object" &
  if ((++running >= jobs)); then
    wait -n || failed=1
    ((running--))
  fi
done
while ((running > 0)); do
  wait -n || failed=1
  ((running--))
done
((failed == 0)) || { echo "check-units: a source does not build on its own" >&2; exit 1; }

status=0
heavy=$("$cxx" "${flags[@]}" -H -fsyntax-only "$out/all.cpp" 2>&1 >/dev/null |
  grep -E '^\.+ .*/(string|string_view|vector|array|memory|iterator|unordered_map|map|set|atomic|functional|algorithm|sstream|iostream)$' ||
  true)
if [[ -n $heavy ]]; then
  echo "check-units: the core pulls in standard headers it keeps out:" >&2
  echo "$heavy" >&2
  status=1
fi
for object in "$out/all.o" "$out"/each/*.o; do
  if nm -C "$object" | grep -E ' U (__cxa_atexit|std::ios_base::Init::Init)' >/dev/null; then
    echo "check-units: $(basename "$object") registers a static destructor or starts iostreams:" >&2
    nm -C "$object" | grep -E ' U (__cxa_atexit|std::ios_base::Init::Init)' >&2
    status=1
  fi
done
((status == 0)) && echo "check-units: one unit and $(ls "$out"/each | wc -l) units build; no static destructors, no heavy standard headers"
exit $status
