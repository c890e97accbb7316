// The lexer against what rustc hands a procedural macro: token shapes, spacing, positions, the
// doc-comment attributes, errors with their positions, and the nesting limit.
#include "testing/lexer.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/keywords.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"
#include "testing/source_map.h"
#include "testing/token_dump.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::collect_spans;
using syntax_testing::expect_texts;

// The shape of `source`'s tokens as `dump` writes it, or "error: message @ position".
std::string shape(std::string_view source) {
  SourceMap map;
  Result<TokenVec> tokens = lex(source, map);
  if (!tokens) {
    return "error: " + tokens.error().text() + " @ " +
           describe(map, tokens.error().messages.front().start);
  }
  return dump(*tokens);
}

// The shape of `source`'s tokens as lexed in `edition`.
std::string shape_in(Edition edition, std::string_view source) {
  // Names the edition where `shape` leaves it to the lexer's default. That default reserves
  // prefixes, as the rows of ErrorsSayWhatAndWhere expect.
  SourceMap map;
  Result<TokenVec> tokens = lex(source, map, edition);
  if (!tokens) {
    return "error: " + tokens.error().text() + " @ " +
           describe(map, tokens.error().messages.front().start);
  }
  return dump(*tokens);
}

// Runs every row's source through `shape` and compares the result with the row's text, so rows for
// token shapes and rows for errors can share one table.
void expect_shapes(const lk::Vec<Case>& cases) { expect_texts(cases, shape); }

// The same text can be valid in all editions and still differ: `c"x"` is an identifier and a
// string before 2021 and one C string literal since. The other rows turn from separate tokens into
// an error that points at the prefix alone, not at what follows it.
TEST(Lexer, EditionsBefore2021ReserveNoPrefixes) {
  // `#a#b` in a 2018 crate's `quote!`, `a"…"`, `a'x'`, a lifetime before `#`, and `c"…"`
  // before C strings: separate tokens then, a reserved prefix or one literal since 2021.
  const struct {
    const char* source;
    const char* before_2021;
    const char* since_2021;
  } cases[] = {
      {"#a#b", "punct:# ident:a punct:# ident:b", "error: prefix `a` is unknown @ 1:1-1:2"},
      {"f(a\"s\")", "ident:f group:(ident:a literal:\"s\")",
       "error: prefix `a` is unknown @ 1:2-1:3"},
      {"x'y'", "ident:x literal:'y'", "error: prefix `x` is unknown @ 1:0-1:1"},
      {"'a#b", "punct:'J ident:a punct:# ident:b", "error: prefix `'a` is unknown @ 1:0-1:2"},
      {"c\"x\"", "ident:c literal:\"x\"", "literal:c\"x\""},
  };
  for (const auto& c : cases) {
    // Both editions on each side of the boundary are run, so a change that ties the rule to a
    // single edition shows up.
    for (Edition edition : {Edition::E2015, Edition::E2018}) {
      EXPECT_EQ(shape_in(edition, c.source), c.before_2021) << c.source;
    }
    for (Edition edition : {Edition::E2021, Edition::E2024}) {
      EXPECT_EQ(shape_in(edition, c.source), c.since_2021) << c.source;
    }
  }
}

TEST(Lexer, ConnectorPunctuationContinuesIdentifiers) {
  // U+203F ‿ and U+2054 ⁔ are XID_Continue, not XID_Start: inside a name, never at its start.
  expect_shapes({
      {"a\u203F b c\u2054d _\u2040", "ident:a\u203F ident:b ident:c\u2054d ident:_\u2040"},
  });
  // Only the fact of an error is checked, by its first six characters; the wording and the place
  // are left open.
  EXPECT_EQ(shape("\u203F").substr(0, 6), "error:");
}

