// Expressions: precedence and associativity shown by full parenthesisation, node shapes, the
// struct-literal restriction, errors with their positions, and absurd nesting.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"
#include "testing/parenthesize.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::expect_errors;
using syntax_testing::expect_nested_invisible_groups_too_deep;
using syntax_testing::expect_shapes;
using syntax_testing::expect_too_deep;
using syntax_testing::expect_too_deep_to_lex_or_parse;
using syntax_testing::lex_source;
using syntax_testing::parse_and_show;
using syntax_testing::parse_error;
using syntax_testing::parse_source;
using syntax_testing::repeat;
using syntax_testing::Source;

// Tokens as text with one space between trees and none inside delimiters; a joint punct is glued
// only to a punct after it. Both the parenthesised tree and the expected text go through it, so
// neither spans nor the spacing of a punct before a group matter.
void append_shape(const TokenVec& tokens, std::string& out) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (i > 0) {
      const TokenTree& before = tokens[i - 1];
      // The space is left out only when the previous tree is a joint punct and this one is a punct
      // too, so the two `<` of `a << b` stay together and print as `<<`. A joint punct before a
      // group or a word still gets its space: `*(b)` and `* (b)` both print as `* (b)`.
      if (!(before.is_punct() && before.spacing() == Spacing::Joint && t.is_punct())) out += ' ';
    }
    if (t.is_group()) {
      // Both tables are indexed by the numeric value of the delimiter, so their order has to
      // follow the enumerators of Delimiter. A reordered or added enumerator would print the wrong
      // bracket or read past the end. The last pair makes invisible groups visible in the text,
      // which InvisibleGroupsAreAtoms relies on.
      static constexpr const char* kOpen[] = {"(", "{", "[", "⟦"};
      static constexpr const char* kClose[] = {")", "}", "]", "⟧"};
      const auto d = static_cast<int>(t.delimiter());
      out += kOpen[d];
      // The nested call starts again at index 0, which is why no space appears just inside an
      // opening delimiter, however the source was spaced.
      append_shape(t.stream(), out);
      out += kClose[d];
    } else if (t.is_punct()) {
      out += t.punct_char();
    } else {
      // The prefix is put back for raw tokens, so that `r#type` and `type` do not compare equal.
      out += t.is_raw() ? "r#" + std::string(t.text()) : std::string(t.text());
    }
  }
}

std::string shape(const TokenVec& tokens) {
  std::string out;
  append_shape(tokens, out);
  return out;
}

// `source` read as one expression and printed fully parenthesised, or its error.
std::string parenthesized(std::string_view source) {
  // parenthesize() gives tokens rather than text, so the tree takes the same way through shape()
  // as the expected string does in lexed_shape().
  return parse_and_show(source, parse_expr,
                        [](const Node& expr) { return shape(parenthesize(expr)); });
}

// The expected text has to lex on its own. The check does not stop the test, so a typo in an
// expected string is reported with that string, and then usually a second time as a mismatch in
// the caller.
std::string lexed_shape(std::string_view text) {
  Source lexed = lex_source(text);
  EXPECT_EQ(lexed.lex_error, "") << text;
  return shape(lexed.tokens);
}

// Expected strings are lexed, not compared as written, so `(a+(b*c))` would serve as well as `(a +
// (b * c))`. What counts is where the parentheses stand. A mismatch does not end the loop, and the
// source is printed with it to identify the case.
void expect_parenthesized(const lk::Vec<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(parenthesized(c.source), lexed_shape(c.expected)) << c.source;
  }
}

