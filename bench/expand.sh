#!/usr/bin/env bash
# Expansion cost of #[latchkit] and its derive on a crate of 1,000 items, against bench/parse-only
# (a syn-based attribute+derive pair that parses the item and generates nothing), both above the
# floor of bench/floor (a pair that never reads the item): rustc's `macro_expand_crate` pass under
# nightly `-Ztime-passes`, the crates built in turns, with medians and the ratio
# (ours - floor) / (parse-only - floor).
#
# A second line splits ours: bench/same-output is a pair that never parses the item but hands rustc
# the very code ours generates for it (the attribute's insertion done the same way, the derive's
# output captured beforehand from ours through `-Zunpretty=expanded` and lexed by the host with
# `str::parse`), so (ours - same-output) is what our macros cost beyond rustc taking in their code,
# put against the same yardstick: (ours - same-output) / (parse-only - floor), the macros' own work.
# That work includes building the output through the host's token API, which the same-output
# derive skips by handing the host text to lex; it reads the captured file once per compiler.
#
# A third line puts that work against a fair peer: bench/syn-quote, a syn + quote pair that parses
# the item with syn and builds the very same output one token at a time, as quote-generated code
# does (only which tokens to build is not computed: its build script turns the captured output into
# token programs). Its `-Zunpretty=expanded` must equal ours, or the run fails. The own-work ratio
# is (ours - same-output) / (syn-quote - same-output).
#
# usage: bench/expand.sh [-n RUNS] [-c ITEMS] [-k DIR]
#   -n RUNS   counted builds of each crate, after one warm-up build of each (default 9)
#   -c ITEMS  items in each crate (default 1000; bench/items.sh writes them)
#   -k DIR    build in DIR and keep it (default: a temporary directory, removed at the end)
#
# The macro crates are built as a user's dependencies are, in the dev profile. Nightly is only the
# measuring tool; CXX and CXXFLAGS reach the core's build as usual. Works offline: the yardsticks'
# crates are Debian's packaged ones (librust-syn-dev).
set -euo pipefail

name=expand help_lines=2,29 nightly_for="-Ztime-passes"
source "$(dirname "${BASH_SOURCE[0]}")/options.sh"
[[ -d /usr/share/cargo/registry/syn-1.0.107 ]] ||
  { echo "expand: needs Debian's syn (apt-get install librust-syn-dev)" >&2; exit 1; }
# Debian's proc-macro2 turns on a nightly feature that today's nightly no longer has, unless the
# feature is not allowed; the one that latchkit-macros probes for stays allowed.
export RUSTFLAGS="-Zallow-features=proc_macro_span"

# One workspace of user crates that differ only in the macros their `latchkit` names, and the
# crate from which the code ours generates is captured.
mkdir -p "$work/.cargo"
cat >"$work/.cargo/config.toml" <<'TOML'
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "/usr/share/cargo/registry"