// Literals are carried as written: escapes are not decoded, underscores and base prefixes stay,
// and a suffix belongs to the same token. In `0x1e3` the `e` is a hex digit, not an exponent. The
// C++ escapes double up here, so `'\\n'` in a row is a backslash and an `n` in the Rust source.
TEST(Lexer, LiteralsKeepTheirTextAndSuffix) {
  expect_shapes({
      {"0x_FFu8 1_000i64 0b1010 0o77 0 00 0_0 0u8",
       "literal:0x_FFu8 literal:1_000i64 literal:0b1010 literal:0o77 literal:0 literal:00 "
       "literal:0_0 literal:0u8"},
      {"1.0 1e10 1E+5 1.5E-3f32 2.5 0.1f64 12_f32 3.0e7_f64 0x1e3",
       "literal:1.0 literal:1e10 literal:1E+5 literal:1.5E-3f32 literal:2.5 literal:0.1f64 "
       "literal:12_f32 literal:3.0e7_f64 literal:0x1e3"},
      {"'a' '\\n' '\\u{1F600}' '\\'' '\"' 'é' 'a'suffix",
       "literal:'a' literal:'\\n' literal:'\\u{1F600}' literal:'\\'' literal:'\"' literal:'é' "
       "literal:'a'suffix"},
      {"b'a' b'\\x7f' b'\\''", "literal:b'a' literal:b'\\x7f' literal:b'\\''"},
      {"\"s\" \"a\\\"b\" \"\\\\\" \"\\u{1_F600}\" \"\\x7F\" \"a\"suffix",
       "literal:\"s\" literal:\"a\\\"b\" literal:\"\\\\\" literal:\"\\u{1_F600}\" "
       "literal:\"\\x7F\" literal:\"a\"suffix"},
      {"\"a\\\n    b\"", "literal:\"a\\\n    b\""},
      {"r\"raw\" r#\"with \"quote\"\"# r##\"a\"#b\"## r#\"x\"#suffix",
       "literal:r\"raw\" literal:r#\"with \"quote\"\"# literal:r##\"a\"#b\"## "
       "literal:r#\"x\"#suffix"},
      // Closing hashes beyond the opening count are tokens of their own.
      {"r#\"a\"##", "literal:r#\"a\"# punct:#"},
      {"b\"\\x80\\xff\" br\"rb\" br#\"r\"b\"#",
       "literal:b\"\\x80\\xff\" literal:br\"rb\" literal:br#\"r\"b\"#"},
      {"c\"c\" c\"\\xff\" cr\"cr\" cr#\"c\"r\"#",
       "literal:c\"c\" literal:c\"\\xff\" literal:cr\"cr\" literal:cr#\"c\"r\"#"},
      // A minus sign is a punct of its own.
      {"-1 -1.5", "punct:- literal:1 punct:- literal:1.5"},
  });
}

// Whether a dot belongs to the number depends on what follows it. Before another dot or the start
// of an identifier it stays a punct, so `1..2`, `1.max(2)` and `1.e3` all begin with the integer
// `1`; before a space or the end of the source it is taken in, giving the float `2.`. A float
// takes one dot only, so `1.0.1` is `1.0`, a dot and `1`.
TEST(Lexer, NumbersLeaveRangesFieldsAndMethodsAlone) {
  expect_shapes({
      {"1..2", "literal:1 punct:.J punct:. literal:2"},
      {"1..=2", "literal:1 punct:.J punct:.J punct:= literal:2"},
      {"1.max(2)", "literal:1 punct:. ident:max group:(literal:2)"},
      // rustc hands `x.0.1` over with `0.1` as one float; the parser splits it.
      {"x.0.1", "ident:x punct:. literal:0.1"},
      {"x.0", "ident:x punct:. literal:0"},
      {"1.0.1", "literal:1.0 punct:. literal:1"},
      {"2. ;", "literal:2. punct:;"},
      {"2.", "literal:2."},
      {"1.e3", "literal:1 punct:. ident:e3"},
      {"1._x", "literal:1 punct:. ident:_x"},
      {"1f32 0b1i8", "literal:1f32 literal:0b1i8"},
  });
}

// A quote opens a character literal if a closing quote follows the character, and a lifetime
// otherwise. So `'a'b` is one literal with the suffix `b`, while `'a,` is a quote marked joint
// followed by an identifier. A raw lifetime keeps its `r#` in the identifier part.
TEST(Lexer, LifetimesAreAJointQuoteAndAnIdentifier) {
  expect_shapes({
      {"'a 'static '_", "punct:'J ident:a punct:'J ident:static punct:'J ident:_"},
      {"'r#a 'r#fn", "punct:'J ident:r#a punct:'J ident:r#fn"},
      {"&'a T", "punct:& punct:'J ident:a ident:T"},
      {"<'a,'b>", "punct:< punct:'J ident:a punct:, punct:'J ident:b punct:>"},
      {"'outer: loop {}", "punct:'J ident:outer punct:: ident:loop group:{}"},
      {"'a'b", "literal:'a'b"},
      {"'a'+1", "literal:'a' punct:+ literal:1"},
      {"1..'a'", "literal:1 punct:.J punct:. literal:'a'"},
      {"f(x)'a: loop {}", "ident:f group:(ident:x) punct:'J ident:a punct:: ident:loop group:{}"},
      // A lifetime ends a file without a closing quote.
      {"'a", "punct:'J ident:a"},
  });
}

