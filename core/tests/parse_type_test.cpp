// Types, paths, generic arguments, generics, where clauses and bounds: every form read into its
// node shape and printed back token for token; errors with their positions; absurd nesting.
#include <gtest/gtest.h>

#include <string>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::expect_errors;
using syntax_testing::expect_nested_invisible_groups_too_deep;
using syntax_testing::expect_shapes;
using syntax_testing::expect_too_deep;
using syntax_testing::expect_too_deep_to_lex_or_parse;
using syntax_testing::invisible_group;
using syntax_testing::lex_source;
using syntax_testing::parse_error;
using syntax_testing::read_tokens;
using syntax_testing::repeat;
using syntax_testing::sexpr;

// Pins parse_type as the routine under test, so the tables below hold nothing but pairs: the Rust
// source first, then the s-expression its tree must print as.
void expect_types(const lk::Vec<Case>& cases) { expect_shapes(cases, parse_type); }

// These wrappers fix the PathStyle argument, because the helpers call a parser with the stream
// alone. The style decides whether `<` after a segment may open arguments: `Vec<u8>` is one type
// path, while an expression path stops before that `<`.
Result<NodePtr> parse_type_path(ParseStream& input) { return parse_path(input, PathStyle::Type); }
Result<NodePtr> parse_expr_path(ParseStream& input) { return parse_path(input, PathStyle::Expr); }
Result<NodePtr> parse_mod_path(ParseStream& input) { return parse_path(input, PathStyle::Mod); }
// parse_qualified_path fills a node that the caller supplies instead of returning one, so the
// ExprPath is made first and passed by reference. The QSelf and the Path after it then become its
// children.
Result<NodePtr> parse_qualified_expr_path(ParseStream& input) {
  NodePtr path = make_node(NodeKind::ExprPath);
  LK_CHECK(parse_qualified_path(input, PathStyle::Expr, *path));
  return path;
}

// The node, or "none" where the routine found nothing to read.
template <class F>
auto or_none(F parse) {
  // The lambda captures the routine by value, since it is called after or_none has returned. The
  // return type is spelled out because both branches hand back a plain NodePtr, which has to
  // become a Result.
  return [parse](ParseStream& input) -> Result<NodePtr> {
    LK_TRY(NodePtr node, parse(input));
    // A null node inside a successful result means that an optional construct is absent, which is
    // different from an error. The printer takes a reference to a node, so null is swapped for an
    // empty Verbatim, which prints as `(Verbatim)`; errors keep their own text.
    if (!node) return make_node(NodeKind::Verbatim);
    return node;
  };
}

// Separators are part of the tree: a leading `::` shows up as the first child of Path, and
// `Fn::(u8,)` keeps both its `::` and its trailing comma. For `<T as Tr>::A::B` the self type and
// the trait path both sit in QSelf, and the Path that follows starts with the `::` after `>`.
TEST(ParseType, Paths) {
  expect_types({
      {"u8", "(TypePath (Path (PathSegment u8)))"},
      {"r#type", "(TypePath (Path (PathSegment r#type)))"},
      {"::std::vec::Vec",
       "(TypePath (Path :: (PathSegment std) :: (PathSegment vec) :: (PathSegment Vec)))"},
      {"self::a", "(TypePath (Path (PathSegment self) :: (PathSegment a)))"},
      {"super::super::A",
       "(TypePath (Path (PathSegment super) :: (PathSegment super) :: (PathSegment A)))"},
      {"crate::A", "(TypePath (Path (PathSegment crate) :: (PathSegment A)))"},
      {"Self::Item", "(TypePath (Path (PathSegment Self) :: (PathSegment Item)))"},
      {"Vec<u8>",
       "(TypePath (Path (PathSegment Vec (GenericArgs < (GenericArgType (TypePath (Path "
       "(PathSegment u8)))) >))))"},
      // Type paths take `::<` too, and `Fn::(…)`.
      {"Vec::<u8>",
       "(TypePath (Path (PathSegment Vec (GenericArgs ::< (GenericArgType (TypePath (Path "
       "(PathSegment u8)))) >))))"},
      {"Option<T>::Item",
       "(TypePath (Path (PathSegment Option (GenericArgs < (GenericArgType (TypePath (Path "
       "(PathSegment T)))) >)) :: (PathSegment Item)))"},
      {"Fn(u8, &str) -> bool",
       "(TypePath (Path (PathSegment Fn (ParenthesizedArgs (TypePath (Path (PathSegment u8))) , "
       "(TypeReference & (TypePath (Path (PathSegment str))))) (ReturnType -> (TypePath (Path "
       "(PathSegment bool)))))))"},
      {"FnOnce()", "(TypePath (Path (PathSegment FnOnce (ParenthesizedArgs))))"},
      {"Fn::(u8,)",
       "(TypePath (Path (PathSegment Fn :: (ParenthesizedArgs (TypePath (Path (PathSegment u8))) "
       ",))))"},
      {"<T>::A",
       "(TypePath (QSelf < (TypePath (Path (PathSegment T))) >) (Path :: (PathSegment A)))"},
      {"<T as Tr>::A::B",
       "(TypePath (QSelf < (TypePath (Path (PathSegment T))) as (Path (PathSegment Tr)) >) "
       "(Path :: (PathSegment A) :: (PathSegment B)))"},
      {"<<T as A>::B as C<u8>>::D",
       "(TypePath (QSelf < (TypePath (QSelf < (TypePath (Path (PathSegment T))) as (Path "
       "(PathSegment A)) >) (Path :: (PathSegment B))) as (Path (PathSegment C (GenericArgs < "
       "(GenericArgType (TypePath (Path (PathSegment u8)))) >))) >) (Path :: (PathSegment D)))"},
      {"<[u8]>::X",
       "(TypePath (QSelf < (TypeSlice (TypePath (Path (PathSegment u8)))) >) (Path :: "
       "(PathSegment X)))"},
  });
}

