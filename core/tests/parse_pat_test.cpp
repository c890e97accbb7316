// Patterns: every stable form read into its node shape and printed back token for token; errors
// with their positions; absurd nesting ends in an error.
#include <gtest/gtest.h>

#include <string>

#include "syntax/parser.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::expect_errors;
using syntax_testing::expect_too_deep;
using syntax_testing::expect_too_deep_to_lex_or_parse;
using syntax_testing::invisible_group;
using syntax_testing::kind_tree;
using syntax_testing::lex_source;
using syntax_testing::parse_error;
using syntax_testing::read_tokens;
using syntax_testing::repeat;
using syntax_testing::sexpr;

// Fixes the parser to `parse_pat`, so the tables below give only source text and expected tree.
// The call is qualified to reach the shared two-argument helper and not this function of the same
// name.
void expect_shapes(const lk::Vec<Case>& cases) { syntax_testing::expect_shapes(cases, parse_pat); }

// `ref` and `mut` are kept as bare tokens inside `PatIdent`, ahead of the `Name`, and the pattern
// after `@` becomes a further child. `_` and a lone `..` bind nothing and get node kinds of their
// own.
TEST(ParsePat, Bindings) {
  expect_shapes({
      {"x", "(PatIdent (Name x))"},
      {"r#type", "(PatIdent (Name r#type))"},
      {"ref x", "(PatIdent ref (Name x))"},
      {"mut x", "(PatIdent mut (Name x))"},
      {"ref mut x @ Some(_)",
       "(PatIdent ref mut (Name x) @ (PatTupleStruct (Path (PathSegment Some)) "
       "(PatElems (PatWild _))))"},
      // The subpattern of `@` has no alternatives of its own: the `|` splits the whole pattern.
      {"x @ a | b", "(PatOr (PatIdent (Name x) @ (PatIdent (Name a))) | (PatIdent (Name b)))"},
      {"n @ 1..=9",
       "(PatIdent (Name n) @ (PatRange (RangeEnd (Literal 1)) ..= (RangeEnd (Literal 9))))"},
      // A lone identifier binds even where it might name a constant; the checker decides later.
      {"None", "(PatIdent (Name None))"},
      {"union", "(PatIdent (Name union))"},
      {"_", "(PatWild _)"},
      {"..", "(PatRest ..)"},
  });
}

// The minus sign belongs to the literal: `-1` is one `Literal` holding the two tokens `-` and `1`,
// with no unary expression around it. Suffixes, prefixes and raw-string marks stay as spelled, and
// `true` and `false` become literals, not bindings.
TEST(ParsePat, Literals) {
  expect_shapes({
      {"1", "(PatLit (Literal 1))"},
      {"-1", "(PatLit (Literal - 1))"},
      {"-1.5", "(PatLit (Literal - 1.5))"},
      {"0xffu8", "(PatLit (Literal 0xffu8))"},
      {"'c'", "(PatLit (Literal 'c'))"},
      {"b'c'", "(PatLit (Literal b'c'))"},
      {"\"s\"", "(PatLit (Literal \"s\"))"},
      {"b\"s\"", "(PatLit (Literal b\"s\"))"},
      {"r#\"s\"#", "(PatLit (Literal r#\"s\"#))"},
      {"true", "(PatLit (Literal true))"},
      {"false", "(PatLit (Literal false))"},
  });
}