// The raw marker stays in the identifier's text, so `r#type` is never confused with the keyword.
// The letters that can open a literal, such as `b`, `c` and `br`, are plain identifiers when no
// quote follows.
TEST(Lexer, IdentifiersRawAndUnicode) {
  expect_shapes({
      {"r#type r#foo r#match", "ident:r#type ident:r#foo ident:r#match"},
      {"_ __x x1 Self self super crate",
       "ident:_ ident:__x ident:x1 ident:Self ident:self ident:super ident:crate"},
      {"ñame 日本 µ", "ident:ñame ident:日本 ident:µ"},
      // Non-ASCII whitespace separates like a space.
      {"a\u2028b\u0085c\u200Ed", "ident:a ident:b ident:c ident:d"},
      {"b c br cr rb", "ident:b ident:c ident:br ident:cr ident:rb"},
  });
}

// Joint describes the gap after a punct, so the last of a run is alone: `::<>` has three joint
// puncts and then a `>` that is not. The quote of a lifetime does not count as a following punct,
// although it is lexed as one, and neither does the `#` that a doc comment turns into.
TEST(Lexer, PunctIsJointExactlyWhenAnotherPunctFollowsRightAway) {
  expect_shapes({
      {"a+=b", "ident:a punct:+J punct:= ident:b"},
      {"&&x", "punct:&J punct:& ident:x"},
      {"::<>", "punct::J punct::J punct:<J punct:>"},
      {"a::b", "ident:a punct::J punct:: ident:b"},
      {"a->b => <- ...",
       "ident:a punct:-J punct:> ident:b punct:=J punct:> punct:<J punct:- punct:.J punct:.J "
       "punct:."},
      {"#![x] #!x", "punct:#J punct:! group:[ident:x] punct:#J punct:! ident:x"},
      {"$x ?x @x ~x", "punct:$ ident:x punct:? ident:x punct:@ ident:x punct:~ ident:x"},
      // Comments separate like whitespace.
      {"x/**/+ x /*c*/+= x// c\n+ y",
       "ident:x punct:+ ident:x punct:+J punct:= ident:x punct:+ ident:y"},
      {"+// c\n=", "punct:+ punct:="},
      // Before a literal, a group, a lifetime or a doc comment a punct is alone.
      {"=1 =() =\"s\" ='a ='a' ;///d\n",
       "punct:= literal:1 punct:= group:() punct:= literal:\"s\" punct:= punct:'J ident:a punct:= "
       "literal:'a' punct:; punct:# group:[ident:doc punct:= literal:\"d\"]"},
      {"(a,)", "group:(ident:a punct:,)"},
  });
}

TEST(Lexer, DocCommentsBecomeDocAttributes) {
  expect_shapes({
      {"/// text", "punct:# group:[ident:doc punct:= literal:\" text\"]"},
      {"///text\n", "punct:# group:[ident:doc punct:= literal:\"text\"]"},
      {"///", "punct:# group:[ident:doc punct:= literal:\"\"]"},
      {"//! inner", "punct:# punct:! group:[ident:doc punct:= literal:\" inner\"]"},
      {"/** block */", "punct:# group:[ident:doc punct:= literal:\" block \"]"},
      {"/*! inner block */", "punct:# punct:! group:[ident:doc punct:= literal:\" inner block \"]"},
      {"/*!*/", "punct:# punct:! group:[ident:doc punct:= literal:\"\"]"},
      {"/**\n * line\n */", "punct:# group:[ident:doc punct:= literal:\"\\n * line\\n \"]"},
      {"/** nested /* inner */ still */",
       "punct:# group:[ident:doc punct:= literal:\" nested /* inner */ still \"]"},
      // The text is escaped as rustc does (`char::escape_debug`): quotes, backslashes, tabs and
      // invisible characters.
      {"/// \"q\" 'single' \\back\ttab \xC2\xA0nbsp é",
       "punct:# group:[ident:doc punct:= literal:\" \\\"q\\\" \\'single\\' \\\\back\\ttab "
       "\\u{a0}nbsp é\"]"},
      // Plain comments.
      {"//// four\n/*** three */ /**/ /***/ /* /* nested */ */ // plain\nx", "ident:x"},
  });
}

