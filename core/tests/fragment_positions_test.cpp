// Fragments of `macro_rules!` in the positions their category can stand in, as rustc hands them to
// an attribute macro: a `$l:lifetime` as an invisible group holding `'` and the name, a
// `$l:literal` after `-`, a `$b:block` after `const`, attributes before a `$e:expr` or `$s:stmt`
// statement. Each source is read as a whole file and printed back token for token.
#include <gtest/gtest.h>

#include <string>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::kind_tree;
using syntax_testing::lex_source;
using syntax_testing::lex_with_fragments;
using syntax_testing::Source;
using syntax_testing::substitute_fragments;

struct Row {
  const char* source;
  lk::Vec<std::string> fragments;
  // Node kinds that must be in the tree (as kind_tree writes them), such as "(Lifetime)".
  const char* holds;
};

std::string read_file(const Source& source) {
  Result<NodePtr> file = parse_file(source.tokens);
  if (!file) return "error: " + syntax_testing::describe_error(source.map, file.error());
  if (!(to_tokens(**file) == source.tokens)) return "does not print back";
  return kind_tree(**file);
}

void expect_rows(const lk::Vec<Row>& rows) {
  for (const Row& row : rows) {
    const Source source = lex_with_fragments(row.source, row.fragments);
    ASSERT_TRUE(source.lex_error.empty()) << row.source;
    const std::string tree = read_file(source);
    EXPECT_NE(tree.find(row.holds), std::string::npos) << row.source << "\n  " << tree;
  }
}

TEST(FragmentPositions, LifetimeInEveryPosition) {
  // `(Lifetime)` alone in kind_tree is a lifetime of the fragment group: `'` and the name are
  // tokens, so both forms print the same kinds; every row also round-trips.
  const lk::Vec<Row> rows = {
      {"impl<$0> S<$0> {}", {"'a"}, "(Generics (LifetimeParam (Lifetime)))"},
      {"fn f<$0>(x: &$0 u8) {}", {"'a"}, "(TypeReference (Lifetime) (TypePath"},
      {"impl S { fn f(&$0 self) {} fn g(&$0 mut self) {} }", {"'a"}, "(Receiver (Lifetime))"},
      {"type T = L<$0>;", {"'a"}, "(GenericArgs (GenericArgLifetime (Lifetime)))"},
      {"type T = L<$0, u8>;",
       {"'a"},
       "(GenericArgs (GenericArgLifetime (Lifetime)) (GenericArgType"},
      {"fn f<'b, $0>() where $0: 'b {}", {"'a"}, "(PredicateLifetime (Lifetime) (Lifetime))"},
      {"fn f() { $0: loop { break $0; } }",
       {"'a"},
       "(ExprLoop (Label (Lifetime)) (Block (StmtExpr (ExprBreak (Lifetime))))"},
      {"fn f() { $0: while x { continue $0; } }", {"'a"}, "(ExprContinue (Lifetime))"},
      {"fn f() { let x = $0: { 1 }; }", {"'a"}, "(ExprBlock (Label (Lifetime)) (Block"},
      {"type F = for<$0> fn(&$0 u8);",
       {"'a"},
       "(TypeBareFn (BoundLifetimes (LifetimeParam (Lifetime)))"},
      {"fn f<T>() where for<$0> T: Tr<$0> {}", {"'a"}, "(PredicateType (BoundLifetimes"},
      {"fn f<'b: $0, $0>() {}", {"'a"}, "(LifetimeParam (Lifetime) (Lifetime))"},
      {"fn f<T: $0, $0>() {}", {"'a"}, "(TypeParam (Name) (Bounds (Lifetime)))"},
      {"type T = Box<dyn Tr + $0>;",
       {"'a"},
       "(Bounds (TraitBound (Path (PathSegment))) (Lifetime))"},
      {"fn f<$0>() -> impl Tr + use<$0> {}", {"'a"}, "(PreciseCapture (Lifetime))"},
      {"fn f() { let c = for<$0> |x: &$0 u8| -> u8 { 1 }; }",
       {"'a"},
       "(ExprClosure (BoundLifetimes"},
  };
  expect_rows(rows);
}

TEST(FragmentPositions, LifetimeHandedOnThroughASecondMacro) {
  // `⟦⟦'a⟧⟧`: a fragment one macro passed to another as `$l:lifetime` again.
  Source source = lex_source("fn f<$0>(x: &$0 u8) {}");
  const TokenVec once = substitute_fragments(lex_source("$0").tokens, {lex_source("'a").tokens});
  source.tokens = substitute_fragments(source.tokens, {once});
  EXPECT_EQ(read_file(source),
            "(SourceFile (ItemFn (Visibility) (Signature (Name) (Generics (LifetimeParam (Lifetime "
            "(Lifetime)))) (FnArgs (FnArg (PatIdent (Name)) (TypeReference (Lifetime (Lifetime)) "
            "(TypePath (Path (PathSegment))))))) (Block)))");
}