// Each bound sits in its own `RangeEnd`, and its place relative to the operator tells which side
// it is: `5..` has it before `..`, `..5` after. A path bound is held as an `ExprPath`, so `MIN`,
// which alone would be a `PatIdent`, changes its node once a range operator follows. Likewise `..`
// is a `PatRest` alone and a `PatRange` only when a bound comes after it.
TEST(ParsePat, Ranges) {
  expect_shapes({
      {"0..=9", "(PatRange (RangeEnd (Literal 0)) ..= (RangeEnd (Literal 9)))"},
      {"'a'..'z'", "(PatRange (RangeEnd (Literal 'a')) .. (RangeEnd (Literal 'z')))"},
      {"-128..=-1", "(PatRange (RangeEnd (Literal - 128)) ..= (RangeEnd (Literal - 1)))"},
      {"1.0..2.5", "(PatRange (RangeEnd (Literal 1.0)) .. (RangeEnd (Literal 2.5)))"},
      {"5..", "(PatRange (RangeEnd (Literal 5)) ..)"},
      {"..=5", "(PatRange ..= (RangeEnd (Literal 5)))"},
      {"..5", "(PatRange .. (RangeEnd (Literal 5)))"},
      {"..-5", "(PatRange .. (RangeEnd (Literal - 5)))"},
      // Written before edition 2021 and still handed to macros from such crates.
      {"1...2", "(PatRange (RangeEnd (Literal 1)) ... (RangeEnd (Literal 2)))"},
      {"i32::MIN..=0",
       "(PatRange (RangeEnd (ExprPath (Path (PathSegment i32) :: (PathSegment MIN)))) ..= "
       "(RangeEnd (Literal 0)))"},
      {"MIN..MAX",
       "(PatRange (RangeEnd (ExprPath (Path (PathSegment MIN)))) .. "
       "(RangeEnd (ExprPath (Path (PathSegment MAX)))))"},
      {"A..", "(PatRange (RangeEnd (ExprPath (Path (PathSegment A)))) ..)"},
      {"0..=<u8 as Tr>::MAX",
       "(PatRange (RangeEnd (Literal 0)) ..= (RangeEnd (ExprPath (QSelf < (TypePath (Path "
       "(PathSegment u8))) as (Path (PathSegment Tr)) >) (Path :: (PathSegment MAX)))))"},
      // A range-from ends before whatever cannot begin a bound.
      {"(0.., x)",
       "(PatTuple (PatElems (PatRange (RangeEnd (Literal 0)) ..) , (PatIdent (Name x))))"},
      {"0.. | 5", "(PatOr (PatRange (RangeEnd (Literal 0)) ..) | (PatLit (Literal 5)))"},
  });
}

// A `::` or the word `Self` makes a path pattern, where a single plain name such as `None` stays a
// `PatIdent`. For `<T as Tr>::C` the part in angle brackets becomes a `QSelf` beside the `Path`,
// and that `Path` then starts with the `::` token.
TEST(ParsePat, Paths) {
  expect_shapes({
      {"a::B", "(PatPath (Path (PathSegment a) :: (PathSegment B)))"},
      {"::a::B", "(PatPath (Path :: (PathSegment a) :: (PathSegment B)))"},
      {"Self", "(PatPath (Path (PathSegment Self)))"},
      {"self::A", "(PatPath (Path (PathSegment self) :: (PathSegment A)))"},
      {"crate::A", "(PatPath (Path (PathSegment crate) :: (PathSegment A)))"},
      {"super::A", "(PatPath (Path (PathSegment super) :: (PathSegment A)))"},
      {"E::<T>::V",
       "(PatPath (Path (PathSegment E (GenericArgs ::< (GenericArgType (TypePath (Path "
       "(PathSegment T)))) >)) :: (PathSegment V)))"},
      {"<T as Tr>::C",
       "(PatPath (QSelf < (TypePath (Path (PathSegment T))) as (Path (PathSegment Tr)) >) "
       "(Path :: (PathSegment C)))"},
  });
}