// Several cases come in mirrored pairs, so that plain left-to-right reading cannot pass by chance:
// `a & b ^ c | d` groups from the left and `a | b ^ c & d` from the right, and both put `&`
// tighter than `^` and `^` tighter than `|`. Unlike in C, comparisons bind looser than the bit
// operators, hence `(a == (b & c))`. Assignments group to the right. In the last case the doubled
// parentheses are right: one pair is from the source and is kept as a node, the other is added
// around the sum inside it.
TEST(ParseExpr, BinaryPrecedenceAndAssociativity) {
  expect_parenthesized({
      {"a + b * c", "(a + (b * c))"},
      {"a * b + c", "((a * b) + c)"},
      {"a - b - c", "((a - b) - c)"},
      {"a / b * c % d", "(((a / b) * c) % d)"},
      {"a << b + c", "(a << (b + c))"},
      {"a >> b << c", "((a >> b) << c)"},
      {"a & b ^ c | d", "(((a & b) ^ c) | d)"},
      {"a | b ^ c & d", "(a | (b ^ (c & d)))"},
      {"a == b & c", "(a == (b & c))"},
      {"a | b != c", "((a | b) != c)"},
      {"a <= b + 1", "(a <= (b + 1))"},
      {"a && b || c", "((a && b) || c)"},
      {"a || b && c", "(a || (b && c))"},
      {"a && b && c", "((a && b) && c)"},
      {"a < b && c >= d || e", "(((a < b) && (c >= d)) || e)"},
      {"a = b = c", "(a = (b = c))"},
      {"a += b * c", "(a += (b * c))"},
      {"a <<= b >>= c", "(a <<= (b >>= c))"},
      {"a = b || c", "(a = (b || c))"},
      {"a.b = *c", "((a.b) = (*c))"},
      {"_ = a", "(_ = a)"},
      {"(a, _) = b", "((a, _) = b)"},
      {"(a + b) * c", "(((a + b)) * c)"},
  });
}

// A range binds looser than `||` but tighter than `=`, and either end may be missing, so `x = ..`
// is an assignment of a whole range. A cast sits between the prefix operators and `*`: `-a as u8`
// casts the negated value, while `a * b as u8` casts just `b`. After the cast's type the
// expression goes on, as in `a as usize > b`.
TEST(ParseExpr, RangesAndCasts) {
  expect_parenthesized({
      {"a..b + 1", "(a..(b + 1))"},
      {"a + b..c * d", "((a + b)..(c * d))"},
      {"a..b || c", "(a..(b || c))"},
      {"a == b..c", "((a == b)..c)"},
      {"a = b..c", "(a = (b..c))"},
      {"..", "(..)"},
      {"a..", "(a..)"},
      {"..b", "(..b)"},
      {"..=b", "(..=b)"},
      {"a..=b", "(a..=b)"},
      {"x = ..", "(x = (..))"},
      {"(.., a)", "((..), a)"},
      {"a as u8 + b", "((a as u8) + b)"},
      {"a as u8 as u16", "((a as u8) as u16)"},
      {"a * b as u8", "(a * (b as u8))"},
      {"-a as u8", "((-a) as u8)"},
      {"&a as *const u8", "((&a) as *const u8)"},
      {"a as usize > b", "((a as usize) > b)"},
      {"a.len() as u32 - 1", "(((a.len()) as u32) - 1)"},
  });
}

// Postfix forms are applied first, from left to right, and prefix operators last. `-a.b.c()[d]?`
// therefore builds `a.b`, `.c()`, `[d]` and `?` in that order and negates the result. `&&a` is two
// references, just like `& &a`, and `&raw` with no `const` or `mut` after it is a reference to
// something called `raw`. An attribute on a call argument goes to the leftmost operand, so
// `#[cfg(a)] x + 1` has it inside the sum.
TEST(ParseExpr, PrefixAndPostfix) {
  expect_parenthesized({
      {"!a.b()", "(!(a.b()))"},
      {"-x?", "(-(x?))"},
      {"*a.b", "(*(a.b))"},
      {"-a.b.c()[d]?", "(-((((a.b).c())[d])?))"},
      {"!!a", "(!(!a))"},
      {"&&a", "(&(&a))"},
      {"& &a", "(&(&a))"},
      {"&mut *a", "(&mut (*a))"},
      {"&&mut a", "(&(&mut a))"},
      {"&raw const a.b", "(&raw const (a.b))"},
      {"&raw mut a", "(&raw mut a)"},
      {"&raw", "(&raw)"},
      {"f(a)(b)", "((f(a))(b))"},
      {"a[b][c]", "((a[b])[c])"},
      {"a.0.1", "(a.0.1)"},
      {"a.0.b", "((a.0).b)"},
      {"x.await?", "((x.await)?)"},
      {"a.f::<u8>(b + c)", "(a.f::<u8>((b + c)))"},
      {"Vec::<u8>::new()", "(Vec::<u8>::new())"},
      {"<T as Tr>::f(x)", "(<T as Tr>::f(x))"},
      {"m!(a + b).c", "(m!(a + b).c)"},
      {"f(#[cfg(a)] x + 1, #[b] y)", "(f((#[cfg(a)] x + 1), #[b] y))"},
      {"[#[a] -x, y.z]", "[(#[a] -x), (y.z)]"},
  });
}

