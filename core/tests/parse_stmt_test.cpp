// Blocks and statements: where a statement ends (block-like expressions, macros, `;`), `let` with
// `else`, items in blocks, invisible fragments, errors with positions, and round trips of dense
// code.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::describe_error;
using syntax_testing::expect_errors;
using syntax_testing::expect_texts;
using syntax_testing::invisible_group;
using syntax_testing::kind_tree;
using syntax_testing::lex_source;
using syntax_testing::parse_and_show;
using syntax_testing::parse_error;
using syntax_testing::parse_source;
using syntax_testing::Parsed;
using syntax_testing::repeat;
using syntax_testing::Source;

// The statements of a block, one a word: `StmtExpr[ExprIf]` names the statement and its first
// node, a trailing `;` shows that the statement holds one.
std::string statements(const Node& block) {
  std::string out;
  // Relies on a block having only nodes as children, since each one is dereferenced unchecked.
  // Inner attributes such as `#![allow(x)]` are children too and show up as
  // `Attribute[AttributeBody]`.
  for (const Child& c : block.children) {
    if (!out.empty()) out += ' ';
    const Node& stmt = *c.node();
    out += kind_name(stmt.kind);
    for (const Child& part : stmt.children) {
      // Outer attributes are stepped over, so `#[cfg(x)] m!();` is shown as `StmtMacro[Macro];`.
      // The loop ends at the first other node; for `let x: u8` that is the pattern, and the type
      // is not shown.
      if (part.node() && part.node()->kind != NodeKind::Attribute) {
        out += '[';
        out += kind_name(part.node()->kind);
        out += ']';
        break;
      }
    }
    // Only the last child can be the closing `;`, and the emptiness test must come before
    // `back()`. A lone `;` has no node to name and gives `StmtEmpty;`.
    if (!stmt.children.empty() && stmt.children.back().is_token() &&
        stmt.children.back().token().is_punct(';')) {
      out += ';';
    }
  }
  return out;
}

std::string block_statements(std::string_view source) {
  // Reads the source as a block and prints it through `statements`, which gives the tables one
  // compact text to compare.
  return parse_and_show(source, parse_block, statements);
}

// A block-like expression at the start of a statement ends it without a `;`, so a token that could
// be a binary operator begins a new statement. In `{ if a {} - 1 }` the `-` is therefore a
// negation, and `*`, `&`, `(`, `[` and `|` likewise start a dereference, a reference, a
// parenthesis, an array and a closure. A `;` right after the block still belongs to the same
// statement and makes no `StmtEmpty`.
TEST(ParseStmt, BlockLikeExpressionsEndTheStatement) {
  const Case cases[] = {
      {"{ if a {} - 1 }", "StmtExpr[ExprIf] StmtExpr[ExprUnary]"},
      {"{ { a } * b }", "StmtExpr[ExprBlock] StmtExpr[ExprUnary]"},
      {"{ match a {} - 1 }", "StmtExpr[ExprMatch] StmtExpr[ExprUnary]"},
      {"{ { a } & b }", "StmtExpr[ExprBlock] StmtExpr[ExprReference]"},
      {"{ if a {} (b) }", "StmtExpr[ExprIf] StmtExpr[ExprParen]"},
      {"{ loop {} [1] }", "StmtExpr[ExprLoop] StmtExpr[ExprArray]"},
      {"{ unsafe {} |x| x }", "StmtExpr[ExprUnsafe] StmtExpr[ExprClosure]"},
      {"{ 'a: for x in y {} while a {} const {} x }",
       "StmtExpr[ExprForLoop] StmtExpr[ExprWhile] StmtExpr[ExprConst] StmtExpr[ExprPath]"},
      // `.` and `?` continue a block-like expression; then it is an operand like any other.
      {"{ match a {}.len() }", "StmtExpr[ExprMethodCall]"},
      {"{ { 1 }.to_string(); }", "StmtExpr[ExprMethodCall];"},
      {"{ match a {}.len() + 1 }", "StmtExpr[ExprBinary]"},
      {"{ unsafe { a }?; }", "StmtExpr[ExprTry];"},
      {"{ if a {}; }", "StmtExpr[ExprIf];"},
      // Only the first operand of a statement stands at its start.
      {"{ x = match a {} - 1; }", "StmtExpr[ExprAssign];"},
      {"{ -{ 1 } - 1; }", "StmtExpr[ExprBinary];"},
      {"{ *{ a } = 1; }", "StmtExpr[ExprAssign];"},
      // `async` blocks are no block-like expressions: they need their `;`.
      {"{ async {}; async move {} }", "StmtExpr[ExprAsync]; StmtExpr[ExprAsync]"},
  };
  expect_texts(cases, block_statements);
}