// What follows the argument's name picks its node. `Item = u8` has a type on the right and becomes
// AssocType, `N = 3`, `M = { 1 }` and `K = -2` have constants and become AssocConst, and `Item:
// Clone + 'a` becomes Constraint. A name may carry arguments of its own before the `=` or `:`, as
// in `Item<'a> = &'a u8`.
TEST(ParseType, GenericArguments) {
  // Neighbouring punctuation within one node prints without a space, which is why `A<>` shows
  // `<>`, `A<T,>` ends in `,>` and a turbofish shows `::<`. Keep this spelling when adding cases.
  expect_types({
      {"A<>", "(TypePath (Path (PathSegment A (GenericArgs <>))))"},
      {"A<'a, '_, 'static>",
       "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgLifetime (Lifetime 'a)) , "
       "(GenericArgLifetime (Lifetime '_)) , (GenericArgLifetime (Lifetime 'static)) >))))"},
      {"A<T,>",
       "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgType (TypePath (Path "
       "(PathSegment T)))) ,>))))"},
      // Const arguments: a block, a literal, a negative literal, a boolean. A lone identifier is
      // a type until name resolution says otherwise.
      {"A<{ N + 1 }, 3, -1, true, N>",
       "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgConst (ExprBlock (Block (StmtExpr "
       "(ExprBinary (ExprPath (Path (PathSegment N))) (BinaryOperator +) (ExprLit (Literal "
       "1))))))) , (GenericArgConst (ExprLit (Literal 3))) , (GenericArgConst (ExprUnary - "
       "(ExprLit (Literal 1)))) , (GenericArgConst (ExprLit (Literal true))) , (GenericArgType "
       "(TypePath (Path (PathSegment N)))) >))))"},
      {"Tr<Item = u8>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (AssocType Item = (TypePath (Path "
       "(PathSegment u8)))) >))))"},
      {"Tr<Item<'a> = &'a u8>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (AssocType Item (GenericArgs < "
       "(GenericArgLifetime (Lifetime 'a)) >) = (TypeReference & (Lifetime 'a) (TypePath (Path "
       "(PathSegment u8))))) >))))"},
      {"Tr<N = 3, M = { 1 }, K = -2>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (AssocConst N = (ExprLit (Literal 3))) , "
       "(AssocConst M = (ExprBlock (Block (StmtExpr (ExprLit (Literal 1)))))) , (AssocConst K = "
       "(ExprUnary - (ExprLit (Literal 2)))) >))))"},
      {"Tr<Item: Clone + 'a, Iter<'b>: Send>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (Constraint Item : (Bounds (TraitBound "
       "(Path (PathSegment Clone))) + (Lifetime 'a))) , (Constraint Iter (GenericArgs < "
       "(GenericArgLifetime (Lifetime 'b)) >) : (Bounds (TraitBound (Path (PathSegment Send))))) "
       ">))))"},
      // A path argument followed by `::` is a type, not a binding.
      {"Tr<T::Item>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (GenericArgType (TypePath (Path "
       "(PathSegment T) :: (PathSegment Item)))) >))))"},
      // Each `>` is a punct of its own: `>>` closes two lists.
      {"A<B<C>>",
       "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgType (TypePath (Path "
       "(PathSegment B (GenericArgs < (GenericArgType (TypePath (Path (PathSegment C)))) >))))) "
       ">))))"},
      {"A<<T as B>::C>",
       "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgType (TypePath (QSelf < "
       "(TypePath (Path (PathSegment T))) as (Path (PathSegment B)) >) (Path :: (PathSegment "
       "C)))) >))))"},
      // `'a + Tr` is a (2015) trait object, not a lifetime argument.
      {"Box<'a + Tr>",
       "(TypePath (Path (PathSegment Box (GenericArgs < (GenericArgType (TypeTraitObject (Bounds "
       "(Lifetime 'a) + (TraitBound (Path (PathSegment Tr)))))) >))))"},
  });
}

// Reads from a stream directly, because the table helpers refuse input with tokens left over, and
// the leftover is the point here.
TEST(ParseType, GenericArgumentsLeaveTheCallerItsTokens) {
  // `let x: Vec<u8>= v;` — the `>` is joint with `=`, which stays for the statement.
  syntax_testing::Source source = lex_source("Vec<u8>= v");
  // The stream works on this counter through a pointer, so the variable has to outlive the stream,
  // and it starts at zero because nothing has been entered yet.
  int depth = 0;
  ParseStream input(source.tokens, Span::call_site(), &depth);
  Result<NodePtr> type = parse_type(input);
  ASSERT_TRUE(type.ok()) << type.error().text();
  // After `Vec<u8>` the next token must be the `=`. Were `>=` matched as a unit, the argument list
  // would find no `>` to close it. On failure the message shows the token actually found, or "end"
  // if none is left.
  EXPECT_TRUE(input.peek_punct(punct::Eq)) << (input.peek() ? to_string(*input.peek()) : "end");
  // `Fn() -> u8 + Send` in a bound: the return type takes no `+`.
  EXPECT_EQ(parse_error("Fn() -> u8 + Send", parse_bounds),
            "parsed: (Bounds (TraitBound (Path (PathSegment Fn (ParenthesizedArgs) (ReturnType -> "
            "(TypePath (Path (PathSegment u8))))))) + (TraitBound (Path (PathSegment Send))))");
}

// Modifiers are printed in source order: `&`, then the lifetime, then `mut`, then the target type.
// Prefixes nest to the right, so `*mut *const T` is a mutable pointer whose target is the const
// pointer to T.
TEST(ParseType, ReferencesPointersSlicesArrays) {
  // An array length is a full expression, not merely a literal. In `[[u8; N * 2]; { M }]` the
  // outer array has the inner array as its element and a block as its length, while the inner
  // length is the binary expression `N * 2`.
  expect_types({
      {"&'a mut u8", "(TypeReference & (Lifetime 'a) mut (TypePath (Path (PathSegment u8))))"},
      {"&&str", "(TypeReference & (TypeReference & (TypePath (Path (PathSegment str)))))"},
      {"&Vec<u8>",
       "(TypeReference & (TypePath (Path (PathSegment Vec (GenericArgs < (GenericArgType "
       "(TypePath (Path (PathSegment u8)))) >)))))"},
      {"*const u8", "(TypePtr * const (TypePath (Path (PathSegment u8))))"},
      {"*mut *const T", "(TypePtr * mut (TypePtr * const (TypePath (Path (PathSegment T)))))"},
      {"[u8]", "(TypeSlice (TypePath (Path (PathSegment u8))))"},
      {"[u8; 4]", "(TypeArray (TypePath (Path (PathSegment u8))) ; (ExprLit (Literal 4)))"},
      {"[[u8; N * 2]; { M }]",
       "(TypeArray (TypeArray (TypePath (Path (PathSegment u8))) ; (ExprBinary (ExprPath (Path "
       "(PathSegment N))) (BinaryOperator *) (ExprLit (Literal 2)))) ; (ExprBlock (Block "
       "(StmtExpr (ExprPath (Path (PathSegment M)))))))"},
      {"&[u8]", "(TypeReference & (TypeSlice (TypePath (Path (PathSegment u8)))))"},
  });
}

