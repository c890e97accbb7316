// Attributes, visibilities and macro invocations: their node shapes, the round trip of their
// tokens, the invisible groups of `$vis` and `$m:meta`, and their errors with positions.
#include <gtest/gtest.h>

#include <string>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::expect_errors;
using syntax_testing::expect_fragment_shapes;
using syntax_testing::expect_shapes;
using syntax_testing::FragmentCase;
using syntax_testing::lex_source;
using syntax_testing::lex_with_fragments;
using syntax_testing::parse_error;
using syntax_testing::parse_source;
using syntax_testing::Parsed;
using syntax_testing::Source;

// Every attribute at the cursor, outer and inner, in one node.
Result<NodePtr> parse_attributes(ParseStream& input) {
  // The SourceFile node serves only as a container here: the test helpers take a parser that
  // returns one node, and two lists of attributes need a common parent to be dumped as one tree.
  NodePtr all = make_node(NodeKind::SourceFile);
  // Inner attributes have to be read first. With none at the cursor this yields an empty list and
  // consumes nothing, so `#[a]` is still there for the outer loop.
  LK_TRY(lk::Vec<NodePtr> inner, parse_inner_attributes(input));
  LK_TRY(lk::Vec<NodePtr> outer, parse_outer_attributes(input));
  // Children are added in the order they were read, inner before outer, because a node prints its
  // children in sequence and the round trip compares that with the source.
  for (NodePtr& attribute : inner) all->add(std::move(attribute));
  for (NodePtr& attribute : outer) all->add(std::move(attribute));
  return all;
}

// In the expected strings a parenthesised name is a node and everything else in it is a bare
// token. Arguments stay one delimited group under AttributeTokens, while the path before them is
// split into segments.
TEST(ParseAttr, Forms) {
  expect_shapes(
      {
          {"#[inline]", "(Attribute # (AttributeBody (Path (PathSegment inline))))"},
          {"#![no_std]", "(Attribute #! (AttributeBody (Path (PathSegment no_std))))"},
          {"#[derive(Debug, Clone)]",
           "(Attribute # (AttributeBody (Path (PathSegment derive)) (AttributeTokens (Debug , "
           "Clone))))"},
          {"#[a[b c]]",
           "(Attribute # (AttributeBody (Path (PathSegment a)) (AttributeTokens [b c])))"},
          {"#[a{b}]", "(Attribute # (AttributeBody (Path (PathSegment a)) (AttributeTokens {b})))"},
          {"#[::serde::rename(x)]",
           "(Attribute # (AttributeBody (Path :: (PathSegment serde) :: (PathSegment rename)) "
           "(AttributeTokens (x))))"},
          // Raw identifiers and keywords are path segments too.
          {"#[r#pin]", "(Attribute # (AttributeBody (Path (PathSegment r#pin))))"},
          {"#[crate::x]",
           "(Attribute # (AttributeBody (Path (PathSegment crate) :: (PathSegment x))))"},
          {"#[unsafe(no_mangle)]",
           "(Attribute # (AttributeBody (Path (PathSegment unsafe)) (AttributeTokens "
           "(no_mangle))))"},
          // The arguments stay raw, whatever they hold.
          {"#[cfg_attr(all(), path = \"a.rs\", ::x!)]",
           "(Attribute # (AttributeBody (Path (PathSegment cfg_attr)) (AttributeTokens (all () , "
           "path = \"a.rs\" , :: x !))))"},
      },
      parse_attribute);
}

// After `=` the value is parsed as an expression, unlike the raw arguments of the delimited form.
// So `-1` becomes an ExprUnary over the literal `1`, and `concat!(…)` becomes an ExprMacro whose
// own arguments stay raw.
TEST(ParseAttr, NameValue) {
  expect_shapes(
      {
          {"#[doc = \"text\"]",
           "(Attribute # (AttributeBody (Path (PathSegment doc)) = (ExprLit (Literal \"text\"))))"},
          {"#[path = r\"a/b.rs\"]",
           "(Attribute # (AttributeBody (Path (PathSegment path)) = (ExprLit (Literal "
           "r\"a/b.rs\"))))"},
          {"#[x = -1]",
           "(Attribute # (AttributeBody (Path (PathSegment x)) = (ExprUnary - (ExprLit (Literal "
           "1)))))"},
          {"#[doc = concat!(\"a\", \"b\")]",
           "(Attribute # (AttributeBody (Path (PathSegment doc)) = (ExprMacro (Macro (Path "
           "(PathSegment concat)) ! (MacroTokens (\"a\" , \"b\"))))))"},
      },
      parse_attribute);
}