// The delimiter decides: `m!{}` ends its statement, so `- 1` after it is a new one, while `m!(a) -
// 1` is a subtraction. A following `.` or `?` turns even the braced form into an operand. A macro
// with nothing after it stays a `StmtMacro` with or without `;`, and the `!=` in `a != b` must not
// be taken for a macro call.
TEST(ParseStmt, MacroStatements) {
  const Case cases[] = {
      {"{ m!{} - 1 }", "StmtMacro[Macro] StmtExpr[ExprUnary]"},
      {"{ m!(a) - 1 }", "StmtExpr[ExprBinary]"},
      {"{ m![a]; m!(b) }", "StmtMacro[Macro]; StmtMacro[Macro]"},
      {"{ m!{}; a::b!{} c }", "StmtMacro[Macro]; StmtMacro[Macro] StmtExpr[ExprPath]"},
      {"{ m!{}.f(); }", "StmtExpr[ExprMethodCall];"},
      {"{ m!{}? }", "StmtExpr[ExprTry]"},
      {"{ m!(a).b = 1; }", "StmtExpr[ExprAssign];"},
      {"{ #[cfg(x)] m!(); }", "StmtMacro[Macro];"},
      {"{ macro_rules! m { () => {} } m!() }", "StmtItem[ItemMacro] StmtMacro[Macro]"},
      {"{ a != b }", "StmtExpr[ExprBinary]"},
      {"{ try!(a); }", "StmtMacro[Macro];"},
  };
  expect_texts(cases, block_statements);
}

// Several words begin both items and expressions, so what follows them has to be looked at: `const
// X` against `const {`, `unsafe fn` against `unsafe {`, `union U` against `union.f()`. The `;` of
// an item such as `struct S;` is part of the item node, which is why no `;` is shown after
// `StmtItem`.
TEST(ParseStmt, LocalsItemsAttributesAndEmptyStatements) {
  const Case cases[] = {
      {"{ let x; let y: u8; let (a, b): (u8, u8) = f(); x }",
       "StmtLocal[PatIdent]; StmtLocal[PatIdent]; StmtLocal[PatTuple]; StmtExpr[ExprPath]"},
      {"{ let A | B = x; }", "StmtLocal[PatOr];"},
      {"{ let Some(x) = y else { return }; }", "StmtLocal[PatTupleStruct];"},
      {"{ let x = (if a { b } else { c }) else { return }; }", "StmtLocal[PatIdent];"},
      {"{ ; ; a; }", "StmtEmpty; StmtEmpty; StmtExpr[ExprPath];"},
      {"{ #![allow(x)] #[cfg(a)] f(); a }",
       "Attribute[AttributeBody] StmtExpr[ExprCall]; StmtExpr[ExprPath]"},
      {"{ fn f() {} struct S; f() }", "StmtItem[ItemFn] StmtItem[ItemStruct] StmtExpr[ExprCall]"},
      {"{ #[derive(Debug)] struct S; impl S {} use a::b; }",
       "StmtItem[ItemStruct] StmtItem[ItemImpl] StmtItem[ItemUse]"},
      {"{ const X: u8 = 1; const { X } }", "StmtItem[ItemConst] StmtExpr[ExprConst]"},
      {"{ unsafe fn f() {} unsafe { f() } }", "StmtItem[ItemFn] StmtExpr[ExprUnsafe]"},
      {"{ union U { a: u8 } union.f() }", "StmtItem[ItemUnion] StmtExpr[ExprMethodCall]"},
      {"{ 'a: loop {} x }", "StmtExpr[ExprLoop] StmtExpr[ExprPath]"},
  };
  expect_texts(cases, block_statements);
  // Statement attributes go to the expression's first operand, as rustc attaches them.
  Parsed parsed = parse_source("{ #[a] x + y; }", parse_block);
  EXPECT_EQ(parsed.result,
            "(Block (StmtExpr (ExprBinary (ExprPath (Attribute # (AttributeBody (Path "
            "(PathSegment a)))) (Path (PathSegment x))) (BinaryOperator +) (ExprPath (Path "
            "(PathSegment y)))) ;))");
  // By contrast, an attribute on a `let` stays with the `StmtLocal` itself, as its first child.
  Result<NodePtr> local = parse_all(lex_source("{ #[a] let x = 1; }").tokens, parse_block);
  ASSERT_TRUE(local.ok());
  EXPECT_EQ(kind_tree(**local),
            "(Block (StmtLocal (Attribute (AttributeBody (Path (PathSegment)))) (PatIdent (Name)) "
            "(ExprLit (Literal))))");
}