// The comma separates a tuple from mere grouping: `()` is an empty TypeTuple, `(u8,)` a tuple of
// one, and `(u8)` a TypeParen. The parentheses must survive as a node, because `&'a (dyn Tr + 'a)`
// is accepted while the unparenthesised `&dyn A + B` is refused as ambiguous.
TEST(ParseType, TuplesParensNeverInfer) {
  expect_types({
      {"()", "(TypeTuple)"},
      {"(u8,)", "(TypeTuple (TypePath (Path (PathSegment u8))) ,)"},
      {"(u8, T)",
       "(TypeTuple (TypePath (Path (PathSegment u8))) , (TypePath (Path (PathSegment T))))"},
      {"(u8, T,)",
       "(TypeTuple (TypePath (Path (PathSegment u8))) , (TypePath (Path (PathSegment T))) ,)"},
      {"(u8)", "(TypeParen (TypePath (Path (PathSegment u8))))"},
      {"(dyn Tr + Send)",
       "(TypeParen (TypeTraitObject dyn (Bounds (TraitBound (Path (PathSegment Tr))) + "
       "(TraitBound (Path (PathSegment Send))))))"},
      {"&'a (dyn Tr + 'a)",
       "(TypeReference & (Lifetime 'a) (TypeParen (TypeTraitObject dyn (Bounds (TraitBound (Path "
       "(PathSegment Tr))) + (Lifetime 'a)))))"},
      {"!", "(TypeNever !)"},
      {"_", "(TypeInfer _)"},
      {"Vec<_>",
       "(TypePath (Path (PathSegment Vec (GenericArgs < (GenericArgType (TypeInfer _)) >))))"},
  });
}

// A parameter has a name only where a `:` follows it, so `a: u8` gives a Name and a bare `u8` is
// just the type. An `_` in that place stays a plain token.
TEST(ParseType, FunctionPointers) {
  // The Abi node exists with or without the string: `extern fn` gives `(Abi extern)`. A named
  // variadic such as `args: ...` holds its name as a PatIdent, while a bare `...` stands alone in
  // the Variadic node. Attributes go inside the parameter they precede.
  expect_types({
      {"fn()", "(TypeBareFn fn (BareFnArgs))"},
      {"fn(u8) -> u8",
       "(TypeBareFn fn (BareFnArgs (BareFnArg (TypePath (Path (PathSegment u8))))) (ReturnType -> "
       "(TypePath (Path (PathSegment u8)))))"},
      {"unsafe extern \"C\" fn(a: u8, _: *const u8, ...)",
       "(TypeBareFn unsafe (Abi extern (Literal \"C\")) fn (BareFnArgs (BareFnArg (Name a) : "
       "(TypePath (Path "
       "(PathSegment u8)))) , (BareFnArg _ : (TypePtr * const (TypePath (Path (PathSegment u8))))) "
       ", (Variadic ...)))"},
      {"extern fn(#[attr] x: u8, args: ...)",
       "(TypeBareFn (Abi extern) fn (BareFnArgs (BareFnArg (Attribute # (AttributeBody (Path "
       "(PathSegment attr)))) (Name x) : (TypePath (Path (PathSegment u8)))) , (Variadic "
       "(PatIdent (Name args)) : ...)))"},
      {"for<'a> fn(&'a u8) -> &'a u8",
       "(TypeBareFn (BoundLifetimes for < (LifetimeParam (Lifetime 'a)) >) fn (BareFnArgs "
       "(BareFnArg (TypeReference & (Lifetime 'a) (TypePath (Path (PathSegment u8)))))) "
       "(ReturnType -> (TypeReference & (Lifetime 'a) (TypePath (Path (PathSegment u8))))))"},
      // A path parameter is no name: `a::B` is a type.
      {"fn(a::B)",
       "(TypeBareFn fn (BareFnArgs (BareFnArg (TypePath (Path (PathSegment a) :: (PathSegment "
       "B))))))"},
      // The return type of a fn pointer takes one bound only.
      {"fn() -> impl Tr",
       "(TypeBareFn fn (BareFnArgs) (ReturnType -> (TypeImplTrait impl (Bounds (TraitBound (Path "
       "(PathSegment Tr)))))))"},
  });
}