// A shebang line is dropped only at the very start of the source, or right after a byte order
// mark; one space before it turns `#!` into ordinary puncts. A doc comment is not skipped when
// looking for the `[`, so in `#!//! doc` the whole first line is dropped and the `[x]` on the next
// line remains as a bare group.
TEST(Lexer, ShebangByteOrderMarkAndLineEndings) {
  expect_shapes({
      {"#!/usr/bin/env run\nfn", "ident:fn"},
      {"#!", ""},
      // `#!` followed by `[` (past whitespace and plain comments) is an inner attribute.
      {"#![allow(x)]", "punct:#J punct:! group:[ident:allow group:(ident:x)]"},
      {"#! /* c */ // c\n [x]", "punct:#J punct:! group:[ident:x]"},
      {"#!//! doc\n[x]", "group:[ident:x]"},
      {" #!x", "punct:#J punct:! ident:x"},
      {"\uFEFFfn", "ident:fn"},
      {"\xEF\xBB\xBF#!shebang\nfn", "ident:fn"},
      // rustc reads `\r\n` as `\n`, in literals and doc comments too.
      {"a\r\nb", "ident:a ident:b"},
      {"/// crlf\r\n\"a\r\nb\" r\"x\r\ny\"",
       "punct:# group:[ident:doc punct:= literal:\" crlf\"] literal:\"a\nb\" literal:r\"x\ny\""},
      {"/** a\r\n b */", "punct:# group:[ident:doc punct:= literal:\" a\\n b \"]"},
  });
}

// Delimiters never show up as tokens: they are folded into a group that holds its contents, and
// whitespace next to them leaves no trace. Empty groups are still tokens.
TEST(Lexer, GroupsNest) {
  expect_shapes({
      {"( [ { } ] ) () [] {}", "group:(group:[group:{}]) group:() group:[] group:{}"},
      {"[(b), {c}]", "group:[group:(ident:b) punct:, group:{ident:c}]"},
      {"foo!() bar![] baz!{}",
       "ident:foo punct:! group:() ident:bar punct:! group:[] ident:baz punct:! group:{}"},
  });
}

// Every token in order with its position; a group also gives its delimiters' positions and
// ends with ")".
lk::Vec<std::string> positions(std::string_view source) {
  SourceMap map;
  Result<TokenVec> tokens = lex(source, map);
  // An error takes the place of the whole list as its single entry, so it cannot pass for a list
  // of tokens.
  if (!tokens) return {"error: " + tokens.error().text()};
  lk::Vec<std::string> out;
  // A local struct rather than a lambda, because the walk calls itself for the contents of each
  // group and a lambda has no name for itself.
  struct Walk {
    SourceMap& map;
    lk::Vec<std::string>& out;
    void operator()(const TokenVec& tokens) {
      for (const TokenTree& t : tokens) {
        if (t.is_group()) {
          // A group with the same delimiter but no contents is dumped, so the entry reads
          // `group:()` and the inner tokens are not printed twice. They follow as entries of their
          // own.
          out.push_back(dump(TokenVec{TokenTree::group(t.delimiter(), {}, {})}) + " " +
                        describe(map, t.span()) + " open " + describe(map, t.span_open()) +
                        " close " + describe(map, t.span_close()));
          (*this)(t.stream());
          // The same mark closes every kind of group. Without it, tokens inside a group and tokens
          // after it would give the same list.
          out.push_back(")");
        } else {
          out.push_back(dump(TokenVec{t}) + " " + describe(map, t.span()));
        }
      }
    }
  };
  Walk{map, out}(*tokens);
  return out;
}