// The list node is present even when empty, as in `S()` and `S {}`, and a trailing comma stays in
// it as a token, so `S(x)` and `S(x,)` give different trees. A shorthand field keeps `ref` and
// `mut` directly in its `FieldPat`, whereas `b: ref c` holds a full `PatIdent` after the colon.
// Attributes belong to the field they precede.
TEST(ParsePat, TupleStructsAndStructs) {
  expect_shapes({
      {"S(a, .., b)",
       "(PatTupleStruct (Path (PathSegment S)) (PatElems (PatIdent (Name a)) , (PatRest ..) , "
       "(PatIdent (Name b))))"},
      {"S()", "(PatTupleStruct (Path (PathSegment S)) (PatElems))"},
      {"S(x,)", "(PatTupleStruct (Path (PathSegment S)) (PatElems (PatIdent (Name x)) ,))"},
      {"<T as Tr>::V(x)",
       "(PatTupleStruct (QSelf < (TypePath (Path (PathSegment T))) as (Path (PathSegment Tr)) >) "
       "(Path :: (PathSegment V)) (PatElems (PatIdent (Name x))))"},
      {"S { a, b: ref c, ref mut d, 0: x, .. }",
       "(PatStruct (Path (PathSegment S)) (PatFields (FieldPat (Name a)) , (FieldPat b : "
       "(PatIdent ref (Name c))) , (FieldPat ref mut (Name d)) , (FieldPat 0 : (PatIdent (Name "
       "x))) , (PatRest ..)))"},
      {"S { #[cfg(x)] a, mut b, }",
       "(PatStruct (Path (PathSegment S)) (PatFields (FieldPat (Attribute # (AttributeBody "
       "(Path (PathSegment cfg)) (AttributeTokens (x)))) (Name a)) , (FieldPat mut (Name b)) ,))"},
      {"S {}", "(PatStruct (Path (PathSegment S)) (PatFields))"},
      {"S { .. }", "(PatStruct (Path (PathSegment S)) (PatFields (PatRest ..)))"},
      {"a::S { r#type: _ }",
       "(PatStruct (Path (PathSegment a) :: (PathSegment S)) (PatFields (FieldPat r#type : "
       "(PatWild _))))"},
  });
}

// For parentheses the comma decides: `(a)` is a `PatParen` and `(a,)` a `PatTuple` of one element.
// `()` and `(..)` are tuples without any comma. Brackets have no such choice, so `[a]` is a slice
// of one element.
TEST(ParsePat, TuplesSlicesAndParentheses) {
  expect_shapes({
      {"(a, b)", "(PatTuple (PatElems (PatIdent (Name a)) , (PatIdent (Name b))))"},
      {"(a,)", "(PatTuple (PatElems (PatIdent (Name a)) ,))"},
      {"()", "(PatTuple (PatElems))"},
      {"(..)", "(PatTuple (PatElems (PatRest ..)))"},
      {"(a)", "(PatParen (PatIdent (Name a)))"},
      {"(A | B)", "(PatParen (PatOr (PatIdent (Name A)) | (PatIdent (Name B))))"},
      {"[a, .., b]",
       "(PatSlice (PatElems (PatIdent (Name a)) , (PatRest ..) , (PatIdent (Name b))))"},
      {"[a, rest @ ..]",
       "(PatSlice (PatElems (PatIdent (Name a)) , (PatIdent (Name rest) @ (PatRest ..))))"},
      {"[a]", "(PatSlice (PatElems (PatIdent (Name a))))"},
      {"[]", "(PatSlice (PatElems))"},
  });
}

// Each `&` yields its own `PatRef`, and a `mut` goes to the innermost one: `&&mut x` is a shared
// reference to a mutable reference. Spacing makes no difference to the tree, as `&&x` and `& &x`
// show.
TEST(ParsePat, References) {
  expect_shapes({
      {"&x", "(PatRef & (PatIdent (Name x)))"},
      {"&mut x", "(PatRef & mut (PatIdent (Name x)))"},
      // A joint `&&` is two reference patterns.
      {"&&x", "(PatRef & (PatRef & (PatIdent (Name x))))"},
      {"&&mut x", "(PatRef & (PatRef & mut (PatIdent (Name x))))"},
      {"& &x", "(PatRef & (PatRef & (PatIdent (Name x))))"},
      {"&(0..=5)",
       "(PatRef & (PatParen (PatRange (RangeEnd (Literal 0)) ..= (RangeEnd (Literal 5)))))"},
      {"&[_, ..]", "(PatRef & (PatSlice (PatElems (PatWild _) , (PatRest ..))))"},
  });
}

