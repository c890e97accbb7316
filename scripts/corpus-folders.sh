#!/usr/bin/env bash
# Prints the folders of the pinned corpus (scripts/corpus-crates.txt), one a line, after
# installing the Debian packages that bring them when they are missing. Fails when a folder is not
# there: Debian then ships another version, and the list wants updating.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=/usr/share/cargo/registry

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
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi
for folder in "${folders[@]}"; do
  if [[ ! -d $folder ]]; then
    echo "corpus: $folder is not there: Debian now ships another version;" \
      "update scripts/corpus-crates.txt" >&2
    exit 1
  fi
done
printf '%s\n' "${folders[@]}"