// A lone path stays a TypePath; a `+` after it makes the whole thing a TypeTraitObject even
// without `dyn`. A `for<'a>` binder does the same for a single bound, unless `fn` follows, in
// which case the binder goes into the TypeBareFn. Parentheses around a bound are kept as an outer
// TraitBound, hence the doubled node for `(Tr) + Send`.
TEST(ParseType, TraitObjectsImplMacros) {
  // A `!` after a path makes it a macro call. Its body is not parsed as a type: MacroTokens keeps
  // the raw tokens together with the delimiter used, so `(u8)`, `[x]` and `{}` print differently.
  expect_types({
      {"dyn Tr", "(TypeTraitObject dyn (Bounds (TraitBound (Path (PathSegment Tr)))))"},
      {"dyn Fn(u8) -> u8 + Send + 'static",
       "(TypeTraitObject dyn (Bounds (TraitBound (Path (PathSegment Fn (ParenthesizedArgs "
       "(TypePath (Path (PathSegment u8)))) (ReturnType -> (TypePath (Path (PathSegment "
       "u8))))))) + (TraitBound (Path (PathSegment Send))) + (Lifetime 'static)))"},
      {"dyn for<'a> Tr<'a>",
       "(TypeTraitObject dyn (Bounds (TraitBound (BoundLifetimes for < (LifetimeParam (Lifetime "
       "'a)) >) (Path (PathSegment Tr (GenericArgs < (GenericArgLifetime (Lifetime 'a)) >))))))"},
      {"dyn (Tr) + Send",
       "(TypeTraitObject dyn (Bounds (TraitBound (TraitBound (Path (PathSegment Tr)))) + "
       "(TraitBound (Path (PathSegment Send)))))"},
      {"impl Iterator<Item = u8> + '_",
       "(TypeImplTrait impl (Bounds (TraitBound (Path (PathSegment Iterator (GenericArgs < "
       "(AssocType Item = (TypePath (Path (PathSegment u8)))) >)))) + (Lifetime '_)))"},
      {"impl Tr + use<'a, T>",
       "(TypeImplTrait impl (Bounds (TraitBound (Path (PathSegment Tr))) + (PreciseCapture use < "
       "(Lifetime 'a) , T >)))"},
      {"&impl Tr",
       "(TypeReference & (TypeImplTrait impl (Bounds (TraitBound (Path (PathSegment Tr))))))"},
      {"&mut dyn Tr",
       "(TypeReference & mut (TypeTraitObject dyn (Bounds (TraitBound (Path (PathSegment "
       "Tr))))))"},
      // Trait objects without `dyn`, as editions before 2021 write them.
      {"Tr + Send",
       "(TypeTraitObject (Bounds (TraitBound (Path (PathSegment Tr))) + (TraitBound (Path "
       "(PathSegment Send)))))"},
      {"for<'a> Tr<'a>",
       "(TypeTraitObject (Bounds (TraitBound (BoundLifetimes for < (LifetimeParam (Lifetime 'a)) "
       ">) (Path (PathSegment Tr (GenericArgs < (GenericArgLifetime (Lifetime 'a)) >))))))"},
      {"(Tr) + Send",
       "(TypeTraitObject (Bounds (TraitBound (TraitBound (Path (PathSegment Tr)))) + (TraitBound "
       "(Path (PathSegment Send)))))"},
      {"m!(u8)", "(TypeMacro (Macro (Path (PathSegment m)) ! (MacroTokens (u8))))"},
      {"::a::m![x]",
       "(TypeMacro (Macro (Path :: (PathSegment a) :: (PathSegment m)) ! (MacroTokens [x])))"},
      {"Vec<m!{}>",
       "(TypePath (Path (PathSegment Vec (GenericArgs < (GenericArgType (TypeMacro (Macro (Path "
       "(PathSegment m)) ! (MacroTokens {})))) >))))"},
  });
}

// The same input can succeed or fail depending on the style, so the errors here also pin down
// where each style stops reading.
TEST(ParseType, PathStyles) {
  // Expression paths take arguments only after `::`; module paths take none and leave a `::`
  // that does not go on to a segment.
  expect_shapes({{"Vec::<u8>::new",
                  "(Path (PathSegment Vec (GenericArgs ::< (GenericArgType (TypePath (Path "
                  "(PathSegment u8)))) >)) :: (PathSegment new))"},
                 {"Self", "(Path (PathSegment Self))"}},
                parse_expr_path);
  // The path ends after `a`, and the `<` at column 1 is then refused as a leftover.
  EXPECT_EQ(parse_error("a<b", parse_expr_path), "unexpected token @ 1:1");
  EXPECT_EQ(parse_error("a::b<c>", parse_mod_path), "unexpected token @ 1:4");
  // The module path reads `a` and gives the `::` back, so the leftover begins at column 1, the
  // first colon. Had the `::` been consumed, the error would point at the `*` in column 3.
  EXPECT_EQ(parse_error("a::*", parse_mod_path), "unexpected token @ 1:1");
  // A type path commits to a segment once it has seen `::`, so here the `*` at column 3 is itself
  // the error. Compare the module path above, which backs off.
  EXPECT_EQ(parse_error("a::*", parse_type_path), "expected identifier @ 1:3");
  // The two halves use different rules: the part inside `<…>` is read as a type and a trait path,
  // while the segments after it follow expression style and need `::<` for their arguments.
  expect_shapes({{"<T as Tr>::f::<u8>",
                  "(ExprPath (QSelf < (TypePath (Path (PathSegment T))) as (Path (PathSegment "
                  "Tr)) >) (Path :: (PathSegment f (GenericArgs ::< (GenericArgType (TypePath "
                  "(Path (PathSegment u8)))) >))))"}},
                parse_qualified_expr_path);
  // `$crate` reaches a macro as one identifier (the lexer, for source text, makes two tokens).
  syntax_testing::Source dollar = lex_source("X::A");
  // Only the identifier is replaced; the new token takes over the span of `X`, and the `::A` after
  // it stays as lexed.
  dollar.tokens[0] = TokenTree::ident("$crate", dollar.tokens[0].span());
  Result<NodePtr> crate_path = parse_all(dollar.tokens, parse_type);
  ASSERT_TRUE(crate_path.ok()) << crate_path.error().text();
  EXPECT_EQ(sexpr(**crate_path), "(TypePath (Path (PathSegment $crate) :: (PathSegment A)))");
  // After a cast `u8 <= x` compares: `<=` opens no arguments.
  syntax_testing::Source source = lex_source("u8 <= x");
  int depth = 0;
  ParseStream input(source.tokens, Span::call_site(), &depth);
  // Read from a stream, since ` <= x` is meant to remain unread. If the `<` opened an argument
  // list, the parser would look for an argument at `=` and fail instead of returning plain `u8`.
  Result<NodePtr> type = parse_type_no_bounds(input);
  ASSERT_TRUE(type.ok());
  EXPECT_EQ(sexpr(**type), "(TypePath (Path (PathSegment u8)))");
}