// A closure body, like the operand of `return` and `break`, reaches as far right as it can, even
// over an assignment: `|| a = b` is a closure that assigns. Where nothing follows, the jump stands
// alone as an operand, as in `a || return`. Blocks, loops and `continue` get no parentheses of
// their own, but a block can be an operand: `{ a } * b` is a product here, because the source is
// read as an expression and not as a statement.
TEST(ParseExpr, ClosuresJumpsAndBlocks) {
  expect_parenthesized({
      {"|x| x + 1", "(|x| (x + 1))"},
      {"|| a = b", "(|| (a = b))"},
      {"move |a, b: u8| a..b", "(move |a, b: u8| (a..b))"},
      {"async move |x| x.await", "(async move |x| (x.await))"},
      {"for<'a> |x: &'a u8| -> u8 { *x }", "(for<'a> |x: &'a u8| -> u8 { (*x) })"},
      {"a || |x| x", "(a || (|x| x))"},
      {"a + |x| x * 2", "(a + (|x| (x * 2)))"},
      {"return a + b", "(return (a + b))"},
      {"return", "(return)"},
      {"a || return", "(a || (return))"},
      {"a = break", "(a = (break))"},
      {"break 'l a", "(break 'l a)"},
      {"break 'l", "(break 'l)"},
      {"break a || b", "(break (a || b))"},
      {"continue 'l", "continue 'l"},
      {"a + { b }", "(a + { b })"},
      {"{ a } * b", "({ a } * b)"},
      {"a + if c { d } else { e * f }", "(a + if c { d } else { (e * f) })"},
      {"'a: loop { break 'a 1 }", "'a: loop { (break 'a 1) }"},
      {"'b: { 1 }", "'b: { 1 }"},
      {"unsafe { a + b }", "unsafe { (a + b) }"},
      {"async move { a.await }", "async move { (a.await) }"},
      {"const { 1 + 2 }", "const { (1 + 2) }"},
  });
}

// The restriction must also hold for the last operand of a condition, and in the iterated
// expression `0.. {}`, where the braces are the loop body and not the end of the range. Bodies
// lift it again, so `S { x }` inside `if a { ... }` is a literal. A condition nested in a field
// value sets it anew: in `S { a: if b == C {} else {} }` the outer braces belong to a literal,
// those after `C` to the `if`.
TEST(ParseExpr, StructLiteralsAndTheirRestriction) {
  expect_parenthesized({
      {"S { a, ..b }", "S { a, ..b }"},
      {"S { a: b + c, ..d.e }", "S { a: (b + c), ..(d.e) }"},
      {"S { 0: x, 1: y }", "S { 0: x, 1: y }"},
      {"S { #[cfg(x)] a, }", "S { #[cfg(x)] a, }"},
      {"a::S::<T> { ..Default::default() }", "a::S::<T> { ..(Default::default()) }"},
      {"<S as Tr>::A { a }", "<S as Tr>::A { a }"},
      {"S { .. }", "S { .. }"},
      // `S {` ends a condition; inside a group the restriction lifts.
      {"if x == S {}", "if (x == S) {}"},
      {"if x == (S {}) {}", "if (x == (S {})) {}"},
      {"while f(S { a }) {}", "while (f(S { a })) {}"},
      {"match a[S { b }] {}", "match (a[S { b }]) {}"},
      {"for x in a..b {}", "for x in (a..b) {}"},
      {"for x in 0.. {}", "for x in (0..) {}"},
      {"if a { S { x } } else { S { y } }", "if a { S { x } } else { S { y } }"},
      {"if |x| x == y {}", "if (|x| (x == y)) {}"},
      {"S { a: if b == C {} else {} }", "S { a: if (b == C) {} else {} }"},
  });
}