// Columns start at zero and the end is exclusive, so in `f(x)` the group is 1:1-1:4 with its
// closing delimiter at 1:3-1:4. The identifier `é日` takes five bytes but only two columns. A byte
// order mark takes no column, and `\r\n` ends one line, not two.
TEST(Lexer, PositionsCountLinesFromOneAndColumnsInCharacters) {
  struct Case {
    const char* source;
    lk::Vec<std::string> tokens;
  };
  const Case cases[] = {
      {"a+=b", {"ident:a 1:0-1:1", "punct:+J 1:1-1:2", "punct:= 1:2-1:3", "ident:b 1:3-1:4"}},
      {"f(x)\n  {}",
       {"ident:f 1:0-1:1", "group:() 1:1-1:4 open 1:1-1:2 close 1:3-1:4", "ident:x 1:2-1:3", ")",
        "group:{} 2:2-2:4 open 2:2-2:3 close 2:3-2:4", ")"}},
      // Both halves of a lifetime span the whole of it, as rustc's do.
      {"&'a r#x", {"punct:& 1:0-1:1", "punct:'J 1:1-1:3", "ident:a 1:1-1:3", "ident:r#x 1:4-1:7"}},
      // Columns count characters, not bytes.
      {"é日 x", {"ident:é日 1:0-1:2", "ident:x 1:3-1:4"}},
      {"\"a\nbc\" x", {"literal:\"a\nbc\" 1:0-2:3", "ident:x 2:4-2:5"}},
      {"a\r\nb", {"ident:a 1:0-1:1", "ident:b 2:0-2:1"}},
      {"\xEF\xBB\xBFx", {"ident:x 1:0-1:1"}},
      // Every token of a doc attribute carries the comment's span.
      {"  /// d\nx",
       {"punct:# 1:2-1:7", "group:[] 1:2-1:7 open 1:2-1:7 close 1:2-1:7", "ident:doc 1:2-1:7",
        "punct:= 1:2-1:7", "literal:\" d\" 1:2-1:7", ")", "ident:x 2:0-2:1"}},
      {"/** a\n b */ x",
       {"punct:# 1:0-2:5", "group:[] 1:0-2:5 open 1:0-2:5 close 1:0-2:5", "ident:doc 1:0-2:5",
        "punct:= 1:0-2:5", "literal:\" a\\n b \" 1:0-2:5", ")", "ident:x 2:6-2:7"}},
  };
  for (const Case& c : cases) EXPECT_EQ(positions(c.source), c.tokens) << c.source;
}

// Joining keeps the start of the first span and the end of the second, across lines if need be:
// `a` at 1:0-1:1 and `bc` at 2:2-2:4 give 1:0-2:4.
TEST(Lexer, JoinedSpansDescribeFromStartToEnd) {
  SourceMap map;
  Result<TokenVec> tokens = lex("a\n  bc", map);
  ASSERT_TRUE(tokens.ok());
  EXPECT_EQ(describe(map, join((*tokens)[0].span(), (*tokens)[1].span())), "1:0-2:4");
  // The call site lies in no source and is described with zeros, which no real token can have
  // because lines count from one. A span the map does not know becomes a question mark instead of
  // a failure.
  EXPECT_EQ(describe(map, Span::call_site()), "0:0-0:0");
  EXPECT_EQ(describe(map, Span::at(999)), "?");
}