TEST(ParseAttr, DocCommentsArriveAsAttributes) {
  // The literal holds the comment's text without its markers but with its spaces, as in `" block
  // "`. The inner doc comment dumps as `# !`, with a gap that a written `#![no_std]` does not
  // show.
  Parsed parsed = parse_source("//! inner\n/// outer\n/** block */", parse_attributes);
  EXPECT_EQ(parsed.result,
            "(SourceFile (Attribute # ! (AttributeBody (Path (PathSegment doc)) = (ExprLit "
            "(Literal \" inner\")))) (Attribute # (AttributeBody (Path (PathSegment doc)) = "
            "(ExprLit (Literal \" outer\")))) (Attribute # (AttributeBody (Path (PathSegment doc)) "
            "= (ExprLit (Literal \" block \")))))");
  EXPECT_TRUE(parsed.round_trip);
}

TEST(ParseAttr, InnerAttributesComeFirst) {
  // An inner attribute after an outer one is not read as one: the outer loop stops before it.
  Parsed parsed = parse_source("#[a] #![b]", parse_attributes);
  // Columns count from 0: `#[a]` fills 0 to 3, the space is 4, and the `#` left over stands at 5.
  // Both loops succeed, so the error is about the unread rest and not about a malformed attribute.
  EXPECT_EQ(parsed.result, "unexpected token @ 1:5");
}

// A `$lit` value gains an ExprGroup around its literal. A `$m:meta` puts Invisible and Meta
// between the AttributeBody and the Path, so a lookup of direct children that finds the path of a
// written attribute does not find this one.
TEST(ParseAttr, InvisibleGroups) {
  // `#[doc = $lit]` and `#[$m]` (`$m:meta`), as macro_rules! hands them over.
  const FragmentCase cases[] = {
      {"#[doc = $0]",
       {"\"x\""},
       "(Attribute # (AttributeBody (Path (PathSegment doc)) = (ExprGroup (ExprLit (Literal "
       "\"x\")))))"},
      {"#[$0]",
       {"serde(default)"},
       "(Attribute # (AttributeBody (Invisible (Meta (Path (PathSegment serde)) (AttributeTokens "
       "(default))))))"},
      {"#[$0]",
       {"a::b = 3"},
       "(Attribute # (AttributeBody (Invisible (Meta (Path (PathSegment a) :: (PathSegment b)) = "
       "(ExprLit (Literal 3))))))"},
  };
  expect_fragment_shapes(cases, parse_attribute);
}

// When input ends inside a group, the error points at the closing delimiter: in `#[a = ]` that is
// the `]` at column 6. A lone `#` has no enclosing group to point at, so its position is `?`.
TEST(ParseAttr, Errors) {
  const Case cases[] = {
      {"#[]", "unexpected end of input, expected identifier @ 1:2"},
      {"#[a = ]", "unexpected end of input, expected expression @ 1:6"},
      {"#[a b]", "unexpected token @ 1:4"},
      {"#[a::]", "unexpected end of input, expected identifier @ 1:5"},
      {"#[a<T>]", "unexpected token @ 1:3"},
      {"#[a(x) b]", "unexpected token @ 1:7"},
      {"#[a = 1 2]", "unexpected token @ 1:8"},
      {"#(a)", "expected `[` @ 1:1"},
      {" #!a", "expected `[` @ 1:3"},  // not at the start: no shebang line
      {"#", "unexpected end of input, expected `[` @ ?"},
  };
  expect_errors(cases, parse_attribute);
}

// Empty input is a success that gives an empty Visibility node, not an error or a null node. The
// node prints no tokens, so the round trip still holds.
TEST(ParseVisibility, Forms) {
  expect_shapes(
      {
          {"", "(Visibility)"},
          {"pub", "(Visibility pub)"},
          {"pub(crate)", "(Visibility pub (VisRestriction crate))"},
          {"pub(self)", "(Visibility pub (VisRestriction self))"},
          {"pub(super)", "(Visibility pub (VisRestriction super))"},
          {"pub(in a::b)",
           "(Visibility pub (VisRestriction in (Path (PathSegment a) :: (PathSegment b))))"},
          {"pub(in crate::a)",
           "(Visibility pub (VisRestriction in (Path (PathSegment crate) :: (PathSegment a))))"},
      },
      parse_visibility);
}

