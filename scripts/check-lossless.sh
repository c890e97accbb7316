#!/usr/bin/env bash
# Expands tests/lossless with a nightly rustc (nightly is only the tool that prints expanded code)
# and checks that the items under #[latchkit] come out exactly as under an attribute that returns
# its input stream itself. Exit status 77: skipped, no nightly toolchain.
#
# LATCHKIT_LOSSLESS_FRONT_END=1 states that the attribute front end is in place: the fields carry
# #[pin] and the inserted argument carrier must be on each item (its derive is consumed by the
# expansion and so shows only through the methods it generates).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
front_end=${LATCHKIT_LOSSLESS_FRONT_END:-0}
target=${CARGO_TARGET_DIR:-$root/target}/lossless

# Never let rustup download a toolchain for this.
export RUSTUP_AUTO_INSTALL=0
if ! rustup toolchain list 2>/dev/null | grep -q '^nightly' ||
  ! cargo +nightly --version >/dev/null 2>&1; then
  echo "check-lossless: no nightly toolchain (rustup toolchain install nightly --profile minimal)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

features=()
[[ $front_end == 1 ]] && features=(--features front-end)
# Prints the expanded crate. $1: 1 to hide the host's groups from the core, so that every token
# makes the whole trip through records rather than coming back as the host's own group.
expand() {
  # cargo would skip the crate as fresh, and so print nothing, if it were not touched.
  touch "$root/tests/lossless/src/lib.rs"
  local fresh=()
  [[ $1 == 1 ]] && fresh=(--features fresh-groups)
  LATCHKIT_FRESH_GROUPS=$1 CARGO_TARGET_DIR=$target cargo +nightly rustc --quiet --lib \
    --manifest-path "$root/tests/lossless/Cargo.toml" "${features[@]}" "${fresh[@]}" \
    -- -Zunpretty=expanded
}

# The items of module $1, each with the attributes above it, in a form where a doc comment and
# the `#[doc = "…"]` it stands for read the same: the tokens a macro hands back cannot tell the
# two apart, and rustc prints them differently. `#[pin]` on fields and the argument carrier are
# dropped (the carrier lines are counted into $work/$1.carriers), and so are plain comments.
extract() {
  awk -v mod="$1" -v carriers="$work/$1.carriers" '
    $0 == "pub mod " mod " {" { inside = 1; next }
    inside && $0 == "}" { inside = 0 }
    !inside { next }
    # Source comments are printed wherever the spans around them lead the printer.
    /^ *\/\/([^\/!]|$)/ || /^$/ { next }
    pending != "" { sub(/^ +/, ""); $0 = pending " " $0; pending = "" }
    /#\[doc =$/ { pending = $0; next }
    {
      if (match($0, /^ *#\[doc = "[^"\\]*"\]$/)) {
        indent = $0; sub(/#.*/, "", indent)
        text = $0; sub(/^ *#\[doc = "/, "", text); sub(/"\]$/, "", text)
        $0 = indent "///" text
      }
      if ($0 ~ /^ *#\[pin\(__private\(.*\)\)\]$/) { count++; next }
      if ($0 ~ /^ *#\[pin\]$/) next
      gsub(/#\[pin\] /, "")
      line[++n] = $0
    }
    END {
      for (i = 1; i <= n; i++) {
        if (line[i] !~ /^    (pub(\([^)]*\))? )?(struct|enum) (Lossless|LosslessEnum)[< ]/) continue
        first = i
        while (first > 1 && line[first - 1] ~ /^    (#\[|\/\/\/)/) first--
        for (j = first; j <= n; j++) { print line[j]; if (line[j] == "    }") break }
      }
      print count + 0 > carriers
    }
  ' "$work/expanded.rs"
}

# The printer breaks lines by width, which dropping `#[pin]` changes: compare one line per `,`,
# `;` or brace, with runs of blanks as one space.
flatten() {
  tr '\n' ' ' | sed -E 's/ +/ /g; s/([([]) /\1/g; s/ ([])])/\1/g; s/([,;{}]) /\1\n/g'
  echo
}

status=0
for fresh in 0 1; do
  mode=$([[ $fresh == 1 ]] && echo "every group through records" || echo "host groups reused")
  expand "$fresh" >"$work/expanded.rs"
  extract with >"$work/with.rs"
  extract identity >"$work/identity.rs"
  if [[ $(grep -c -E '^    (pub\(crate\) )?(struct|enum) ' "$work/identity.rs") != 2 ]]; then
    echo "check-lossless: the two items were not found in the expanded crate"
    status=1
  elif ! diff -u --label 'identity (input as given)' --label "with #[latchkit], $mode" \
    <(flatten <"$work/identity.rs") <(flatten <"$work/with.rs"); then
    echo "check-lossless: #[latchkit] changed the tokens of the items, $mode (diff above)"
    status=1
  else
    echo "check-lossless: $(wc -l <"$work/with.rs") lines identical through #[latchkit], $mode"
  fi
  if [[ $front_end == 1 ]]; then
    if [[ $(cat "$work/with.carriers") != 2 ]]; then
      echo "check-lossless: expected the argument carrier #[pin(__private(...))] once on each" \
        "item, found $(cat "$work/with.carriers") in all"
      status=1
    fi
  fi
done
exit $status
