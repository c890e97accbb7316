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

packages=() folders=()
while read -r package folder; do
  [[ -z $package || $package == \#* ]] && continue
  packages+=("$package")
  folders+=("$corpus/$folder")
done <"$root/scripts/corpus-crates.txt"

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  ((EUID != 0)) && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
for folder in "${folders[@]}"; do
  if [[ ! -d $folder ]]; then
    echo "corpus-roundtrip: $folder is not there: Debian now ships another version;" \
      "update scripts/corpus-crates.txt" >&2
    exit 1
  fi
done

cmake -S "$root/core" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roundtrip -j "${LATCHKIT_JOBS:-$(nproc)}" >/dev/null

inputs=("${folders[@]}")
((all)) && inputs=("$corpus")
exec "$build/roundtrip" --rename --exclude "$root/scripts/corpus-exclude.txt" "$@" "${inputs[@]}"
