#!/usr/bin/env bash
# Round-trips every .rs file of a pinned set of Debian-packaged crates through the syntax layer
# (lex in the crate's edition, parse, print, compare token for token) and checks the rename pass
# of the visitor on each. The crates and their versions are listed in scripts/corpus-crates.txt;
# their packages are installed when missing.
#   scripts/corpus-roundtrip.sh [--all] [extra roundtrip options, e.g. --counts --time]
#   --all   every crate folder of the registry on this machine, not only the pinned ones
# Files that rustc itself rejects are listed, each with its reason, in scripts/corpus-exclude.txt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=/usr/share/cargo/registry
build=${LATCHKIT_CORPUS_BUILD:-$root/core/build-corpus}

all=0
if [[ ${1:-} == --all ]]; then
  all=1
  shift
fi

folders=()
mapfile -t folders < <("$root/scripts/corpus-folders.sh")
((${#folders[@]})) || exit 1

cmake -S "$root/core" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roundtrip -j "${LATCHKIT_JOBS:-$(nproc)}" >/dev/null

inputs=("${folders[@]}")
((all)) && inputs=("$corpus")
exec "$build/roundtrip" --rename --exclude "$root/scripts/corpus-exclude.txt" "$@" "${inputs[@]}"