// The value of a `let` condition stops before `&&` but takes in `==`: `a && let Some(x) = b == c`
// tests `a` and then matches against `b == c`. Match arms whose body ends in braces, a braced
// macro call included, need no comma after them.
TEST(ParseExpr, ConditionsLetAndMatch) {
  expect_parenthesized({
      {"if let Some(x) = a {}", "if (let Some(x) = a) {}"},
      {"if let Some(x) = a && b {}", "if ((let Some(x) = a) && b) {}"},
      {"if a && let Some(x) = b == c {}", "if (a && (let Some(x) = (b == c))) {}"},
      {"while let A | B = f() {}", "while (let A | B = (f())) {}"},
      {"if a {} else if b {} else {}", "if a {} else if b {} else {}"},
      {"match x { A | B if c => d + 1, _ => {} }", "match x { A | B if c => (d + 1), _ => {} }"},
      {"match x { | A => {} B => m! {} C => () }", "match x { | A => {} B => m! {} C => () }"},
      {"match x { #[cfg(a)] A => b, }", "match x { #[cfg(a)] A => b, }"},
      // A block-like arm body ends there: `- 1` begins the next arm's pattern.
      {"match x { _ => {} -1 => 2 }", "match x { _ => {} -1 => 2 }"},
      {"match x { _ => {}.len() }", "match x { _ => ({}.len()) }"},
  });
}

// The node kinds are what other passes walk: check the shapes that carry a decision.
TEST(ParseExpr, Shapes) {
  // An attribute belongs to the tightest expression that follows it: in `#[a] x.f() + y` it sits
  // in the method call and not in the sum, while in `#[a] -x` it sits in the unary node. The comma
  // alone separates the tuple `(a,)` from the parenthesised `(a)`. `-1` is a negation of the
  // literal 1, and the `0.1` of `a.0.1` stays one token in a single field access.
  const lk::Vec<Case> cases = {
      {"#[a] x.f() + y",
       "(ExprBinary (ExprMethodCall (Attribute # (AttributeBody (Path (PathSegment a)))) "
       "(ExprPath (Path (PathSegment x))) . f (CallArgs)) (BinaryOperator +) "
       "(ExprPath (Path (PathSegment y))))"},
      {"#[a] -x",
       "(ExprUnary (Attribute # (AttributeBody (Path (PathSegment a)))) - "
       "(ExprPath (Path (PathSegment x))))"},
      {"(a,)", "(ExprTuple (ExprElems (ExprPath (Path (PathSegment a))) ,))"},
      {"()", "(ExprTuple (ExprElems))"},
      {"(a)", "(ExprParen (ExprElems (ExprPath (Path (PathSegment a)))))"},
      {"[0; 3]", "(ExprRepeat (ExprElems (ExprLit (Literal 0)) ; (ExprLit (Literal 3))))"},
      {"a.0.1", "(ExprField (ExprPath (Path (PathSegment a))) . 0.1)"},
      {"a += 1", "(ExprAssign (ExprPath (Path (PathSegment a))) += (ExprLit (Literal 1)))"},
      {"a..=b",
       "(ExprRange (ExprPath (Path (PathSegment a))) ..= "
       "(ExprPath (Path (PathSegment b))))"},
      {"S { 0: x, ..b }",
       "(ExprStruct (Path (PathSegment S)) (StructFields (FieldValue 0 : (ExprPath (Path "
       "(PathSegment x)))) , (StructRest .. (ExprPath (Path (PathSegment b))))))"},
      {"|| a", "(ExprClosure (ClosureParams ||) (ExprPath (Path (PathSegment a))))"},
      {"'a: loop {}", "(ExprLoop (Label (Lifetime 'a) :) loop (Block))"},
      {"break 'a", "(ExprBreak break (Lifetime 'a))"},
      {"_", "(ExprInfer _)"},
      {"-1", "(ExprUnary - (ExprLit (Literal 1)))"},
      {"&raw const x", "(ExprRawAddr & raw const (ExprPath (Path (PathSegment x))))"},
      {"m![1]", "(ExprMacro (Macro (Path (PathSegment m)) ! (MacroTokens [1])))"},
  };
  expect_shapes(cases, parse_expr);
}