// The place is not always where the lexer stopped. Unterminated literals and comments are marked
// at their opening only. A mismatched closer is named in the text, but the span is that of the
// opener it fails to match: in `{ ( }` the message says `}` and points at column 2, the
// parenthesis. For unclosed delimiters the innermost open one is marked. Where a source has
// several errors, as in `r#self r#super r#Self`, the first is the one reported.
TEST(Lexer, ErrorsSayWhatAndWhere) {
  expect_shapes({
      {"\"abc", "error: unterminated double quote string @ 1:0-1:1"},
      {"b\"abc", "error: unterminated double quote byte string @ 1:0-1:2"},
      {"c\"abc", "error: unterminated C string @ 1:0-1:2"},
      {"x r#\"abc\"", "error: unterminated raw string @ 1:2-1:5"},
      {"r##x\"a\"##",
       "error: found invalid character; only `#` is allowed in raw string delimitation: x @ "
       "1:0-1:4"},
      {"'\\", "error: unterminated character literal @ 1:0-1:1"},
      {"b'a", "error: unterminated byte constant @ 1:0-1:2"},
      {"x /* a /* b */", "error: unterminated block comment @ 1:2-1:4"},
      {"/** a", "error: unterminated block doc-comment @ 1:0-1:2"},
      {"a )", "error: unexpected closing delimiter: `)` @ 1:2-1:3"},
      {"{ (] }", "error: mismatched closing delimiter: `]` @ 1:2-1:3"},
      {"{ ( }", "error: mismatched closing delimiter: `}` @ 1:2-1:3"},
      {"fn f() {\n if x {", "error: this file contains an unclosed delimiter @ 2:6-2:7"},
      {"a \\ b", "error: unknown start of token: \\ @ 1:2-1:3"},
      {"`", "error: unknown start of token: ` @ 1:0-1:1"},
      {"\x01", "error: unknown start of token: \\u{1} @ 1:0-1:1"},
      {"\xC2\xA0", "error: unknown start of token: \\u{a0} @ 1:0-1:1"},
      {"x\xE2\x86\x92", "error: unknown start of token: \\u{2192} @ 1:1-1:2"},
      {"\xFF", "error: stream did not contain valid UTF-8 @ 1:0-1:1"},
      {"r#crate", "error: `crate` cannot be a raw identifier @ 1:0-1:7"},
      {"r#self r#super r#Self", "error: `self` cannot be a raw identifier @ 1:0-1:6"},
      {"r#_", "error: `_` cannot be a raw identifier @ 1:0-1:3"},
      {"'r#_", "error: `_` cannot be a raw lifetime @ 1:0-1:4"},
      {"'1a", "error: lifetimes cannot start with a number @ 1:0-1:3"},
      {"'a#", "error: prefix `'a` is unknown @ 1:0-1:2"},
      {"foo\"x\"", "error: prefix `foo` is unknown @ 1:0-1:3"},
      {"foo#bar", "error: prefix `foo` is unknown @ 1:0-1:3"},
      {"''", "error: empty character literal @ 1:0-1:2"},
      {"'''", "error: character constant must be escaped: `'` @ 1:1-1:2"},
      {"'ab'", "error: character literal may only contain one codepoint @ 1:0-1:4"},
      {"'\t'", "error: character constant must be escaped: `\\t` @ 1:1-1:2"},
      {"b'é'", "error: non-ASCII character in byte literal @ 1:2-1:3"},
      {"b\"é\"", "error: non-ASCII character in byte string literal @ 1:2-1:3"},
      {"br\"é\"", "error: non-ASCII character in raw byte string literal @ 1:3-1:4"},
      {"\"\\q\"", "error: unknown character escape: `q` @ 1:1-1:3"},
      {"'\\\n'", "error: unknown character escape: `\\n` @ 1:1-2:0"},
      {"\"\\xFF\"", "error: out of range hex escape @ 1:1-1:5"},
      {"'\\x80'", "error: out of range hex escape @ 1:1-1:5"},
      {"\"\\x4\"", "error: numeric character escape is too short @ 1:1-1:4"},
      {"\"\\x4g\"", "error: invalid character in numeric character escape: `g` @ 1:4-1:5"},
      {"b\"\\u{41}\"", "error: unicode escape in byte string @ 1:2-1:8"},
      {"\"\\u{110000}\"", "error: invalid unicode character escape @ 1:1-1:11"},
      {"\"\\u{D800}\"", "error: invalid unicode character escape @ 1:1-1:9"},
      {"\"\\u{}\"", "error: empty unicode escape @ 1:1-1:5"},
      {"\"\\u41\"", "error: incorrect unicode escape sequence @ 1:1-1:3"},
      {"\"\\u{1234567}\"", "error: overlong unicode escape @ 1:1-1:12"},
      {"\"\\u{41\"", "error: unterminated unicode escape @ 1:1-1:6"},
      {"\"\\u{_1}\"", "error: invalid start of unicode escape: `_` @ 1:4-1:5"},
      {"\"\\u{4x}\"", "error: invalid character in unicode escape: `x` @ 1:5-1:6"},
      {"c\"\\0\"", "error: null characters in C string literals are not supported @ 1:2-1:4"},
      {"c\"\\u{0}\"", "error: null characters in C string literals are not supported @ 1:2-1:7"},
      {"\"a\rb\"", "error: bare CR not allowed in string, use `\\r` instead @ 1:2-1:3"},
      {"r\"a\rb\"", "error: bare CR not allowed in raw string @ 1:3-1:4"},
      {"/// a\rb", "error: bare CR not allowed in doc-comment @ 1:5-1:6"},
      {"0x;", "error: no valid digits found for number @ 1:0-1:2"},
      {"1e;", "error: expected at least one digit in exponent @ 1:0-1:2"},
      {"1.0e+", "error: expected at least one digit in exponent @ 1:0-1:5"},
      {"0b1.0", "error: binary float literal is not supported @ 1:0-1:5"},
      {"0o7e1", "error: octal float literal is not supported @ 1:0-1:5"},
      {"0x1.0", "error: hexadecimal float literal is not supported @ 1:0-1:5"},
      {"0b102", "error: invalid digit for a base 2 literal @ 1:4-1:5"},
      {"0o78", "error: invalid digit for a base 8 literal @ 1:3-1:4"},
      // Placeholders belong to templates only.
      {"«x»", "error: unknown start of token: \\u{ab} @ 1:0-1:1"},
  });
}