// The boolean passed to parse_literal says whether a leading `-` may belong to the literal. With
// it `-1` becomes `(Literal - 1)`; without it the same text fails.
TEST(ParseType, LiteralsAndLifetimes) {
  auto negative = [](ParseStream& input) { return parse_literal(input, true); };
  auto positive = [](ParseStream& input) { return parse_literal(input, false); };
  // `false` is spelled like an identifier but counts as a literal; another word, such as `x`
  // below, does not.
  expect_shapes({{"-1", "(Literal - 1)"}, {"false", "(Literal false)"}}, negative);
  expect_shapes({{"b\"x\"", "(Literal b\"x\")"}, {"'c'", "(Literal 'c')"}}, positive);
  // With the sign disallowed the error points at the `-` itself, in column 0.
  EXPECT_EQ(parse_error("-1", positive), "expected literal @ 1:0");
  // With the sign allowed, the `-` is accepted first, so the error moves on to `x` in column 2.
  EXPECT_EQ(parse_error("- x", negative), "expected literal @ 1:2");
  EXPECT_EQ(parse_error("x", positive), "expected literal @ 1:0");
  // The raw prefix in `'r#a` is part of the lifetime and must be printed back, in the same way as
  // `r#type` keeps its prefix in a path.
  expect_shapes({{"'static", "(Lifetime 'static)"}, {"'r#a", "(Lifetime 'r#a)"}}, parse_lifetime);
  EXPECT_EQ(parse_error("a", parse_lifetime), "expected lifetime @ 1:0");
}

// A colon without bounds after it is legal and is kept, so `'d:` and `V:` each print a `:` with
// nothing behind it. Attributes belong to the parameter they precede, in source order, not to the
// list.
TEST(ParseType, Generics) {
  // A const default is a literal, a negative literal, a block or a lone name; a larger expression
  // needs braces, as in `{ 1 + 2 }`. A lone `N` is an ExprPath here, because the default of a
  // const parameter must be a value, whereas `A<N>` reads it as a type.
  expect_shapes(
      {
          {"<>", "(Generics <>)"},
          {"<'a, 'b: 'a + 'c, 'd:>",
           "(Generics < (LifetimeParam (Lifetime 'a)) , (LifetimeParam (Lifetime 'b) : (Lifetime "
           "'a) + (Lifetime 'c)) , (LifetimeParam (Lifetime 'd) :) >)"},
          {"<T, U: Clone + ?Sized = Vec<T>, V:,>",
           "(Generics < (TypeParam (Name T)) , (TypeParam (Name U) : (Bounds (TraitBound (Path "
           "(PathSegment Clone))) + (TraitBound ? (Path (PathSegment Sized)))) = (TypePath (Path "
           "(PathSegment Vec (GenericArgs < (GenericArgType (TypePath (Path (PathSegment T)))) "
           ">))))) , (TypeParam (Name V) :) ,>)"},
          {"<const N: usize, const M: u8 = 3, const K: i8 = -1, const B: bool = { 1 + 2 }, "
           "const D: usize = N>",
           "(Generics < (ConstParam const (Name N) : (TypePath (Path (PathSegment usize)))) , "
           "(ConstParam const (Name M) : (TypePath (Path (PathSegment u8))) = (ExprLit (Literal "
           "3))) , (ConstParam const (Name K) : (TypePath (Path (PathSegment i8))) = (ExprUnary - "
           "(ExprLit (Literal 1)))) , (ConstParam const (Name B) : (TypePath (Path (PathSegment "
           "bool))) = (ExprBlock (Block (StmtExpr (ExprBinary (ExprLit (Literal 1)) "
           "(BinaryOperator +) (ExprLit (Literal 2))))))) , (ConstParam const (Name D) : "
           "(TypePath (Path (PathSegment usize))) = (ExprPath (Path (PathSegment N)))) >)"},
          {"<#[cfg(x)] 'a, #[a] #[b] T>",
           "(Generics < (LifetimeParam (Attribute # (AttributeBody (Path (PathSegment cfg)) "
           "(AttributeTokens (x)))) (Lifetime 'a)) , (TypeParam (Attribute # (AttributeBody "
           "(Path (PathSegment a)))) (Attribute # (AttributeBody (Path (PathSegment b)))) (Name "
           "T)) >)"},
          {"<F: for<'a> Fn(&'a u8) -> u8 + Send>",
           "(Generics < (TypeParam (Name F) : (Bounds (TraitBound (BoundLifetimes for < "
           "(LifetimeParam (Lifetime 'a)) >) (Path (PathSegment Fn (ParenthesizedArgs "
           "(TypeReference & (Lifetime 'a) (TypePath (Path (PathSegment u8))))) (ReturnType -> "
           "(TypePath (Path (PathSegment u8))))))) + (TraitBound (Path (PathSegment Send))))) >)"},
      },
      or_none(parse_generics));
  // No `<` at all is a null result, not an error, and so differs from `<>`, which yields a
  // Generics node. Callers can therefore ask for generics wherever they are optional.
  EXPECT_EQ(parse_error("", or_none(parse_generics)), "parsed: (Verbatim)");
}

// `where` with no predicates is a valid clause and gives a node. A predicate may also have a colon
// but no bounds, as in `U:,`, where the trailing comma belongs to the clause.
TEST(ParseType, WhereClauses) {
  // The owner of a binder depends on the entry point: parse_type puts the `for<'b>` of a function
  // pointer inside TypeBareFn, while here the same text puts it into PredicateType, next to the
  // type.
  expect_shapes(
      {
          {"where", "(WhereClause where)"},
          {"where T: Clone, 'a: 'b + 'c, U:,",
           "(WhereClause where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds "
           "(TraitBound (Path (PathSegment Clone))))) , (PredicateLifetime (Lifetime 'a) : "
           "(Lifetime 'b) + (Lifetime 'c)) , (PredicateType (TypePath (Path (PathSegment U))) :) "
           ",)"},
          // The binder belongs to the predicate, even before a fn pointer type.
          {"where for<'a> &'a T: Tr<'a>, for<'b> fn(&'b u8): Copy",
           "(WhereClause where (PredicateType (BoundLifetimes for < (LifetimeParam (Lifetime "
           "'a)) >) (TypeReference & (Lifetime 'a) (TypePath (Path (PathSegment T)))) : (Bounds "
           "(TraitBound (Path (PathSegment Tr (GenericArgs < (GenericArgLifetime (Lifetime 'a)) "
           ">)))))) , (PredicateType (BoundLifetimes for < (LifetimeParam (Lifetime 'b)) >) "
           "(TypeBareFn fn (BareFnArgs (BareFnArg (TypeReference & (Lifetime 'b) (TypePath (Path "
           "(PathSegment u8))))))) : (Bounds (TraitBound (Path (PathSegment Copy))))))"},
          {"where <T as Tr>::A: Send + 'static, [T; 2]: Sized",
           "(WhereClause where (PredicateType (TypePath (QSelf < (TypePath (Path (PathSegment "
           "T))) as (Path (PathSegment Tr)) >) (Path :: (PathSegment A))) : (Bounds (TraitBound "
           "(Path (PathSegment Send))) + (Lifetime 'static))) , (PredicateType (TypeArray "
           "(TypePath (Path (PathSegment T))) ; (ExprLit (Literal 2))) : (Bounds (TraitBound "
           "(Path (PathSegment Sized))))))"},
      },
      or_none(parse_where_clause));
  // The clause ends where no predicate can begin: the body of the item is the caller's.
  syntax_testing::Source source = lex_source("where T: A + { }");
  // Uses a stream of its own because the braces must be left over, which the table helpers would
  // report as an error.
  int depth = 0;
  ParseStream input(source.tokens, Span::call_site(), &depth);
  Result<NodePtr> clause = parse_where_clause(input);
  ASSERT_TRUE(clause.ok());
  // The `+` after `A` is consumed as a trailing plus and stays in Bounds. The `{` cannot begin
  // another bound or predicate, so both lists end there without an error.
  EXPECT_EQ(sexpr(**clause),
            "(WhereClause where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds "
            "(TraitBound (Path (PathSegment A))) +)))");
  // The brace group must be the very next token, still unopened, for whoever parses the body.
  EXPECT_TRUE(input.peek_group(Delimiter::Brace));
}