// Invisible groups from `macro_rules!` are atoms, whatever they hold.
TEST(ParseExpr, InvisibleGroupsAreAtoms) {
  Source lexed = lex_source("a + b");
  ASSERT_EQ(lexed.lex_error, "");
  // Without the group around `a + b`, the same tokens followed by `* c` would read as `a + (b *
  // c)`. The group has to keep the sum together as the left operand of the product.
  TokenTree group = TokenTree::group(Delimiter::None, lexed.tokens, Span::call_site());
  Source tail = lex_source("* c");
  TokenVec tokens{group};
  extend(tokens, tail.tokens);
  Result<NodePtr> expr = parse_all(tokens, parse_expr);
  ASSERT_TRUE(expr.ok()) << expr.error().text();
  EXPECT_EQ(shape(parenthesize(**expr)), "(⟦(a + b)⟧ * c)");
  // Printing must give back the invisible group itself and not just what it holds; otherwise the
  // printed tokens would change meaning when read again.
  EXPECT_EQ(to_tokens(**expr), tokens);

  // `a` alone would be an expression, but the `=>` after it is left over, so the group as a whole
  // is no atom. The error is about the missing expression, not about the leftover token.
  TokenTree not_expr = syntax_testing::invisible_group("a =>");
  Result<NodePtr> bad = parse_all(TokenVec{not_expr}, parse_expr);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "expected expression");
}

// Positions are line and column, lines counted from 1 and columns from 0: in `a < b < c` the
// second `<` is at 1:6. When the input ends inside a group, the error points at the closing
// delimiter, as at the `}` of `S { a: }` at 1:7. When the whole source ends there is no token left
// to point at, and the position is `?`.
TEST(ParseExpr, Errors) {
  const Case cases[] = {
      {"a < b < c", "comparison operators cannot be chained @ 1:6"},
      {"a == b != c", "comparison operators cannot be chained @ 1:7"},
      {"a < b + c > d", "comparison operators cannot be chained @ 1:10"},
      {"a..b..c", "range operators cannot be chained @ 1:4"},
      {"a..=", "unexpected end of input, expected expression @ ?"},
      {"a..b = c", "unexpected token @ 1:5"},
      {"a...b", "unexpected token @ 1:1"},
      {"x.", "unexpected end of input, expected identifier @ ?"},
      {"x.fn", "expected identifier, found keyword `fn` @ 1:2"},
      {"x.0u8", "expected identifier @ 1:2"},
      {"x.f::<u8>", "unexpected end of input, expected `(` @ ?"},
      {"f(a b)", "expected `,` @ 1:4"},
      {"[a, b c]", "expected `,` @ 1:6"},
      {"[a; b c]", "unexpected token @ 1:6"},
      {"x[a b]", "unexpected token @ 1:4"},
      {"S { a: }", "unexpected end of input, expected expression @ 1:7"},
      {"S { a b }", "expected `,` @ 1:6"},
      {"S { ..a, }", "unexpected token @ 1:7"},
      {"S { 0 }", "unexpected end of input, expected `:` @ 1:6"},
      {"S { 0.1: x }", "expected identifier @ 1:4"},
      {"if x { } else", "unexpected end of input, expected `if` or block @ ?"},
      {"if x", "unexpected end of input, expected `{` @ ?"},
      {"match x { a => }", "unexpected end of input, expected expression @ 1:15"},
      {"match x { a => b c => d }", "expected `,` @ 1:17"},
      {"match x { a }", "unexpected end of input, expected `=>` @ 1:12"},
      {"for x y {}", "expected `in` @ 1:6"},
      {"'a: x", "expected `loop`, `while`, `for` or block after the label @ 1:4"},
      {"|x| -> u8 x", "expected `{` @ 1:10"},
      {"|x x", "expected `|` @ 1:3"},
      {"unsafe x", "expected `{` @ 1:7"},
      {"let x = 1", "expected expression @ 1:0"},
      {"1 +", "unexpected end of input, expected expression @ ?"},
      {"a b", "unexpected token @ 1:2"},
      {"fn", "expected expression @ 1:0"},
  };
  expect_errors(cases, parse_expr);
  // After `as`, `<` opens the type's generic arguments (rustc rejects this too); `>` compares.
  EXPECT_FALSE(parse_source("a as usize < b", parse_expr).ok);
  // `<<` begins with the same `<`, so a shift straight after a cast is refused as well. Just the
  // failure is checked, not its message.
  EXPECT_FALSE(parse_source("a as u8 << 2", parse_expr).ok);
  // An unclosed group never reaches the parser: the lexer refuses it.
  EXPECT_EQ(parse_error("foo(", parse_expr),
            "does not lex: this file contains an unclosed delimiter @ 1:3");
}