// A leading `|` is kept as a token and is enough to make a `PatOr`, even around the single
// alternative of `| A`. Without any `|` no such node appears. Macro arguments are not read as
// patterns: they stay raw `MacroTokens` with whichever delimiter was written.
TEST(ParsePat, AlternativesAndMacros) {
  expect_shapes({
      {"A | B", "(PatOr (PatIdent (Name A)) | (PatIdent (Name B)))"},
      {"| A | B", "(PatOr | (PatIdent (Name A)) | (PatIdent (Name B)))"},
      {"| A", "(PatOr | (PatIdent (Name A)))"},
      {"Some(1 | 2)",
       "(PatTupleStruct (Path (PathSegment Some)) (PatElems (PatOr (PatLit (Literal 1)) | "
       "(PatLit (Literal 2)))))"},
      {"m!(x)", "(PatMacro (Macro (Path (PathSegment m)) ! (MacroTokens (x))))"},
      {"a::m![x]",
       "(PatMacro (Macro (Path (PathSegment a) :: (PathSegment m)) ! (MacroTokens [x])))"},
      {"m! { x }", "(PatMacro (Macro (Path (PathSegment m)) ! (MacroTokens {x})))"},
  });
}

// An invisible group, as `macro_rules!` hands over `$p:pat` or `$e:expr`, is one whole pattern.
TEST(ParsePat, InvisibleGroups) {
  auto group = invisible_group;
  // Works on token vectors because an invisible group has no spelling in source text. The result
  // is the printed tree on success and the bare error message, without a position, on failure.
  auto read = [](const TokenVec& tokens) { return read_tokens(tokens, parse_pat); };
  EXPECT_EQ(read({group("Some(x)")}),
            "(PatGroup (PatTupleStruct (Path (PathSegment Some)) (PatElems (PatIdent (Name x)))))");
  // A range operator after the group makes the group a bound: `-1` followed by `..=9` must read as
  // one range, not as a finished pattern with tokens left over.
  syntax_testing::Source rest = lex_source("..=9");
  TokenVec range{group("-1")};
  extend(range, rest.tokens);
  EXPECT_EQ(read(range),
            "(PatRange (RangeEnd (PatGroup (PatLit (Literal - 1)))) ..= (RangeEnd (Literal 9)))");
  // The same on the upper side. The content of the group is still read as a pattern, so `N` is a
  // `PatIdent` inside `PatGroup`, where a bare `N` bound would be an `ExprPath`.
  syntax_testing::Source start = lex_source("0..");
  TokenVec to_group = start.tokens;
  to_group.push_back(group("N"));
  EXPECT_EQ(read(to_group),
            "(PatRange (RangeEnd (Literal 0)) .. (RangeEnd (PatGroup (PatIdent (Name N)))))");
  // A `$p:path` before the fields of a tuple-struct or struct pattern.
  TokenVec tuple_struct{group("a::B")};
  // The parentheses after the group decide how it is read: its path becomes the path of the tuple
  // struct, under an `Invisible` node and not a `PatGroup`.
  extend(tuple_struct, lex_source("(x)").tokens);
  EXPECT_EQ(read(tuple_struct),
            "(PatTupleStruct (Invisible (Path (PathSegment a) :: (PathSegment B))) "
            "(PatElems (PatIdent (Name x))))");
  // The group has to hold exactly one pattern. In `a b` the `a` would parse, but the leftover `b`
  // makes the whole group fail.
  EXPECT_EQ(read({group("a b")}), "expected pattern");
  // An empty group gives the same message, not the `unexpected end of input` that empty source
  // gives in the error table.
  EXPECT_EQ(read({group("")}), "expected pattern");
}