// `count` copies of `unit`.
std::string repeat(std::string_view unit, size_t count) {
  std::string out;
  // The final length is known, so one allocation is enough even for the inputs with 100000 copies.
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// Follows the first token of each level only, which is the full depth for input such as `((()))`
// but not for groups that come after another token. It loops instead of recursing, so its own
// stack use does not grow with the depth it measures.
size_t depth_of(const TokenVec& tokens) {
  size_t depth = 0;
  const TokenVec* level = &tokens;
  while (!level->empty() && level->front().is_group()) {
    ++depth;
    level = &level->front().stream();
  }
  return depth;
}

// The limit is inclusive: kMaxNesting levels lex, and one more is an error. The far larger inputs
// would exhaust the stack of a lexer that recursed per level, so they check that the limit is
// applied while reading, not after a tree has been built.
TEST(Lexer, NestingStopsAtTheLimitWithoutRecursing) {
  {
    SourceMap map;
    Result<TokenVec> tokens = lex(repeat("(", kMaxNesting) + repeat(")", kMaxNesting), map);
    ASSERT_TRUE(tokens.ok());
    EXPECT_EQ(depth_of(*tokens), kMaxNesting);
  }
  for (const size_t levels : {kMaxNesting + 1, size_t{100000}}) {
    SourceMap map;
    // Each copy opens three groups, so the input goes about three times as deep as `levels`, and
    // the closing unit mirrors the opening one to keep the source balanced. With that, the depth
    // is the only thing wrong with it.
    Result<TokenVec> tokens = lex(repeat("([{", levels) + repeat("}])", levels), map);
    ASSERT_FALSE(tokens.ok()) << levels;
    EXPECT_EQ(tokens.error().text(), "too deeply nested");
    EXPECT_TRUE(tokens.error().is(ErrorKind::TooDeep));
    // The delimiter that went one level too deep: the one at column kMaxNesting.
    EXPECT_EQ(describe(map, tokens.error().messages.front().start),
              "1:" + std::to_string(kMaxNesting) + "-1:" + std::to_string(kMaxNesting + 1));
  }
  // Nothing here is ever closed, yet depth is the error reported: the limit is hit long before the
  // end of the source, where a missing delimiter would be noticed. Lexing without a map applies
  // the same limit and puts the given span on the error.
  Result<TokenVec> unbalanced = lex_at(repeat("(", 100000), Span::at(7));
  ASSERT_FALSE(unbalanced.ok());
  EXPECT_EQ(unbalanced.error().text(), "too deeply nested");
  EXPECT_TRUE(unbalanced.error().is(ErrorKind::TooDeep));
  EXPECT_EQ(unbalanced.error().messages.front().start, Span::at(7));
}

// lex_at serves code that has no source map: every token gets the caller's span, whatever its
// place in the text, and so do the tokens made from a doc comment.
TEST(LexAt, GivesEveryTokenAndDelimiterTheOneSpan) {
  const Span span = Span::at(42);
  Result<TokenVec> tokens = lex_at("/// d\nfn f<'a>(x: &'a [u8]) -> u8 { x[0] }", span);
  ASSERT_TRUE(tokens.ok());
  lk::Vec<Span> spans;
  collect_spans(*tokens, spans);
  // There are 21 tokens that are not groups, four of them from the doc comment, and 5 groups. A
  // group counts three times, for its whole span and its two delimiters, which makes 21 + 5 * 3 =
  // 36. A change to the source above changes this number.
  EXPECT_EQ(spans.size(), 36u);
  for (const Span s : spans) EXPECT_EQ(s, span);
  // The same tokens as a lexed source gives.
  SourceMap map;
  Result<TokenVec> mapped = lex("/// d\nfn f<'a>(x: &'a [u8]) -> u8 { x[0] }", map);
  ASSERT_TRUE(mapped.ok());
  // Passes although the spans of the two lists differ, so same_tokens compares the tokens without
  // their positions.
  EXPECT_TRUE(same_tokens(*tokens, *mapped));

  Result<TokenVec> error = lex_at("a ) b", span);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error().text(), "unexpected closing delimiter: `)`");
  EXPECT_EQ(error.error().messages.front().start, span);
}