// The `?` comes before the binder, as in `?for<'a> Tr<'a>`, and both belong to the TraitBound. In
// `(?Sized)` they belong to the inner TraitBound, the outer one standing for the parentheses.
TEST(ParseType, Bounds) {
  // A trailing `+` is accepted and kept. In a `use<…>` list lifetimes are nodes while type names
  // and `Self` are plain tokens, and the list may be empty or end in a comma.
  expect_shapes(
      {
          {"Clone + 'a + ?Sized +",
           "(Bounds (TraitBound (Path (PathSegment Clone))) + (Lifetime 'a) + (TraitBound ? (Path "
           "(PathSegment Sized))) +)"},
          {"?for<'a> Tr<'a>",
           "(Bounds (TraitBound ? (BoundLifetimes for < (LifetimeParam (Lifetime 'a)) >) (Path "
           "(PathSegment Tr (GenericArgs < (GenericArgLifetime (Lifetime 'a)) >)))))"},
          {"(?Sized) + (for<'a> Tr<'a>)",
           "(Bounds (TraitBound (TraitBound ? (Path (PathSegment Sized)))) + (TraitBound "
           "(TraitBound (BoundLifetimes for < (LifetimeParam (Lifetime 'a)) >) (Path (PathSegment "
           "Tr (GenericArgs < (GenericArgLifetime (Lifetime 'a)) >))))))"},
          {"use<>", "(Bounds (PreciseCapture use <>))"},
          {"use<'a, Self,>", "(Bounds (PreciseCapture use < (Lifetime 'a) , Self ,>))"},
          {"::std::marker::Send",
           "(Bounds (TraitBound (Path :: (PathSegment std) :: (PathSegment marker) :: "
           "(PathSegment Send))))"},
      },
      parse_bounds);
  // A binder holds LifetimeParam nodes, the same kind that a generics list uses, and keeps its
  // trailing comma. It takes no type parameters: `for<T> fn()` is refused in the error table
  // below.
  expect_shapes({{"for<'a, 'b,>",
                  "(BoundLifetimes for < (LifetimeParam (Lifetime 'a)) , (LifetimeParam "
                  "(Lifetime 'b)) ,>)"}},
                or_none(parse_bound_lifetimes));
}

// Both bounds of `impl A + B` land in one TypeImplTrait here, although `&impl A + B` is refused as
// ambiguous. With empty input the routine returns null, which or_none turns into `(Verbatim)`.
TEST(ParseType, ReturnTypes) {
  // An item's return type takes all bounds; nothing to read without `->`.
  expect_shapes({{"-> impl A + B",
                  "(ReturnType -> (TypeImplTrait impl (Bounds (TraitBound (Path (PathSegment "
                  "A))) + (TraitBound (Path (PathSegment B))))))"},
                 {"", "(Verbatim)"}},
                or_none(parse_return_type));
}