// `crate` or `self` as the first token in the parentheses is not enough to make a restriction,
// since `pub (crate::A)` starts the same way as `pub(crate)`. What follows it inside the group
// decides.
TEST(ParseVisibility, ParenthesesThatAreNoRestriction) {
  // `pub (A, B)` or `pub (crate::A)` in a tuple field: `pub`, then a type the visibility leaves.
  for (const char* source : {"pub (A, B)", "pub (crate::A)", "pub (self::A)", "pub ()"}) {
    Source lexed = lex_source(source);
    int depth = 0;
    // The stream is built by hand because these cases leave tokens unread on purpose, which the
    // helpers report as an error. The stream is given a pointer to `depth`, so the counter is
    // declared before it and starts at 0 for each source.
    ParseStream input(lexed.tokens, Span::call_site(), &depth);
    Result<NodePtr> visibility = parse_visibility(input);
    ASSERT_TRUE(visibility) << source;
    EXPECT_EQ(syntax_testing::sexpr(**visibility), "(Visibility pub)") << source;
    // The group must still be next at the cursor, for the type parser to read as a tuple or
    // parenthesised type.
    EXPECT_TRUE(input.peek_group(Delimiter::Parenthesis)) << source;
  }
}

// `in` cannot start a type, so once it is seen the parentheses must be a restriction and a bad
// path is an error instead of being left unread. The last check uses `rfind` from position 0,
// which tests for a prefix and leaves the rest of the lexer's message open.
TEST(ParseVisibility, Errors) {
  EXPECT_EQ(parse_error("pub(in)", parse_visibility),
            "unexpected end of input, expected identifier @ 1:6");
  EXPECT_EQ(parse_error("pub(in a b)", parse_visibility), "unexpected token @ 1:9");
  EXPECT_EQ(parse_error("pub(in fn)", parse_visibility),
            "expected identifier, found keyword `fn` @ 1:7");
  // `pub(crate` cannot reach the parser: the lexer refuses the unclosed group.
  EXPECT_EQ(parse_error("pub(crate", parse_visibility).rfind("does not lex: ", 0), 0u);
}

// An empty `$vis` gives an Invisible node around an empty Visibility, where empty source gives the
// bare Visibility. The wrapper keeps the group, which has to be printed again.
TEST(ParseVisibility, InvisibleGroups) {
  const FragmentCase cases[] = {
      {"$0", {""}, "(Invisible (Visibility))"},
      {"$0", {"pub"}, "(Invisible (Visibility pub))"},
      {"$0",
       {"pub(in self::a)"},
       "(Invisible (Visibility pub (VisRestriction in (Path (PathSegment self) :: (PathSegment "
       "a)))))"},
  };
  expect_fragment_shapes(cases, parse_visibility);
  // A group holding anything else (a `$t:ty`) is left where it is.
  Source lexed = lex_with_fragments("$0", {"u8"});
  int depth = 0;
  ParseStream input(lexed.tokens, Span::call_site(), &depth);
  Result<NodePtr> visibility = parse_visibility(input);
  ASSERT_TRUE(visibility);
  // The result is the same as for no visibility at all, without an Invisible wrapper, since the
  // group belongs to whatever is parsed next.
  EXPECT_EQ(syntax_testing::sexpr(**visibility), "(Visibility)");
  EXPECT_TRUE(input.peek_group(Delimiter::None));
}

// The body is a single delimited group kept raw under MacroTokens, with any of the three
// delimiters. The name in `macro_rules! m` is a bare token between the `!` and the body, not part
// of the Path.
TEST(ParseMacro, Forms) {
  expect_shapes(
      {
          {"m!()", "(Macro (Path (PathSegment m)) ! (MacroTokens ()))"},
          {"a::m![x, y]",
           "(Macro (Path (PathSegment a) :: (PathSegment m)) ! (MacroTokens [x , y]))"},
          {"::std::m!{ a b }",
           "(Macro (Path :: (PathSegment std) :: (PathSegment m)) ! (MacroTokens {a b}))"},
          {"self::m!(1)",
           "(Macro (Path (PathSegment self) :: (PathSegment m)) ! (MacroTokens (1)))"},
          // Only `macro_rules!` takes a name before its body.
          {"macro_rules! m { () => {} }",
           "(Macro (Path (PathSegment macro_rules)) ! m (MacroTokens {() => {}}))"},
      },
      parse_macro);
}

// `m! x ()` fails at the `x` in column 3, while `macro_rules! m` gets past its name and fails only
// for want of a body. There the input ends outside any group, hence the `?`.
TEST(ParseMacro, Errors) {
  EXPECT_EQ(parse_error("m!", parse_macro),
            "unexpected end of input, expected `(`, `[` or `{` @ ?");
  EXPECT_EQ(parse_error("m! x ()", parse_macro), "expected `(`, `[` or `{` @ 1:3");
  EXPECT_EQ(parse_error("m (x)", parse_macro), "expected `!` @ 1:2");
  EXPECT_EQ(parse_error("macro_rules! m", parse_macro),
            "unexpected end of input, expected `(`, `[` or `{` @ ?");
}

}  // namespace
}  // namespace lk