// Every level of expression nesting counts against the parse budget: absurd input ends in an
// error, never in a stack overflow (the suite also runs under AddressSanitizer).
TEST(ParseExpr, DeepNestingIsAnError) {
  const size_t kDeep = 100000;
  // Almost no delimiters are involved, so the lexer's nesting limit does not help here. The `if a
  // {} else ` chain closes each group before the next one opens, and its depth comes from the
  // `else` branches alone. In the last source the depth lies in the type of the cast.
  const std::string flat[] = {
      repeat("-", kDeep) + "x",
      repeat("!", kDeep) + "x",
      repeat("*", kDeep) + "x",
      repeat("& ", kDeep) + "x",
      repeat("&&", kDeep) + "x",
      repeat("&mut ", kDeep) + "x",
      repeat("|x| ", kDeep) + "x",
      repeat("move || ", kDeep) + "x",
      repeat("x = ", kDeep) + "x",
      repeat("return ", kDeep) + "x",
      repeat("break ", kDeep) + "x",
      repeat(".. ", kDeep) + "x",
      repeat("a = -", kDeep) + "x",
      repeat("if a {} else ", kDeep) + "{}",
      repeat("x as ", 1) + repeat("&", kDeep) + "u8",
  };
  for (const std::string& source : flat) expect_too_deep(source, parse_expr);
  // Chains are read in loops, but nest in the tree all the same: long ones are fine, absurd ones
  // are too deep for the walks over the tree.
  EXPECT_TRUE(parse_source(repeat("a + ", 1000) + "a", parse_expr).ok);
  // One `.f()?` adds two nodes, the call and the `?`, so 500 repeats nest as deep as the 1000 sums
  // above.
  EXPECT_TRUE(parse_source("a" + repeat(".f()?", 500), parse_expr).ok);
  EXPECT_TRUE(
      parse_source(repeat("(", 100) + repeat("a || ", 100) + "a" + repeat(")", 100), parse_expr)
          .ok);
  // In the last source neither number is absurd by itself, but they multiply: each of the 200
  // groups is the leftmost operand of a chain of 100 `||`, which makes 200 * 100 = 20000 nested
  // operators.
  for (const std::string& source :
       {repeat("a + ", kDeep) + "a", "a" + repeat(".f()?", kDeep), "a" + repeat(" as u8", kDeep),
        repeat("(", 200) + "a" + repeat(repeat(" || a", 100) + ")", 200)}) {
    expect_too_deep(source, parse_expr);
  }

  // Groups: the lexer refuses nesting beyond its own limit; below it the parser's budget stops.
  const size_t kGroups = kMaxParseDepth + 8;
  // Each repeat leaves exactly one delimiter open, so the group depth equals the count in all of
  // these sources. The `{ x }` in the `if` source is closed again before the `else` group opens.
  const std::string nested[] = {
      repeat("(", kGroups) + "x" + repeat(")", kGroups),
      repeat("[", kGroups) + "x" + repeat("]", kGroups),
      repeat("{", kGroups) + "x" + repeat("}", kGroups),
      repeat("a[", kGroups) + "x" + repeat("]", kGroups),
      repeat("f(", kGroups) + "x" + repeat(")", kGroups),
      repeat("S { a: ", kGroups) + "x" + repeat(" }", kGroups),
      repeat("|x| {", kGroups) + "x" + repeat("}", kGroups),
      repeat("if a { x } else { ", kGroups) + "x" + repeat("}", kGroups),
      repeat("match x { _ => ", kGroups) + "x" + repeat("}", kGroups),
      repeat("{ let x = ", kGroups) + "x" + repeat("; }", kGroups),
  };
  for (const std::string& source : nested) expect_too_deep(source, parse_expr);
  const std::string deep_groups[] = {
      repeat("(", kDeep) + "x" + repeat(")", kDeep),
      repeat("{", kDeep) + "x" + repeat("}", kDeep),
      repeat("a[", kDeep) + "x" + repeat("]", kDeep),
  };
  for (const std::string& source : deep_groups) expect_too_deep_to_lex_or_parse(source, parse_expr);
  // Past the lexer: invisible groups built by hand inside each other.
  expect_nested_invisible_groups_too_deep("x", kGroups, parse_expr);
}

}  // namespace
}  // namespace lk