TEST(FragmentPositions, LiteralsBlocksAndAttributedStatements) {
  const lk::Vec<Row> rows = {
      // `-$l` in a pattern, as a range end and as a const argument.
      {"fn f() { match 3 { -$0 => {} _ => {} } }",
       {"1"},
       "(PatLit (Literal (Invisible (Literal))))"},
      {"fn f() { match 3 { -$0..=$0 => {} _ => {} } }",
       {"1"},
       "(PatRange (RangeEnd (Literal (Invisible"},
      {"type T = N<-$0>;", {"1"}, "(GenericArgConst (ExprUnary (ExprGroup (ExprLit (Literal)))))"},
      {"type T = N<$0>;", {"1"}, "(GenericArgConst (ExprGroup (ExprLit (Literal))))"},
      // `const $b` with `$b:block`, as a statement and as an operand.
      {"fn f() { const $0; let x = const $0; }", {"{ 4 }"}, "(ExprConst (Invisible (Block"},
      // Attributes before an expression fragment: a statement, the tail, an operand.
      {"fn f() -> i32 { #[allow(x)] $0; #[allow(x)] $0 }",
       {"1 + 2"},
       "(StmtExpr (AttributedGroup (Attribute (AttributeBody (Path (PathSegment)) "
       "(AttributeTokens))) (ExprGroup (ExprBinary"},
      {"fn f() { #[allow(x)] $0 + 1; }", {"x"}, "(ExprBinary (AttributedGroup (Attribute"},
      // ... and before a statement fragment that is no expression.
      {"fn f() { #[allow(x)] $0; }",
       {"let z = 5"},
       "(AttributedGroup (Attribute (AttributeBody (Path (PathSegment)) (AttributeTokens))) "
       "(Invisible (StmtLocal"},
      {"fn f() { #[allow(x)] $0 }",
       {"if a {} else {}"},
       "(AttributedGroup (Attribute (AttributeBody (Path (PathSegment)) (AttributeTokens))) "
       "(ExprGroup (ExprIf"},
  };
  expect_rows(rows);
}

TEST(FragmentPositions, GuardsAndLateForms) {
  const lk::Vec<Row> rows = {
      // `if let` guards and their `&&` chains.
      {"fn f() { match v { Some(r) if let Ok(v) = r => v, _ => 0 }; }",
       {},
       "(Arm (PatTupleStruct (Path (PathSegment)) (PatElems (PatIdent (Name)))) (ExprLet"},
      {"fn f() { match v { Some(r) if let Ok(v) = r && v > 1 => v, _ => 0 }; }",
       {},
       "(Arm (PatTupleStruct (Path (PathSegment)) (PatElems (PatIdent (Name)))) (ExprBinary "
       "(ExprLet"},
      // A qualified path as the self type of an impl.
      {"impl <T::A as Tr>::B {}",
       {},
       "(ItemImpl (TypePath (QSelf (TypePath (Path (PathSegment) (PathSegment))) (Path "
       "(PathSegment))) (Path (PathSegment))) (ImplItems))"},
      {"impl<T> <T::A as Tr>::B {}",
       {},
       "(ItemImpl (Generics (TypeParam (Name))) (TypePath (QSelf"},
      // Unstable forms that an attribute macro still receives before `#[cfg]` removes them.
      {"pub unsafe auto trait Send {}", {}, "(ItemTrait (Visibility) (Name) (TraitItems))"},
      {"auto trait A {} fn auto() {}", {}, "(ItemTrait (Visibility) (Name) (TraitItems)) (ItemFn"},
      {"#[cfg(x)] fn f() -> Option<u8> { let r: Option<u8> = try { 1 }; r }",
       {},
       "(ExprTryBlock (Block (StmtExpr (ExprLit (Literal)))))"},
      {"#[cfg(x)] fn f() { try { x? }.ok(); }", {}, "(ExprMethodCall (ExprTryBlock (Block"},
      {"#[cfg(x)] fn f() { let box x = b; match b { box Some(_) | box None => {} } }",
       {},
       "(PatBox (PatTupleStruct"},
  };
  expect_rows(rows);
  const lk::Vec<Row> more = {
      // Keywords of later editions as the identifiers of 2015 where the keyword cannot stand.
      {"fn async() {} fn f() { let async = 1; async::f(); }",
       {},
       "(ItemFn (Visibility) (Signature (Name) (FnArgs)) (Block)) (ItemFn"},
      {"fn f() { let a = async { 1 }; let b = async move || 1; let c = async |x| x; }",
       {},
       "(ExprAsync (Block"},
      {"fn f() { let b = async move || 1; }", {}, "(ExprClosure (ClosureParams) (ExprLit"},
      {"fn f(await: u8) { let await = 1; x.await; }", {}, "(StmtExpr (ExprAwait (ExprPath"},
      {"type T = dyn::a::B; fn dyn() {}",
       {},
       "(ItemType (Visibility) (Name) (TypePath (Path (PathSegment) (PathSegment) "
       "(PathSegment))))"},
      {"type T = Box<dyn Tr + Send>;", {}, "(TypeTraitObject (Bounds (TraitBound"},
  };
  expect_rows(more);
  // `try` stays an identifier everywhere else (`try!` of edition 2015).
  const Source call = lex_source("fn f() { try!(x); let try = 1; }");
  EXPECT_EQ(read_file(call).find("ExprTryBlock"), std::string::npos);
}

}  // namespace
}  // namespace lk
