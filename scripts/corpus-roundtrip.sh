#!/usr/bin/env bash
# Round-trips every .rs file of the Debian-packaged crates through the syntax layer (lex, parse,
# print, compare token for token) and checks the rename pass of the visitor on each.
#   scripts/corpus-roundtrip.sh [extra roundtrip options, e.g. --counts --time]
# Files that rustc itself rejects are listed, each with its reason, in scripts/corpus-exclude.txt.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
corpus=/usr/share/cargo/registry
build=${LATCHKIT_CORPUS_BUILD:-$root/core/build-corpus}

if ! compgen -G "$corpus/syn-*" >/dev/null; then
  # trybuild pulls in syn, serde, regex, toml, rayon and the rest of the sample; nothing it
  # brings is a pin-projection crate (checked with `apt-get install --simulate`).
  apt-get update -qq && apt-get install -y -qq librust-trybuild-dev
fi

cmake -S "$root/core" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target roundtrip -j "${LATCHKIT_JOBS:-$(nproc)}" >/dev/null

exec "$build/roundtrip" --rename --exclude "$root/scripts/corpus-exclude.txt" "$@" "$corpus"