// `$t` with `$t:ty` and friends arrive as None-delimited groups.
TEST(ParseType, InvisibleGroups) {
  // Such a group has no spelling in source text, so the token list is assembled by hand: the
  // tokens before, one group around the content, the tokens after. An empty string contributes no
  // tokens, which lets the group stand first, last or alone.
  auto with_group = [](std::string_view before, std::string_view content, std::string_view after) {
    TokenVec tokens = lex_source(before).tokens;
    tokens.push_back(invisible_group(content));
    extend(tokens, lex_source(after).tokens);
    return tokens;
  };
  // Here a failure comes back as the bare message, without the `parsed:` prefix or the `@`
  // position seen with parse_error, so expected errors are written without them.
  auto read = [](const TokenVec& tokens, auto parse) { return read_tokens(tokens, parse); };
  // The group does the work of parentheses: spelled out flat, `&dyn Tr + Send` is an ambiguous
  // `+`. Dropping the TypeGroup node would lose that boundary.
  EXPECT_EQ(read(with_group("&", "dyn Tr + Send", ""), parse_type),
            "(TypeReference & (TypeGroup (TypeTraitObject dyn (Bounds (TraitBound (Path "
            "(PathSegment Tr))) + (TraitBound (Path (PathSegment Send)))))))");
  // An expression (or literal) fragment as a generic argument is a const argument.
  EXPECT_EQ(read(with_group("A<", "N + 1", ">"), parse_type),
            "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgConst (ExprGroup "
            "(ExprBinary (ExprPath (Path (PathSegment N))) (BinaryOperator +) (ExprLit (Literal "
            "1))))) >))))");
  // `u8` would also read as an expression path, so this shows that the type reading takes
  // precedence. `N + 1` above is not a complete type and therefore falls to the const reading.
  EXPECT_EQ(read(with_group("A<", "u8", ">"), parse_type),
            "(TypePath (Path (PathSegment A (GenericArgs < (GenericArgType (TypeGroup (TypePath "
            "(Path (PathSegment u8))))) >))))");
  // The group covers just the first bound, and the `+` after it continues the list outside. An
  // Invisible node wraps the bound so that the group is not lost from the tree.
  EXPECT_EQ(read(with_group("", "a::Tr", " + Send"), parse_bounds),
            "(Bounds (Invisible (TraitBound (Path (PathSegment a) :: (PathSegment Tr)))) + "
            "(TraitBound (Path (PathSegment Send))))");
  // Without the `+`, a group in this place would be a TypeGroup, as with `u8` above. The `+` after
  // it makes the group the first bound of a trait object instead.
  EXPECT_EQ(read(with_group("Box<", "a::Tr", " + Send>"), parse_type),
            "(TypePath (Path (PathSegment Box (GenericArgs < (GenericArgType (TypeTraitObject "
            "(Bounds (Invisible (TraitBound (Path (PathSegment a) :: (PathSegment Tr)))) + "
            "(TraitBound (Path (PathSegment Send)))))) >))))");
  // A `+` may follow a group only if its content can serve as a bound. `&u8` is no path, so the
  // message is the same as for the flat `&A + B`.
  EXPECT_EQ(read(with_group("", "&u8", " + Send"), parse_type),
            "expected a path on the left-hand side of `+`");
  // The style applies inside the group too, and the Invisible wrapper records that the whole path
  // came from one.
  EXPECT_EQ(read(with_group("", "a::b", ""), parse_mod_path),
            "(Invisible (Path (PathSegment a) :: (PathSegment b)))");
  // The sign and the digits are both inside the group, so the permission to read a `-` has to
  // carry over to its content.
  EXPECT_EQ(
      read(with_group("", "-1", ""), [](ParseStream& input) { return parse_literal(input, true); }),
      "(Invisible (Literal - 1))");
  // The content must be one type and nothing more. A second `u8` left inside disqualifies the
  // whole group, so the error is that no type was found, not that a token was left over.
  EXPECT_EQ(read(with_group("", "u8 u8", ""), parse_type), "expected type");
  // An empty group is treated like one with unusable content; it is not skipped as if it were
  // absent.
  EXPECT_EQ(read(with_group("", "", ""), parse_type), "expected type");
  // `struct` is neither a type nor an expression, so both readings of the group fail and the
  // message names the argument. The ungrouped `Vec<struct>` reports a missing type and the keyword
  // instead.
  EXPECT_EQ(read(with_group("A<", "struct", ">"), parse_type), "expected generic argument");
}

// Positions are line and column, with lines counted from 1 and columns from 0. A `?` stands where
// the input ran out and no token is left to point at.
TEST(ParseType, Errors) {
  // Running out inside a delimited group does have a position, that of the closing delimiter:
  // `[u8; ]` reports column 5, the `]`. Parenthesised lists say "expected `,`" alone, since their
  // end is the end of a group, while angle brackets are ordinary puncts and so `>` is named as an
  // alternative.
  const Case cases[] = {
      {"", "unexpected end of input, expected type @ ?"},
      {"Vec<", "unexpected end of input, expected type @ ?"},
      {"Vec<u8", "unexpected end of input, expected `,` or `>` @ ?"},
      {"Vec<u8 u8>", "expected `,` or `>` @ 1:7"},
      {"(Vec<u8,,>)", "expected type @ 1:8"},
      {"&mut", "unexpected end of input, expected type @ ?"},
      {"&'a", "unexpected end of input, expected type @ ?"},
      {"*u8", "expected `const` or `mut` @ 1:1"},
      {"[u8; ]", "unexpected end of input, expected expression @ 1:5"},
      {"[u8 u8]", "unexpected token @ 1:4"},
      {"(u8 u8)", "expected `,` @ 1:4"},
      {"fn", "unexpected end of input, expected `(` @ ?"},
      {"fn(u8 u8)", "expected `,` @ 1:6"},
      {"fn(..., u8)", "unexpected token @ 1:6"},
      {"extern \"C\" u8", "expected `fn` @ 1:11"},
      {"fn() ->", "unexpected end of input, expected type @ ?"},
      {"<T as>::A", "expected identifier @ 1:5"},
      {"<T as struct>::A", "expected identifier, found keyword `struct` @ 1:6"},
      {"<T>", "unexpected end of input, expected `::` @ ?"},
      {"<T>::", "unexpected end of input, expected identifier @ ?"},
      {"<T u8>::A", "expected `>` @ 1:3"},
      {"T::", "unexpected end of input, expected identifier @ ?"},
      {"a::fn", "expected identifier, found keyword `fn` @ 1:3"},
      {"dyn ?", "unexpected end of input, expected trait bound @ ?"},
      {"impl", "unexpected end of input, expected trait bound @ ?"},
      {"impl 3", "expected trait bound @ 1:5"},
      {"dyn ?", "unexpected end of input, expected trait bound @ ?"},
      {"impl ~Tr", "expected `const` @ 1:6"},
      {"struct", "expected type, found keyword `struct` @ 1:0"},
      {"Vec<struct>", "expected type, found keyword `struct` @ 1:4"},
      {"3", "expected type @ 1:0"},
      {"'a", "expected type @ 1:0"},
      {"{ u8 }", "expected type @ 1:0"},
      {"Tr<N = -x>", "expected literal @ 1:8"},
      {"Tr<Item:>", "expected trait bound @ 1:8"},
      {"Tr<a::Item = u8>", "expected `,` or `>` @ 1:11"},
      {"Fn(u8", "does not lex: this file contains an unclosed delimiter @ 1:2"},
      {"impl Tr + use<3>", "expected lifetime or type parameter @ 1:14"},
      {"for<T> fn()", "expected lifetime or `>` @ 1:4"},
      {"for<'a", "unexpected end of input, expected `,` or `>` @ ?"},
      // A `+` after a type that is no path: rustc refuses these too.
      {"&dyn A + B", "ambiguous `+` in a type @ 1:7"},
      {"&impl A + B", "ambiguous `+` in a type @ 1:8"},
      {"fn() -> u8 + Send", "expected a path on the left-hand side of `+` @ 1:11"},
      {"<T>::A + B", "expected a path on the left-hand side of `+` @ 1:7"},
      {"&A + B", "expected a path on the left-hand side of `+` @ 1:3"},
      {"Box<&dyn A + B>", "ambiguous `+` in a type @ 1:11"},
  };
  // The `+` cases depend on this entry point: `fn() -> u8 + Send` fails here at column 11, yet
  // parse_bounds accepts `Fn() -> u8 + Send`, where the `+` separates two trait bounds.
  expect_errors(cases, parse_type);
}

