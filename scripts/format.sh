#!/usr/bin/env bash
# Formats the C++ core with the project's .clang-format; `--check` only reports the files that
# differ (exit 1 if any).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files 'core/*.cpp' 'core/*.h')
if [[ ${1:-} == --check ]]; then
  status=0
  for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || { echo "not formatted: $f"; status=1; }
  done
  exit $status
fi
clang-format -i "${files[@]}"