// A comma is optional after an arm whose body is block-like, and a braced macro counts as such a
// body. The first source has four arms and only one comma, after `B => 1`.
TEST(ParseStmt, MatchArms) {
  Parsed parsed = parse_source("match x { A => {} B => 1, C => m! {} D => () }", parse_expr);
  ASSERT_TRUE(parsed.ok) << parsed.result;
  EXPECT_TRUE(parsed.round_trip);
  // Parsed a second time because the arms are counted on the tree, while `parse_source` above
  // hands back printed text and flags.
  Result<NodePtr> expr =
      parse_all(lex_source("match x { A => {} B => 1, C => m! {} D => () }").tokens, parse_expr);
  ASSERT_TRUE(expr.ok());
  EXPECT_EQ((*expr)->find(NodeKind::MatchArms)->find_all(NodeKind::Arm).size(), 4u);
  // A block-like body ends the arm: `-1` begins the next one.
  expr = parse_all(lex_source("match x { _ => {} -1 => 2 }").tokens, parse_expr);
  ASSERT_TRUE(expr.ok());
  // Had the body been continued as the subtraction `{} - 1`, the following `=> 2` would have had
  // no pattern before it and the parse would have failed.
  EXPECT_EQ((*expr)->find(NodeKind::MatchArms)->find_all(NodeKind::Arm).size(), 2u);
}

// A `$s:stmt` or `$e:expr` fragment handed over in an invisible group.
TEST(ParseStmt, InvisibleFragments) {
  auto group = invisible_group;
  // Tokens written after the group, as they would stand behind `$s` or `$e` in a macro body.
  auto tail = [](std::string_view text) { return lex_source(text).tokens; };
  // `content` is what stands between the braces of the block, and `expected` is the output of
  // `statements` for it.
  struct FragmentCase {
    TokenVec content;
    const char* expected;
  };
  lk::Vec<FragmentCase> cases;
  // A `let` fragment takes the place of a whole statement: the `Invisible` node is itself the
  // child of the block, with the `StmtLocal` inside.
  cases.push_back({TokenVec{group("let x = 1")}, "Invisible[StmtLocal]"});
  {
    TokenVec v{group("let x = 1")};
    // The `;` is outside the group and does not join the `let` within it, so it is read as an
    // empty statement of its own.
    extend(v, tail("; x"));
    cases.push_back({v, "Invisible[StmtLocal] StmtEmpty; StmtExpr[ExprPath]"});
  }
  {
    // The group acts as a single operand: `.f()` applies to all of `a + b`, giving a method call.
    // Without the group, `a + b.f()` would be a binary expression.
    TokenVec v{group("a + b")};
    extend(v, tail(".f(); c"));
    cases.push_back({v, "StmtExpr[ExprMethodCall]; StmtExpr[ExprPath]"});
  }
  {
    // A block inside a group still ends its statement, so the `let` may follow without a `;`.
    TokenVec v{group("{ a }")};
    extend(v, tail("let y = 2;"));
    cases.push_back({v, "StmtExpr[ExprGroup] StmtLocal[PatIdent];"});
  }
  {
    // An item fragment nests the other way round from a `let`: the `StmtItem` is outside and the
    // `Invisible` node within it.
    TokenVec v{group("struct S;")};
    extend(v, tail("x"));
    cases.push_back({v, "StmtItem[Invisible] StmtExpr[ExprPath]"});
  }
  for (const FragmentCase& c : cases) {
    // The braces are built as a token because the content holds an invisible group, which cannot
    // be lexed from text.
    TokenTree braces = TokenTree::group(Delimiter::Brace, c.content, Span::call_site());
    Result<NodePtr> block = parse_all(TokenVec{braces}, parse_block);
    ASSERT_TRUE(block.ok()) << block.error().text() << " for " << c.expected;
    EXPECT_EQ(statements(**block), c.expected);
    // The rebuilt tokens must include the invisible group at its old place, not merely the tokens
    // inside it.
    EXPECT_EQ(to_tokens(**block), TokenVec{braces});
  }
  TokenTree braces = TokenTree::group(Delimiter::Brace, TokenVec{group("=> x")}, Span::call_site());
  Result<NodePtr> bad = parse_all(TokenVec{braces}, parse_block);
  ASSERT_FALSE(bad.ok());
  // Whether a fragment is an operand is decided from its first tokens, so what follows them is
  // read as the expression it began.
  EXPECT_EQ(bad.error().text(), "expected expression");
}