// An error may name the separator rather than the real mistake, because a list that can be empty
// or end early simply stops at a token it cannot use.
TEST(ParseType, GenericsAndWhereErrors) {
  // In `<'a: T>` a lifetime takes lifetimes as bounds, so its bound list ends empty and `T` at
  // column 5 is met where a separator is due. In `<T: 'a + 3>` the `+` counts as trailing, and the
  // `3` at column 9 fails in the same way. In `x + 1` the default is just `x`, so the `+` at
  // column 20 is at fault.
  const Case generics[] = {
      {"<", "unexpected end of input, expected `>` @ ?"},
      {"<T", "unexpected end of input, expected `,` or `>` @ ?"},
      {"<T U>", "expected `,` or `>` @ 1:3"},
      {"<3>", "expected generic parameter @ 1:1"},
      {"<struct>", "expected identifier, found keyword `struct` @ 1:1"},
      {"<const N>", "expected `:` @ 1:8"},
      {"<const N: usize = x + 1>", "expected `,` or `>` @ 1:20"},
      {"<const N: usize = >", "expected expression @ 1:18"},
      {"<'a: T>", "expected `,` or `>` @ 1:5"},
      {"<T: 'a + 3>", "expected `,` or `>` @ 1:9"},
  };
  // or_none replaces a null node but passes errors through, so these texts are the parser's own.
  expect_errors(generics, or_none(parse_generics));
  // Without a comma the clause ends after its first predicate, since what follows may belong to
  // the caller. In `where T: Clone U: Copy` the `U` at column 15 is thus a leftover, not a
  // malformed predicate.
  const Case clauses[] = {
      {"where T", "unexpected end of input, expected `:` @ ?"},
      {"where 'a 'b", "expected `:` @ 1:9"},
      {"where T: Clone U: Copy", "unexpected token @ 1:15"},
      {"where for<'a> T", "unexpected end of input, expected `:` @ ?"},
  };
  expect_errors(clauses, or_none(parse_where_clause));
}

// Each level of the type grammar counts against the nesting budget, so that no input can
// overflow the stack (the tests also run under AddressSanitizer).
TEST(ParseType, DeepNestingIsAnError) {
  // One repetition per level of recursion, so each input below would go this many calls deep if
  // nothing stopped it.
  const size_t kDeep = 100000;
  // Flat refers to the tokens: `<`, `&`, `*` and `->` are puncts, so no group sits inside another
  // and the lexer has no nesting to refuse. The depth arises in the parser alone, and each entry
  // recurses through a different part of the grammar.
  const std::string flat[] = {
      repeat("&", kDeep) + "u8",
      repeat("&'a mut ", kDeep) + "u8",
      repeat("*const ", kDeep) + "u8",
      repeat("Vec<", kDeep) + "u8" + repeat(">", kDeep),
      repeat("<T as A<", kDeep) + "u8" + repeat(">>::B", kDeep),
      repeat("dyn Tr<", kDeep) + "u8" + repeat(">", kDeep),
      repeat("impl Fn() -> ", kDeep) + "u8",
      repeat("fn() -> ", kDeep) + "u8",
      repeat("Tr<Item = ", kDeep) + "u8" + repeat(">", kDeep),
      repeat("Tr<Item: Tr<", kDeep) + "u8" + repeat(">>", kDeep),
  };
  for (const std::string& source : flat) expect_too_deep(source, parse_type);
  // Reaches the same recursion through the bounds of a type parameter, so the budget must also
  // hold when parsing does not start at parse_type.
  expect_too_deep("<T: " + repeat("Tr<", kDeep) + "u8" + repeat(">", kDeep) + ">",
                  or_none(parse_generics));
  // Here the parentheses wrap the type on the left of the colon. They are real groups, so the
  // count stays just above the parser's limit; the next check wraps the bound on the right, which
  // recurses through the bounds instead.
  expect_too_deep(
      "where " + repeat("(", kMaxParseDepth + 8) + "T" + repeat(")", kMaxParseDepth + 8) + ": Tr",
      or_none(parse_where_clause));
  expect_too_deep(
      "where T: " + repeat("(", kMaxParseDepth + 8) + "Tr" + repeat(")", kMaxParseDepth + 8),
      or_none(parse_where_clause));
  // Groups: the lexer refuses nesting beyond its own limit; below that limit the parser's budget
  // is what stops the reading.
  const size_t kGroups = kMaxParseDepth + 8;
  // The tuple and array entry opens two groups per repetition, hence half the count for the same
  // depth. The last entry nests parentheses around a trait bound, not around a type.
  const std::string nested[] = {
      repeat("(", kGroups) + "u8" + repeat(")", kGroups),
      repeat("[", kGroups) + "u8" + repeat("]", kGroups),
      repeat("(u8, [", kGroups / 2) + "u8" + repeat("; 3])", kGroups / 2),
      repeat("fn(", kGroups) + "u8" + repeat(")", kGroups),
      repeat("Fn(", kGroups) + "u8" + repeat(")", kGroups),
      "dyn " + repeat("(", kGroups) + "Tr" + repeat(")", kGroups),
  };
  for (const std::string& source : nested) expect_too_deep(source, parse_type);
  // At this depth the lexer may refuse the text before the parser sees it, so these inputs are
  // kept apart from those above, which must fail in the parser.
  const std::string deep_groups[] = {
      repeat("(", kDeep) + "u8" + repeat(")", kDeep),
      repeat("[", kDeep) + "u8" + repeat("]", kDeep),
  };
  // Either refusal is accepted here; what matters is that such input ends in an error and not in a
  // stack overflow.
  for (const std::string& source : deep_groups) expect_too_deep_to_lex_or_parse(source, parse_type);
  // Nesting built by hand, past the lexer: None-delimited groups inside each other.
  expect_nested_invisible_groups_too_deep("u8", kGroups, parse_type);
}

}  // namespace
}  // namespace lk