[net]
offline = true
TOML
cat >"$work/Cargo.toml" <<'TOML'
[workspace]
resolver = "2"
members = ["ours", "parse-only", "floor", "same-output", "syn-quote", "capture"]
TOML
variants=(ours parse-only floor same-output syn-quote)
declare -A dependency=(
  [ours]="latchkit = { path = \"$repo_dir/latchkit\" }"
  [parse-only]="parse-only = { path = \"$bench_dir/parse-only\" }"
  [floor]="floor = { path = \"$bench_dir/floor\" }"
  [same-output]="latchkit = { path = \"$repo_dir/latchkit\" }
same-output = { path = \"$bench_dir/same-output\" }"
  [syn-quote]="latchkit = { path = \"$repo_dir/latchkit\" }
syn-quote = { path = \"$bench_dir/syn-quote\" }"
  [capture]="latchkit = { path = \"$repo_dir/latchkit\" }"
)
declare -A import=(
  [ours]="use latchkit::latchkit;"
  [parse-only]="use parse_only::parse_only as latchkit;"
  [floor]="use floor::floor as latchkit;"
  [same-output]="use same_output::same_output as latchkit;"
  [syn-quote]="use syn_quote::syn_quote as latchkit;"
  [capture]="use latchkit::latchkit;"
)
"$bench_dir/items.sh" "$items" >"$work/items.rs"
for v in "${variants[@]}" capture; do
  mkdir -p "$work/$v/src"
  printf '[package]\nname = "user-%s"\nversion = "0.0.0"\nedition = "2021"\npublish = false\n\n[dependencies]\n%s\n' \
    "$v" "${dependency[$v]}" >"$work/$v/Cargo.toml"
  { echo '#![allow(dead_code)]'; echo "${import[$v]}"; cat "$work/items.rs"; } >"$work/$v/src/lib.rs"
done

# expand_seconds VARIANT: one build of that crate alone; prints its macro_expand_crate seconds.
expand_seconds() {
  touch "$work/$1/src/lib.rs"
  local log
  log=$(cd "$work" && cargo +nightly rustc --quiet -p "user-$1" --lib -- -Ztime-passes 2>&1) ||
    { echo "$log" >&2; echo "expand: the build of $1 failed" >&2; exit 1; }
  awk '$NF == "macro_expand_crate" { sub(";", "", $2); print $2; found = 1 }
       END { if (!found) exit 1 }' <<<"$log" ||
    { echo "expand: no macro_expand_crate line from $1" >&2; exit 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); print (NR % 2 ? v[m] : (v[m] + v[m + 1]) / 2) }'; }

# What our derive generates for each item, for bench/same-output: the capture crate is ours with a
# marker before every item, and its expanded form, cut at the markers, holds each item (with the
# carrier, its derive gone) followed by the derive's output, which is kept under the item's name.
perl -ne 'print "const __SAME_OUTPUT_CUT_", $n++, ": () = ();\n" if m{^(///|#\[latchkit)} && !$doc;
           $doc = m{^///}; print' "$work/items.rs" |
  { echo '#![allow(dead_code)]'; echo "${import[capture]}"; cat; } >"$work/capture/src/lib.rs"
(cd "$work" && cargo +nightly rustc --quiet -p user-capture --lib -- -Zunpretty=expanded) \
  >"$work/capture.rs" || { echo "expand: expanding the capture crate failed" >&2; exit 1; }
export LATCHKIT_SAME_OUTPUT=$work/same-output.txt
perl -0e '
  my $text = <STDIN>;
  my @chunks = split /^const __SAME_OUTPUT_CUT_\d+: \(\) = \(\);\n/m, $text;
  shift @chunks;    # the prelude
  my $re = qr~\A\s*(?:\#\[(?&brackets)\]\s*)*(?:pub(?:\s*\((?&parens)\))?\s+)?(?:struct|enum)\s+(\w+)
              [^{(;]*(?:\{(?&braces)\}|\((?&parens)\)[^;]*;|;)\s*(.+)\z
              (?(DEFINE)(?<brackets>(?:[^\[\]]++|\[(?&brackets)\])*)(?<parens>(?:[^()]++|\((?&parens)\))*)
                        (?<braces>(?:[^{}]++|\{(?&braces)\})*))~sx;
  for my $chunk (@chunks) {
    $chunk =~ $re or die "expand: cannot find the item in the capture chunk:\n$chunk";
    print "$1\0$2\0";
  }
' <"$work/capture.rs" >"$LATCHKIT_SAME_OUTPUT" || exit 1
captured=$(($(tr -cd '\0' <"$LATCHKIT_SAME_OUTPUT" | wc -c) / 2))
((captured == items)) || { echo "expand: captured $captured expansions for $items items" >&2; exit 1; }

(cd "$work" && cargo +nightly build --quiet --workspace) ||
  { echo "expand: building the crates failed" >&2; exit 1; }
# The peer builds what ours builds, or its figures say nothing: the expanded crates must match but
# for the line that names the macros.
for v in ours syn-quote; do
  (cd "$work" && cargo +nightly rustc --quiet -p "user-$v" --lib -- -Zunpretty=expanded) |
    grep -vxF "${import[$v]}" >"$work/$v.expanded.rs" ||
    { echo "expand: expanding $v failed" >&2; exit 1; }
done
cmp -s "$work/ours.expanded.rs" "$work/syn-quote.expanded.rs" ||
  { diff "$work/ours.expanded.rs" "$work/syn-quote.expanded.rs" | head -20 >&2
    echo "expand: bench/syn-quote does not expand to what ours does" >&2; exit 1; }
for v in "${variants[@]}"; do expand_seconds "$v" >/dev/null; done
results=()
for ((i = 0; i < runs; i++)); do
  row=
  for v in "${variants[@]}"; do row+="$(expand_seconds "$v") "; done
  results+=("$row")
done

printf 'macro_expand_crate, %s items, %s counted runs each after one warm-up, %s cores, %s\n' \
  "$items" "$runs" "$(nproc)" "$(rustc +nightly --version)"
ours=$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | median)
syn=$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | median)
floor=$(printf '%s\n' "${results[@]}" | awk '{ print $3 }' | median)
same=$(printf '%s\n' "${results[@]}" | awk '{ print $4 }' | median)
peer=$(printf '%s\n' "${results[@]}" | awk '{ print $5 }' | median)
peer_pairwise=$(printf '%s\n' "${results[@]}" |
  awk '{ d = $5 - $4; if (d > 0) printf "%.4f\n", ($1 - $4) / d }' | median)
own_pairwise=$(printf '%s\n' "${results[@]}" |
  awk '{ d = $2 - $3; if (d > 0) printf "%.4f\n", ($1 - $4) / d }' | median)
pairwise=$(printf '%s\n' "${results[@]}" |
  awk '{ d = $2 - $3; if (d > 0) printf "%.4f\n", ($1 - $3) / d }' | median)
printf '%-12s %9s %16s\n' crate median_s above_floor_s
printf '%-12s %9.3f %16.3f\n' ours "$ours" "$(awk -v a="$ours" -v f="$floor" 'BEGIN { print a - f }')"
printf '%-12s %9.3f %16.3f\n' parse-only "$syn" "$(awk -v a="$syn" -v f="$floor" 'BEGIN { print a - f }')"
printf '%-12s %9.3f %16.3f\n' same-output "$same" "$(awk -v a="$same" -v f="$floor" 'BEGIN { print a - f }')"
printf '%-12s %9.3f %16.3f\n' syn-quote "$peer" "$(awk -v a="$peer" -v f="$floor" 'BEGIN { print a - f }')"
printf '%-12s %9.3f %16s\n' floor "$floor" -
printf 'ratio (ours - floor) / (parse-only - floor): medians %.2f, pairwise median %.2f\n' \
  "$(awk -v a="$ours" -v b="$syn" -v f="$floor" 'BEGIN { print (a - f) / (b - f) }')" "${pairwise:-0}"
printf 'macros own work (ours - same-output) / (parse-only - floor): medians %.2f, pairwise median %.2f\n' \
  "$(awk -v a="$ours" -v s="$same" -v b="$syn" -v f="$floor" 'BEGIN { print (a - s) / (b - f) }')" "${own_pairwise:-0}"
printf 'own work against the peer (ours - same-output) / (syn-quote - same-output): medians %.2f, pairwise median %.2f\n' \
  "$(awk -v a="$ours" -v s="$same" -v p="$peer" 'BEGIN { print (a - s) / (p - s) }')" "${peer_pairwise:-0}"
printf 'captured derive output, as nightly prints it: %s bytes\n' "$(wc -c <"$LATCHKIT_SAME_OUTPUT")"