// Positions count lines from 1 and columns from 0, and input that ends too early is reported at
// the closing brace, as with column 6 for `{ 1 + }`.
TEST(ParseStmt, Errors) {
  // In `{ { a } == b }` the inner block has already ended its statement, and `==` cannot begin
  // another. The `let...else` entries refuse a value that ends in `}` or is a bare `&&`; an `if`
  // in parentheses is accepted in the table of locals above. A `let` is no ordinary expression
  // either, so it fails both as an initializer and inside parentheses.
  const Case cases[] = {
      {"{ 1 + }", "unexpected end of input, expected expression @ 1:6"},
      {"{ let = 1; }", "expected pattern @ 1:6"},
      {"{ let x = 1 }", "unexpected end of input, expected `;` @ 1:12"},
      {"{ let x: = 1; }", "expected type @ 1:9"},
      {"{ a b }", "expected `;` @ 1:4"},
      {"{ a; b c; }", "expected `;` @ 1:7"},
      {"{ m!(a) b }", "expected `;` @ 1:8"},
      {"{ async {} a }", "expected `;` @ 1:11"},
      {"{ if x { } else }", "unexpected end of input, expected `if` or block @ 1:16"},
      {"{ match x { a => } }", "unexpected end of input, expected expression @ 1:17"},
      {"{ x. }", "unexpected end of input, expected identifier @ 1:5"},
      {"{ S { a: } }", "unexpected end of input, expected expression @ 1:9"},
      {"{ a < b < c; }", "comparison operators cannot be chained @ 1:8"},
      {"{ let x = if a { b } else { c } else { return }; }",
       "right curly brace `}` before `else` in a `let...else` statement not allowed @ 1:30"},
      {"{ let x = S { a } else { return }; }",
       "right curly brace `}` before `else` in a `let...else` statement not allowed @ 1:16"},
      {"{ let x = a && b else { return }; }",
       "a `&&` expression cannot be directly assigned in `let...else` @ 1:12"},
      {"{ let x = 1 else x; }", "expected `{` @ 1:17"},
      {"{ #[a] }", "unexpected end of input, expected expression @ 1:7"},
      {"{ { a } == b }", "expected expression @ 1:8"},
      {"{ let x = let y = 1; }", "expected expression @ 1:10"},
      {"{ (let x = 1); }", "expected expression @ 1:3"},
  };
  expect_errors(cases, parse_block);
  // A block has to start with its brace, so the very first token is the error here.
  EXPECT_EQ(parse_error("x", parse_block), "expected `{` @ 1:0");
}

