#!/usr/bin/env bash
# The documentation as users read it: rustdoc with every warning an error (broken links included),
# and each macro's page with a heading for every argument its grammar accepts, so that an argument
# added to the core cannot go undocumented. The argument names are read from the core's sources.
# The examples themselves run as doctests with the workspace's tests. Environment: CARGO_TARGET_DIR,
# LATCHKIT_JOBS.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${LATCHKIT_JOBS:-$(nproc)}
target=${CARGO_TARGET_DIR:-$root/target}/doc-check
if ! command -v cargo >/dev/null && [[ -x $HOME/.cargo/bin/cargo ]]; then
  PATH=$HOME/.cargo/bin:$PATH
fi

(cd "$root" && RUSTDOCFLAGS="-D warnings" CARGO_TARGET_DIR=$target cargo doc --quiet --no-deps \
  -j "$jobs" -p latchkit -p latchkit-macros)
echo "rustdoc: no warning"

# names_in FILE: the argument names a grammar source compares an argument's text with.
names_in() {
  grep -oE '(text == |is_ident\()"[A-Za-z_]*"' "$1" | sed -E 's/^(text == |is_ident\()"//; s/"$//' |
    sort -u
}

# check_page PAGE NAME...: PAGE has a heading that shows each NAME in code.
check_page() {
  local page=$1
  shift
  python3 - "$page" "$@" <<'PY'
import html, re, sys
page, names = sys.argv[1], sys.argv[2:]
text = open(page, encoding="utf-8").read()
headings = [html.unescape(re.sub(r"<[^>]*>", "", h))
            for h in re.findall(r"<h[2-6][^>]*>(.*?)</h[2-6]>", text, re.S)]
missing = [name for name in names
           if not any(re.search(r"(^|[\s,§])" + re.escape(name) + r"($|[\s,=])", h) for h in headings)]
if missing:
    print(f"{page}: no heading names the argument(s) {', '.join(missing)}", file=sys.stderr)
    sys.exit(1)
print(f"{page.split('/')[-1]}: a heading for each of {', '.join(names)}")
PY
}

# `Replace` is accepted only to say that it was removed; `!Unpin` is read as punctuation.
# `crate = path` is read by both attributes, in a source of its own.
mapfile -t crate_args < <(names_in "$root/core/src/utils/crate_path.cpp")
mapfile -t latchkit_args < <(names_in "$root/core/src/latchkit/args.cpp" | grep -vx Replace)
latchkit_args+=('!Unpin' "${crate_args[@]}")
((${#latchkit_args[@]} >= 7)) || {
  echo "found only ${latchkit_args[*]} in core/src/latchkit/args.cpp; has the grammar moved?" >&2
  exit 1
}
check_page "$target/doc/latchkit/attr.latchkit.html" "${latchkit_args[@]}"

# The macro crate's own lines, for its own pages, must not be inlined under the re-exports.
for page in attr.latchkit.html attr.pinned_drop.html; do
  if grep -q 'documented as' "$target/doc/latchkit/$page"; then
    echo "$page shows the macro crate's own doc besides its own" >&2
    exit 1
  fi
done
echo "the re-exported macros' pages show their documentation once"

((${#crate_args[@]} >= 1)) || {
  echo "found no argument name in core/src/utils/crate_path.cpp; has the grammar moved?" >&2
  exit 1
}
check_page "$target/doc/latchkit/attr.pinned_drop.html" "${crate_args[@]}"