// Positions are `line:column`, with lines counted from 1 and columns from 0. When input runs out
// at the top level there is no token to point at and the position is `?`; inside a group the
// closing delimiter is used, so `S { a: }` reports column 7, its `}`.
TEST(ParsePat, Errors) {
  // Some columns show where reading stopped. In `S { a, .., b }` the `..` must be last, so the
  // comma at column 9 is the error. `A || B` stops at column 2 because a joint `||` is not taken
  // as two separators. `S { 0 }` fails on the number because a field without a colon needs a name
  // to bind.
  const Case cases[] = {
      {"", "unexpected end of input, expected pattern @ ?"},
      {"if", "expected pattern @ 1:0"},
      {"{ x }", "expected pattern @ 1:0"},
      {"(a b)", "expected `,` @ 1:3"},
      {"[a,, b]", "expected pattern @ 1:3"},
      {"S { a, .., b }", "unexpected token @ 1:9"},
      {"S { a b }", "expected `,` @ 1:6"},
      {"S { a: }", "unexpected end of input, expected pattern @ 1:7"},
      {"S { ref }", "unexpected end of input, expected identifier @ 1:8"},
      {"S { 0 }", "expected identifier @ 1:4"},
      {"mut 5", "expected identifier @ 1:4"},
      {"ref mut self", "expected identifier, found keyword `self` @ 1:8"},
      {"x @", "unexpected end of input, expected pattern @ ?"},
      {"0..=", "unexpected end of input, expected range end @ ?"},
      {"1... =>", "expected range end @ 1:5"},
      {"..=", "unexpected end of input, expected range end @ ?"},
      // A reference pattern takes no range unparenthesised (`&0..=5` is ambiguous).
      {"&0..=5", "unexpected token @ 1:2"},
      {"A || B", "unexpected token @ 1:2"},
      {"| | A", "expected pattern @ 1:2"},
      {"x y", "unexpected token @ 1:2"},
  };
  expect_errors(cases, parse_pat);
}

// Closure and function parameters read no top-level alternatives: the `|` is left.
TEST(ParsePat, NoTopAlternatives) {
  // Drives the stream by hand because the tokens left behind are what is tested; reading a whole
  // source would report them as an error, as for `x y` above. The stream takes a pointer to a
  // nesting counter, which starts at zero.
  syntax_testing::Source source = lex_source("A | B");
  int depth = 0;
  ParseStream input(source.tokens, Span::call_site(), &depth);
  Result<NodePtr> pat = parse_pat_no_top_alt(input);
  ASSERT_TRUE(pat.ok());
  EXPECT_EQ(sexpr(**pat), "(PatIdent (Name A))");
  // The bar must be the next unread token. In a closure such as `|A| B` it closes the parameter
  // list, so a pattern that consumed it would swallow the body.
  EXPECT_TRUE(input.peek_punct(punct::Or));
  // Inside parentheses alternatives are back.
  EXPECT_EQ(parse_error("(A | B)", parse_pat_no_top_alt),
            "parsed: (PatParen (PatOr (PatIdent (Name A)) | "
            "(PatIdent (Name B))))");
}

// Each recursion of the pattern grammar counts against the nesting budget.
TEST(ParsePat, DeepNestingIsAnError) {
  const size_t kDeep = 100000;
  // These sources contain no brackets, so to the lexer they are a flat run of tokens. Only the
  // recursion of the pattern parser, once for each `&` or `@`, makes them deep.
  const std::string flat[] = {
      repeat("&", kDeep) + "x",
      repeat("&mut ", kDeep) + "x",
      repeat("x @ ", kDeep) + "_",
  };
  for (const std::string& source : flat) expect_too_deep(source, parse_pat);
  // The lexer refuses groups nested beyond its own limit; below that limit the parser's budget
  // is what stops the reading.
  const size_t kGroups = kMaxParseDepth + 8;
  // Real groups, nested just past the parser's budget. The last entry opens two groups in each
  // repetition, `(` and `[`, so its count is halved to reach about the same group depth; the `&`
  // between them adds recursion of its own.
  const std::string nested[] = {
      repeat("(", kGroups) + "x" + repeat(")", kGroups),
      repeat("[", kGroups) + "x" + repeat("]", kGroups),
      repeat("S(", kGroups) + "x" + repeat(")", kGroups),
      repeat("S { a: ", kGroups) + "x" + repeat(" }", kGroups),
      repeat("(x, &[", kGroups / 2) + "x" + repeat("])", kGroups / 2),
  };
  for (const std::string& source : nested) expect_too_deep(source, parse_pat);
  const std::string deep_groups[] = {
      repeat("(", kDeep) + "x" + repeat(")", kDeep),
      repeat("[", kDeep) + "x" + repeat("]", kDeep),
      repeat("S(", kDeep) + "x" + repeat(")", kDeep),
  };
  // At this depth either stage may be the one to refuse, so the check accepts an error from the
  // lexer or from the parser.
  for (const std::string& source : deep_groups) expect_too_deep_to_lex_or_parse(source, parse_pat);
}

}  // namespace
}  // namespace lk