// Dense code through the whole grammar: what is read prints back token for token.
TEST(ParseStmt, RoundTripsDenseFunctions) {
  // The raw strings end at the first `)"`, so that pair of characters must not occur inside a
  // source. The first function puts `async move { .. }.await;` after an `unsafe` block without a
  // `;`, and the second strings together a labelled block, a `loop` and a `match`, so statement
  // ends are tested among dense neighbours.
  const char* const sources[] = {
      R"(fn f<'a, T: Clone>(x: &'a mut [T], n: usize) -> Option<&'a T> {
           let mut i = 0usize;
           'outer: while i < n && x.len() > i {
               for (j, y) in x.iter().enumerate().skip(i) {
                   if j % 2 == 0 { continue 'outer; }
                   else if let Some(z) = y.clone().into() { break 'outer; }
                   i += j << 1 | 1 & !0 ^ 3;
               }
               i = match i { 0 | 1 => 2, n @ 2..=9 if n > 3 => { n * 2 } _ => return None };
           }
           let v: Vec<_> = (0..n).map(|k| k as u8).filter(move |&k| k != 0).collect::<Vec<u8>>();
           let [a, b, .., c] = [1, 2, 3, 4] else { unreachable!() };
           let s = S { a, b: b + 1, ..Default::default() };
           (s.0.1, v[a as usize], &raw const c, &&mut *x, -(-a)?, !b).0;
           unsafe { *x.as_mut_ptr() = x[0].clone(); }
           async move { foo().await? }.await;
           x.get(n - 1)
       })",
      R"(fn g() -> impl Fn(u8) -> u8 {
           #[allow(unused)] let c = const { 1 + 2 };
           let r = ..; let r = ..=5; let r = 3..; let r = a..b;
           (a, b) = (b, a); [x, _, ..] = arr; S { a, .. } = s; _ = f();
           let f = for<'b> |x: &'b u8| -> u8 { *x };
           m!(a, b); m! { c } m![d]; let t = (1,); let u = ();
           if let Some(x) = y { x } else { 0 };
           'l: { break 'l 1; }
           loop { break; }
           match () { () if true => {} #[cfg(x)] () => (), }
           <Vec<u8> as IntoIterator>::into_iter(Vec::new()).count() as u64 >= 3;
           return |x| x + 1
       })",
  };
  // Printing back shows no token was lost; the statement lists show none was misplaced.
  const char* const bodies[] = {
      "StmtLocal[PatIdent]; StmtExpr[ExprWhile] StmtLocal[PatIdent]; StmtLocal[PatSlice]; "
      "StmtLocal[PatIdent]; StmtExpr[ExprField]; StmtExpr[ExprUnsafe] StmtExpr[ExprAwait]; "
      "StmtExpr[ExprMethodCall]",
      "StmtLocal[PatIdent]; StmtLocal[PatIdent]; StmtLocal[PatIdent]; StmtLocal[PatIdent]; "
      "StmtLocal[PatIdent]; StmtExpr[ExprAssign]; StmtExpr[ExprAssign]; StmtExpr[ExprAssign]; "
      "StmtExpr[ExprAssign]; StmtLocal[PatIdent]; StmtMacro[Macro]; StmtMacro[Macro] "
      "StmtMacro[Macro]; StmtLocal[PatIdent]; StmtLocal[PatIdent]; StmtExpr[ExprIf]; "
      "StmtExpr[ExprBlock] StmtExpr[ExprLoop] StmtExpr[ExprMatch] StmtExpr[ExprBinary]; "
      "StmtExpr[ExprReturn]",
  };
  // `sources` and `bodies` run in parallel and only the size of `sources` bounds the loop, so a
  // new source needs its statement list at the same index.
  for (size_t i = 0; i < std::size(sources); ++i) {
    Source lexed = lex_source(sources[i]);
    // Checked before parsing, so that a lexer failure is reported as such and not as a parse
    // error.
    ASSERT_EQ(lexed.lex_error, "");
    Result<NodePtr> file = parse_file(lexed.tokens);
    ASSERT_TRUE(file.ok()) << describe_error(lexed.map, file.error());
    EXPECT_TRUE(to_tokens(**file) == lexed.tokens) << sources[i];
    // Each source is a single function, read as a whole file; its item must be found before its
    // body can be listed.
    const Node* fn = (*file)->find(NodeKind::ItemFn);
    ASSERT_NE(fn, nullptr);
    // Only the statements directly in the body are listed: the whole `'outer: while` loop, with
    // all it contains, is the one entry `StmtExpr[ExprWhile]`.
    EXPECT_EQ(statements(*fn->find(NodeKind::Block)), bodies[i]);
  }
}

}  // namespace
}  // namespace lk