// A placeholder becomes one identifier that keeps its marks, so later code can tell it from a real
// name, and it may contain spaces. Inside a string literal the marks are ordinary text. An empty
// `«»` gets the same error as one that is never closed.
TEST(LexTemplate, ReadsPlaceholdersAsMarkedIdentifiers) {
  const Case cases[] = {
      {"struct «name»<«lt»>", "ident:struct ident:«name» punct:<J ident:«lt» punct:>"},
      // A punct against a placeholder is marked joint for quote() to settle; with a space it
      // is alone.
      {"&«lt» & «x»", "punct:&J ident:«lt» punct:& ident:«x»"},
      {"'«name»: loop", "punct:'J ident:«name» punct:: ident:loop"},
      {"(«outer attributes of the item»)", "group:(ident:«outer attributes of the item»)"},
      {"\"«x»\"", "literal:\"«x»\""},
      {"«x", "error: unterminated placeholder"},
      {"«»", "error: unterminated placeholder"},
  };
  // The position is left out of the error text, because lex_with_slots gives everything the one
  // span and it would tell nothing.
  expect_texts(cases, [](const char* source) {
    Result<TokenVec> tokens = lex_with_slots(source, Span::call_site());
    return tokens ? dump(*tokens) : "error: " + tokens.error().text();
  });
}

// The words are given as bare text. A lifetime such as `'static` or a raw `r#fn` is not a keyword
// here, because its mark is part of the text, and case matters: `Self` is one, `SELF` is not. The
// empty string has no first letter to look up and must still be answered with false.
TEST(Keywords, StrictAndReservedOfRust2021) {
  for (const char* keyword :
       {"as",   "async",  "await",    "dyn",     "fn",    "Self", "self",  "crate", "super",
        "true", "false",  "abstract", "become",  "box",   "do",   "final", "macro", "override",
        "priv", "typeof", "unsized",  "virtual", "yield", "try",  "where", "while"}) {
    EXPECT_TRUE(is_keyword(keyword)) << keyword;
  }
  // Weak keywords, 2024-only keywords and near misses are identifiers.
  for (const char* ident :
       {"union", "macro_rules", "raw", "safe", "gen", "static_", "SELF", "", "'static", "r#fn"}) {
    EXPECT_FALSE(is_keyword(ident)) << ident;
  }
}

// The check looks a word up among the keywords of its first letter: every entry of the table must
// be found there, and no contextual word, nor a keyword with a letter changed at either end.
TEST(Keywords, EveryEntryOfTheTable) {
// The table is a list of macro calls, and including it below with these two definitions turns
// every entry into checks. For `fn` they are that `fn` is found and that `fn_` and `f` are not.
// Both names are undefined again after the include, so that another user of the table can define
// its own. A new keyword that equals another one plus a letter would fail the third check.
#define LK_KEYWORD(name, text)                               \
  EXPECT_TRUE(is_keyword(text)) << text;                     \
  EXPECT_FALSE(is_keyword(std::string(text) + "_")) << text; \
  EXPECT_FALSE(is_keyword(std::string(text).substr(0, std::string(text).size() - 1))) << text;
// The table also lists words that are not keywords, and these must be turned down even though they
// stand in the same file.
#define LK_WORD(name, text) EXPECT_FALSE(is_keyword(text)) << text;
#include "syntax/keywords.def"
#undef LK_WORD
#undef LK_KEYWORD
}

}  // namespace
}  // namespace lk
