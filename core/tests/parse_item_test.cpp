// Items and whole files: every item kind read into its node shape and printed back token for
// token, use trees, invisible `$vis` and `$i:item` groups, where items start in a block, errors
// with their positions, and a few whole files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"

namespace lk {
namespace {

using syntax_testing::Case;
using syntax_testing::describe_error;
using syntax_testing::expect_errors;
using syntax_testing::expect_fragment_shapes;
using syntax_testing::FragmentCase;
using syntax_testing::kind_tree;
using syntax_testing::lex_source;
using syntax_testing::lex_with_fragments;
using syntax_testing::parse_error;
using syntax_testing::parse_lexed;
using syntax_testing::parse_source;
using syntax_testing::Parsed;
using syntax_testing::repeat;
using syntax_testing::Source;

// Fixes the reader to parse_item for the tables below. An expected shape names the node kind, then
// lists child nodes and plain tokens in source order. Separators are part of it, so a trailing
// comma shows up as a final `,` in the list node.
void expect_items(const lk::Vec<Case>& cases) { syntax_testing::expect_shapes(cases, parse_item); }

// A Visibility node is there even when the source has none; it is then empty. Children keep the
// order of the source, so the WhereClause comes before FieldsNamed but after FieldsUnnamed. A unit
// struct has no fields node at all, whereas an enum without variants still has an empty Variants.
// The discriminant of `D = 3` is an expression inside its variant. The last two cases use `union`
// as a function name and as a macro path, which must not start a union.
TEST(ParseItem, StructsEnumsUnions) {
  expect_items({
      {"struct S;", "(ItemStruct (Visibility) struct (Name S) ;)"},
      {"pub struct S<T> { pub a: T, b: u8, }",
       "(ItemStruct (Visibility pub) struct (Name S) (Generics < (TypeParam (Name T)) >) "
       "(FieldsNamed (Field (Visibility pub) (Name a) : (TypePath (Path (PathSegment T)))) , "
       "(Field (Visibility) (Name b) : (TypePath (Path (PathSegment u8)))) ,))"},
      // A tuple struct has its where clause after the fields.
      {"struct S<T>(pub T, u8) where T: Copy;",
       "(ItemStruct (Visibility) struct (Name S) (Generics < (TypeParam (Name T)) >) "
       "(FieldsUnnamed (Field (Visibility pub) (TypePath (Path (PathSegment T)))) , (Field "
       "(Visibility) (TypePath (Path (PathSegment u8))))) (WhereClause where (PredicateType "
       "(TypePath (Path (PathSegment T))) : (Bounds (TraitBound (Path (PathSegment Copy)))))) ;)"},
      {"struct S<T> where T: Copy { a: T }",
       "(ItemStruct (Visibility) struct (Name S) (Generics < (TypeParam (Name T)) >) (WhereClause "
       "where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound (Path "
       "(PathSegment Copy)))))) (FieldsNamed (Field (Visibility) (Name a) : (TypePath (Path "
       "(PathSegment T))))))"},
      {"struct S where T: Copy;",
       "(ItemStruct (Visibility) struct (Name S) (WhereClause where (PredicateType (TypePath (Path "
       "(PathSegment T))) : (Bounds (TraitBound (Path (PathSegment Copy)))))) ;)"},
      {"pub(crate) struct S { #[pin] a: u8, r#type: u8 }",
       "(ItemStruct (Visibility pub (VisRestriction crate)) struct (Name S) (FieldsNamed (Field "
       "(Attribute # (AttributeBody (Path (PathSegment pin)))) (Visibility) (Name a) : (TypePath "
       "(Path (PathSegment u8)))) , (Field (Visibility) (Name r#type) : (TypePath (Path "
       "(PathSegment u8))))))"},
      {"enum E { A, B(u8), C { x: u8 }, D = 3, }",
       "(ItemEnum (Visibility) enum (Name E) (Variants (Variant (Visibility) (Name A)) , (Variant "
       "(Visibility) (Name B) (FieldsUnnamed (Field (Visibility) (TypePath (Path (PathSegment "
       "u8)))))) , (Variant (Visibility) (Name C) (FieldsNamed (Field (Visibility) (Name x) : "
       "(TypePath (Path (PathSegment u8)))))) , (Variant (Visibility) (Name D) = (ExprLit "
       "(Literal 3))) ,))"},
      // Variants take attributes and, syntactically, a visibility.
      {"enum E<T> where T: X { #[default] A, pub B }",
       "(ItemEnum (Visibility) enum (Name E) (Generics < (TypeParam (Name T)) >) (WhereClause "
       "where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound (Path "
       "(PathSegment X)))))) (Variants (Variant (Attribute # (AttributeBody (Path (PathSegment "
       "default)))) (Visibility) (Name A)) , (Variant (Visibility pub) (Name B))))"},
      {"enum E {}", "(ItemEnum (Visibility) enum (Name E) (Variants))"},
      {"pub union U<T> where T: Copy { a: T, b: u8 }",
       "(ItemUnion (Visibility pub) union (Name U) (Generics < (TypeParam (Name T)) >) "
       "(WhereClause where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound "
       "(Path (PathSegment Copy)))))) (FieldsNamed (Field (Visibility) (Name a) : (TypePath (Path "
       "(PathSegment T)))) , (Field (Visibility) (Name b) : (TypePath (Path (PathSegment u8))))))"},
      // `union` is a keyword only before a name.
      {"fn union() {}", "(ItemFn (Visibility) (Signature fn (Name union) (FnArgs)) (Block))"},
      {"union!();", "(ItemMacro (Macro (Path (PathSegment union)) ! (MacroTokens ())) ;)"},
  });
}

// A group after `pub` can be a restriction or the start of the field's type, and its content
// decides. `(crate)` with nothing else in it, and a path led by `in`, are restrictions.
// `(crate::A)` also begins with `crate` but goes on, so it is a type. In `pub(in self::m) ()` the
// first group is the restriction and the second the type, an empty tuple.
TEST(ParseItem, TupleFieldVisibility) {
  expect_items({
      // `pub (A, B)` is `pub` and a tuple type, `pub (crate::A)` `pub` and a parenthesised one.
      {"struct S(pub (A, B));",
       "(ItemStruct (Visibility) struct (Name S) (FieldsUnnamed (Field (Visibility pub) (TypeTuple "
       "(TypePath (Path (PathSegment A))) , (TypePath (Path (PathSegment B)))))) ;)"},
      {"struct S(pub (crate::A), pub(crate) u8, pub(in self::m) ());",
       "(ItemStruct (Visibility) struct (Name S) (FieldsUnnamed (Field (Visibility pub) (TypeParen "
       "(TypePath (Path (PathSegment crate) :: (PathSegment A))))) , (Field (Visibility pub "
       "(VisRestriction crate)) (TypePath (Path (PathSegment u8)))) , (Field (Visibility pub "
       "(VisRestriction in (Path (PathSegment self) :: (PathSegment m)))) (TypeTuple))) ;)"},
  });
}

// The Signature holds what stands between the visibility and the body, including the qualifiers
// and the where clause; the Block is its sibling. To tell a receiver from a pattern, the parser
// has to see whether `self` comes after an optional `&`, lifetime and `mut`. `&'a mut self` gets
// there and is a Receiver. A receiver with a type, such as `self: Box<Self>`, stays a Receiver and
// does not become a FnArg. Attributes on a parameter go inside its node, in front.
TEST(ParseItem, Functions) {
  expect_items({
      {"pub const async unsafe extern \"C\" fn f<T>(a: T) -> u8 where T: Copy { 0 }",
       "(ItemFn (Visibility pub) (Signature const async unsafe (Abi extern (Literal \"C\")) fn "
       "(Name f) (Generics < (TypeParam (Name T)) >) (FnArgs (FnArg (PatIdent (Name a)) : "
       "(TypePath (Path (PathSegment T))))) (ReturnType -> (TypePath (Path (PathSegment u8)))) "
       "(WhereClause where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound "
       "(Path (PathSegment Copy))))))) (Block (StmtExpr (ExprLit (Literal 0)))))"},
      {"extern fn f() {}",
       "(ItemFn (Visibility) (Signature (Abi extern) fn (Name f) (FnArgs)) (Block))"},
      {"fn f(self) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver self))) (Block))"},
      {"fn f(mut self) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver mut self))) (Block))"},
      {"fn f(&self) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver & self))) (Block))"},
      {"fn f(&'a mut self, x: u8) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver & (Lifetime 'a) mut self) , "
       "(FnArg (PatIdent (Name x)) : (TypePath (Path (PathSegment u8)))))) (Block))"},
      {"fn f(self: Box<Self>) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver self : (TypePath (Path "
       "(PathSegment Box (GenericArgs < (GenericArgType (TypePath (Path (PathSegment Self)))) "
       ">))))))) (Block))"},
      {"fn f(#[attr] mut self: Pin<&mut Self>) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver (Attribute # (AttributeBody "
       "(Path (PathSegment attr)))) mut self : (TypePath (Path (PathSegment Pin (GenericArgs < "
       "(GenericArgType (TypeReference & mut (TypePath (Path (PathSegment Self))))) >))))))) "
       "(Block))"},
      {"fn f((a, b): (u8, u8), #[cfg(x)] c: u8, _: u8,) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (FnArg (PatTuple (PatElems (PatIdent "
       "(Name a)) , (PatIdent (Name b)))) : (TypeTuple (TypePath (Path (PathSegment u8))) , "
       "(TypePath (Path (PathSegment u8))))) , (FnArg (Attribute # (AttributeBody (Path "
       "(PathSegment cfg)) (AttributeTokens (x)))) (PatIdent (Name c)) : (TypePath (Path "
       "(PathSegment u8)))) , (FnArg (PatWild _) : (TypePath (Path (PathSegment u8)))) ,)) "
       "(Block))"},
      // `&mut x` is a pattern, not a receiver.
      {"fn f(&mut x: &mut u8) {}",
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (FnArg (PatRef & mut (PatIdent (Name "
       "x))) : (TypeReference & mut (TypePath (Path (PathSegment u8))))))) (Block))"},
  });
}

// Three kinds of item begin with `extern`: a block, a function with an ABI and `extern crate`. In
// a block, `safe` and `unsafe` end up in the Signature of a function but directly in the
// ItemStatic of a static. A variadic parameter is one node kind with or without a name, so `...`
// and `args: ...` both give a Variadic. An inner attribute is a child of ForeignItems, not of the
// block's own node. In `extern crate`, `self` and `_` are plain tokens, while ordinary names get a
// Name node.
TEST(ParseItem, ExternBlocksAndCrates) {
  expect_items({
      {"unsafe extern \"C\" { pub safe fn a(); unsafe fn b(x: u8, ...) -> u8; fn c(args: ...); "
       "pub static X: u8; safe static Y: u8; unsafe static mut Z: u8; type T; m!(); }",
       "(ItemForeignMod unsafe (Abi extern (Literal \"C\")) (ForeignItems (ItemFn (Visibility pub) "
       "(Signature safe fn (Name a) (FnArgs)) ;) (ItemFn (Visibility) (Signature unsafe fn (Name "
       "b) (FnArgs (FnArg (PatIdent (Name x)) : (TypePath (Path (PathSegment u8)))) , (Variadic "
       "...)) (ReturnType -> (TypePath (Path (PathSegment u8))))) ;) (ItemFn (Visibility) "
       "(Signature fn (Name c) (FnArgs (Variadic (PatIdent (Name args)) : ...))) ;) (ItemStatic "
       "(Visibility pub) static (Name X) : (TypePath (Path (PathSegment u8))) ;) (ItemStatic "
       "(Visibility) safe static (Name Y) : (TypePath (Path (PathSegment u8))) ;) (ItemStatic "
       "(Visibility) unsafe static mut (Name Z) : (TypePath (Path (PathSegment u8))) ;) (ItemType "
       "(Visibility) type (Name T) ;) (ItemMacro (Macro (Path (PathSegment m)) ! (MacroTokens ())) "
       ";)))"},
      {"extern { }", "(ItemForeignMod (Abi extern) (ForeignItems))"},
      {"extern \"C\" { #![allow(x)] }",
       "(ItemForeignMod (Abi extern (Literal \"C\")) (ForeignItems (Attribute #! (AttributeBody "
       "(Path (PathSegment allow)) (AttributeTokens (x))))))"},
      {"extern crate alloc;", "(ItemExternCrate (Visibility) extern crate (Name alloc) ;)"},
      {"pub extern crate self as x;",
       "(ItemExternCrate (Visibility pub) extern crate self as (Name x) ;)"},
      {"extern crate a as _;", "(ItemExternCrate (Visibility) extern crate (Name a) as _ ;)"},
  });
}

// What follows `impl` is known to be a trait or a type only once `for` turns up or not. With `for`
// the first part is kept as a bare Path, as in `impl Fn() -> u8 for X`; without it, it is a type,
// here a TypePath, a trait object or the never type. A `!` therefore has three readings: a
// negative impl before `for`, the never type when it stands alone, and a `!` in front of a
// TypePath when no `for` follows. `default` comes first in an impl, but after the Visibility in an
// item inside it.
TEST(ParseItem, Impls) {
  expect_items({
      {"impl X {}", "(ItemImpl impl (TypePath (Path (PathSegment X))) (ImplItems))"},
      {"unsafe impl<T> !Send for X<T> {}",
       "(ItemImpl unsafe impl (Generics < (TypeParam (Name T)) >) ! (Path (PathSegment Send)) for "
       "(TypePath (Path (PathSegment X (GenericArgs < (GenericArgType (TypePath (Path (PathSegment "
       "T)))) >)))) (ImplItems))"},
      {"impl<T> Tr for X<T> where T: Y { const A: u8 = 1; pub fn f(&self) {} "
       "type T<'a> = &'a u8 where Self: 'a; m!(); }",
       "(ItemImpl impl (Generics < (TypeParam (Name T)) >) (Path (PathSegment Tr)) for (TypePath "
       "(Path (PathSegment X (GenericArgs < (GenericArgType (TypePath (Path (PathSegment T)))) "
       ">)))) (WhereClause where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds "
       "(TraitBound (Path (PathSegment Y)))))) (ImplItems (ItemConst (Visibility) const (Name A) : "
       "(TypePath (Path (PathSegment u8))) = (ExprLit (Literal 1)) ;) (ItemFn (Visibility pub) "
       "(Signature fn (Name f) (FnArgs (Receiver & self))) (Block)) (ItemType (Visibility) type "
       "(Name T) (Generics < (LifetimeParam (Lifetime 'a)) >) = (TypeReference & (Lifetime 'a) "
       "(TypePath (Path (PathSegment u8)))) (WhereClause where (PredicateType (TypePath (Path "
       "(PathSegment Self))) : (Bounds (Lifetime 'a)))) ;) (ItemMacro (Macro (Path (PathSegment "
       "m)) ! (MacroTokens ())) ;)))"},
      // `impl <T as Tr>::A` has no generics: the `<` begins a qualified type.
      {"impl <T as Tr>::A {}",
       "(ItemImpl impl (TypePath (QSelf < (TypePath (Path (PathSegment T))) as (Path (PathSegment "
       "Tr)) >) (Path :: (PathSegment A))) (ImplItems))"},
      {"impl<'a, const N: usize> ::core::ops::Drop for S<'a, N> {}",
       "(ItemImpl impl (Generics < (LifetimeParam (Lifetime 'a)) , (ConstParam const (Name N) : "
       "(TypePath (Path (PathSegment usize)))) >) (Path :: (PathSegment core) :: (PathSegment ops) "
       ":: (PathSegment Drop)) for (TypePath (Path (PathSegment S (GenericArgs < "
       "(GenericArgLifetime (Lifetime 'a)) , (GenericArgType (TypePath (Path (PathSegment N)))) "
       ">)))) (ImplItems))"},
      {"impl Fn() -> u8 for X {}",
       "(ItemImpl impl (Path (PathSegment Fn (ParenthesizedArgs) (ReturnType -> (TypePath (Path "
       "(PathSegment u8)))))) for (TypePath (Path (PathSegment X))) (ImplItems))"},
      {"impl dyn Tr + Send {}",
       "(ItemImpl impl (TypeTraitObject dyn (Bounds (TraitBound (Path (PathSegment Tr))) + "
       "(TraitBound (Path (PathSegment Send))))) (ImplItems))"},
      // The never type, and forms that rustc's parser reads for `#[cfg]`-removed code.
      {"impl ! {}", "(ItemImpl impl (TypeNever !) (ImplItems))"},
      {"impl !Tr {}", "(ItemImpl impl ! (TypePath (Path (PathSegment Tr))) (ImplItems))"},
      {"default unsafe impl<T> Tr for T { default fn f() {} default type A = u8; }",
       "(ItemImpl default unsafe impl (Generics < (TypeParam (Name T)) >) (Path (PathSegment Tr)) "
       "for (TypePath (Path (PathSegment T))) (ImplItems (ItemFn (Visibility) default (Signature "
       "fn (Name f) (FnArgs)) (Block)) (ItemType (Visibility) default type (Name A) = (TypePath "
       "(Path (PathSegment u8))) ;)))"},
  });
}

// An associated function without a body ends in `;` and has no Block, one with a body has a Block
// and no `;`. Associated constants and types work alike, with the value or default optional. An
// empty bound list keeps its `:` but gets no Bounds node, so that it can be printed again. An
// unnamed parameter is a FnArg that holds just a type. `T::A` must come out as such a type,
// although it begins with a name followed by a colon, much like `x: u8`.
TEST(ParseItem, Traits) {
  expect_items({
      {"pub unsafe trait Tr<T>: Super + 'static where T: X { const N: usize; const M: u8 = 1; "
       "type Item<'a>: Copy where Self: 'a; type D = u8; fn f(&self) -> u8; fn g(&self) {} "
       "async fn h(); m!{} }",
       "(ItemTrait (Visibility pub) unsafe trait (Name Tr) (Generics < (TypeParam (Name T)) >) : "
       "(Bounds (TraitBound (Path (PathSegment Super))) + (Lifetime 'static)) (WhereClause where "
       "(PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound (Path (PathSegment "
       "X)))))) (TraitItems (ItemConst (Visibility) const (Name N) : (TypePath (Path (PathSegment "
       "usize))) ;) (ItemConst (Visibility) const (Name M) : (TypePath (Path (PathSegment u8))) = "
       "(ExprLit (Literal 1)) ;) (ItemType (Visibility) type (Name Item) (Generics < "
       "(LifetimeParam (Lifetime 'a)) >) : (Bounds (TraitBound (Path (PathSegment Copy)))) "
       "(WhereClause where (PredicateType (TypePath (Path (PathSegment Self))) : (Bounds (Lifetime "
       "'a)))) ;) (ItemType (Visibility) type (Name D) = (TypePath (Path (PathSegment u8))) ;) "
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs (Receiver & self)) (ReturnType -> "
       "(TypePath (Path (PathSegment u8))))) ;) (ItemFn (Visibility) (Signature fn (Name g) "
       "(FnArgs (Receiver & self))) (Block)) (ItemFn (Visibility) (Signature async fn (Name h) "
       "(FnArgs)) ;) (ItemMacro (Macro (Path (PathSegment m)) ! (MacroTokens {})))))"},
      {"trait Tr: {}", "(ItemTrait (Visibility) trait (Name Tr) : (TraitItems))"},
      // Trait methods of edition 2015 may leave parameters unnamed.
      {"trait Tr { fn f(u8, &mut Vec<u8>, T::A, x: u8); }",
       "(ItemTrait (Visibility) trait (Name Tr) (TraitItems (ItemFn (Visibility) (Signature fn "
       "(Name f) (FnArgs (FnArg (TypePath (Path (PathSegment u8)))) , (FnArg (TypeReference & mut "
       "(TypePath (Path (PathSegment Vec (GenericArgs < (GenericArgType (TypePath (Path "
       "(PathSegment u8)))) >)))))) , (FnArg (TypePath (Path (PathSegment T) :: (PathSegment A)))) "
       ", (FnArg (PatIdent (Name x)) : (TypePath (Path (PathSegment u8)))))) ;)))"},
  });
}

// The `_` of `const _` is a plain token and not a Name. The same `()` gives a TypeTuple where a
// type stands and an ExprTuple where a value stands. In a type alias the WhereClause is placed
// where the source has it, before or after the `=` and its type; moving it would change the
// printed tokens. A module without a body ends in `;` and has no ModItems, and inner attributes
// come first among the items of one that has a body.
TEST(ParseItem, ConstsStaticsTypesModules) {
  expect_items({
      {"const X: u8 = 1;",
       "(ItemConst (Visibility) const (Name X) : (TypePath (Path (PathSegment u8))) = (ExprLit "
       "(Literal 1)) ;)"},
      {"const _: () = ();",
       "(ItemConst (Visibility) const _ : (TypeTuple) = (ExprTuple (ExprElems)) ;)"},
      {"pub static mut X: u8 = 1;",
       "(ItemStatic (Visibility pub) static mut (Name X) : (TypePath (Path (PathSegment u8))) = "
       "(ExprLit (Literal 1)) ;)"},
      // A type alias takes its where clause before or after the type.
      {"type A<T> = B<T> where T: X;",
       "(ItemType (Visibility) type (Name A) (Generics < (TypeParam (Name T)) >) = (TypePath (Path "
       "(PathSegment B (GenericArgs < (GenericArgType (TypePath (Path (PathSegment T)))) >)))) "
       "(WhereClause where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound "
       "(Path (PathSegment X)))))) ;)"},
      {"type A<T> where T: X = B<T>;",
       "(ItemType (Visibility) type (Name A) (Generics < (TypeParam (Name T)) >) (WhereClause "
       "where (PredicateType (TypePath (Path (PathSegment T))) : (Bounds (TraitBound (Path "
       "(PathSegment X)))))) = (TypePath (Path (PathSegment B (GenericArgs < (GenericArgType "
       "(TypePath (Path (PathSegment T)))) >)))) ;)"},
      {"mod a;", "(ItemMod (Visibility) mod (Name a) ;)"},
      {"pub mod a { #![allow(x)] fn f() {} }",
       "(ItemMod (Visibility pub) mod (Name a) (ModItems (Attribute #! (AttributeBody (Path "
       "(PathSegment allow)) (AttributeTokens (x)))) (ItemFn (Visibility) (Signature fn (Name f) "
       "(FnArgs)) (Block))))"},
  });
}

// The arguments are kept as tokens together with their delimiters and are not read any further, so
// `a b` is fine although it is no expression. The delimiter decides about the end of the item:
// parentheses and brackets need a `;`, which also holds for `macro_rules!`. The name of a
// `macro_rules!` macro is a plain token between the `!` and the arguments.
TEST(ParseItem, Macros) {
  expect_items({
      {"m!(a b);", "(ItemMacro (Macro (Path (PathSegment m)) ! (MacroTokens (a b))) ;)"},
      {"m![x];", "(ItemMacro (Macro (Path (PathSegment m)) ! (MacroTokens [x])) ;)"},
      // A braced invocation takes no `;`.
      {"a::m! { x }",
       "(ItemMacro (Macro (Path (PathSegment a) :: (PathSegment m)) ! (MacroTokens {x})))"},
      {"#[macro_export] macro_rules! m { () => {} }",
       "(ItemMacro (Attribute # (AttributeBody (Path (PathSegment macro_export)))) (Macro (Path "
       "(PathSegment macro_rules)) ! m (MacroTokens {() => {}})))"},
      {"macro_rules! m ( () => {} );",
       "(ItemMacro (Macro (Path (PathSegment macro_rules)) ! m (MacroTokens (() => {}))) ;)"},
  });
}

// A path prefix is stored flat as tokens in its UseTree, and a group nests: its entries are
// UseTrees again, which is how `{f, g}` inside another group gets a tree with no prefix. A glob
// ends its tree with `::*`. A leading `::` is kept, also in front of a group. Renaming gives a
// Name for `c as d` but a plain token for `as _`. An empty group still gives a UseGroup.
TEST(ParseItem, UseTrees) {
  expect_items({
      {"use a::b::{self, c as d, e::*, {f, g}};",
       "(ItemUse (Visibility) use (UseTree a :: b :: (UseGroup (UseTree self) , (UseTree c as "
       "(Name d)) , (UseTree e ::*) , (UseTree (UseGroup (UseTree f) , (UseTree g))))) ;)"},
      {"use ::std;", "(ItemUse (Visibility) use (UseTree :: std) ;)"},
      {"use crate::x;", "(ItemUse (Visibility) use (UseTree crate :: x) ;)"},
      {"use a as _;", "(ItemUse (Visibility) use (UseTree a as _) ;)"},
      {"use {a, b};",
       "(ItemUse (Visibility) use (UseTree (UseGroup (UseTree a) , (UseTree b))) ;)"},
      {"use ::{a, r#b};",
       "(ItemUse (Visibility) use (UseTree :: (UseGroup (UseTree a) , (UseTree r#b))) ;)"},
      {"pub(crate) use super::*;",
       "(ItemUse (Visibility pub (VisRestriction crate)) use (UseTree super ::*) ;)"},
      {"use a::{};", "(ItemUse (Visibility) use (UseTree a :: (UseGroup)) ;)"},
  });
}

// Builds `text` with each `$N` an invisible group of `fragments[N]` and reads it as an item.
Parsed parse_item_with(const char* text, const lk::Vec<std::string>& fragments) {
  // The returned Parsed holds in `result` either the shape or the error text with its position, so
  // the checks further down can compare both kinds of outcome as strings.
  return parse_lexed(lex_with_fragments(text, fragments), parse_item);
}

TEST(ParseItem, InvisibleGroups) {
  // A case is the text, the fragments for its `$N`, and the shape. An Invisible node marks what
  // was read out of a group, so the group is not lost from the tree; types use TypeGroup for this.
  // In a tuple field the content of the group decides: `pub` makes it a visibility and the next
  // group the type, while `u8` is already the type. An ItemGroup appears only when attributes
  // stand outside the group: `#[a]` belongs to the ItemGroup, and `#[b]` stays with the function
  // inside.
  const FragmentCase cases[] = {
      // `$vis`, empty or not, before an item and before a field.
      {"$0 struct S;", {""}, "(ItemStruct (Invisible (Visibility)) struct (Name S) ;)"},
      {"$0 fn f() {}",
       {"pub(crate)"},
       "(ItemFn (Invisible (Visibility pub (VisRestriction crate))) (Signature fn (Name f) "
       "(FnArgs)) (Block))"},
      {"struct S { $0 a: u8 }",
       {""},
       "(ItemStruct (Visibility) struct (Name S) (FieldsNamed (Field (Invisible (Visibility)) "
       "(Name a) : (TypePath (Path (PathSegment u8))))))"},
      // A `$t:ty` in a tuple field is no visibility.
      {"struct S($0);",
       {"u8"},
       "(ItemStruct (Visibility) struct (Name S) (FieldsUnnamed (Field (Visibility) (TypeGroup "
       "(TypePath (Path (PathSegment u8)))))) ;)"},
      {"struct S($0 $1);",
       {"pub", "u8"},
       "(ItemStruct (Visibility) struct (Name S) (FieldsUnnamed (Field (Invisible (Visibility "
       "pub)) (TypeGroup (TypePath (Path (PathSegment u8)))))) ;)"},
      // An empty `$vis` may stand before an impl or a macro; it prints again.
      {"$0 impl X {}",
       {""},
       "(ItemImpl (Invisible (Visibility)) impl (TypePath (Path (PathSegment X))) (ImplItems))"},
      // `$i:item`, alone or after attributes, and `$b:block` as a body.
      {"$0", {"pub struct S;"}, "(Invisible (ItemStruct (Visibility pub) struct (Name S) ;))"},
      {"#[a] $0",
       {"#[b] fn f() {}"},
       "(ItemGroup (Attribute # (AttributeBody (Path (PathSegment a)))) (Invisible (ItemFn "
       "(Attribute # (AttributeBody (Path (PathSegment b)))) (Visibility) (Signature fn (Name f) "
       "(FnArgs)) (Block))))"},
      {"fn f() $0",
       {"{ 1 }"},
       "(ItemFn (Visibility) (Signature fn (Name f) (FnArgs)) (Invisible (Block (StmtExpr (ExprLit "
       "(Literal 1))))))"},
      {"extern $0 fn f() {}",
       {"\"C\""},
       "(ItemFn (Visibility) (Signature (Abi extern (Invisible (Literal \"C\"))) fn (Name f) "
       "(FnArgs)) (Block))"},
      {"mod m { $0 }",
       {"fn f() {}"},
       "(ItemMod (Visibility) mod (Name m) (ModItems (Invisible (ItemFn (Visibility) (Signature fn "
       "(Name f) (FnArgs)) (Block)))))"},
      {"impl $0 for X {}",
       {"Tr<u8>"},
       "(ItemImpl impl (Invisible (Path (PathSegment Tr (GenericArgs < (GenericArgType (TypePath "
       "(Path (PathSegment u8)))) >)))) for (TypePath (Path (PathSegment X))) (ImplItems))"},
  };
  expect_fragment_shapes(cases, parse_item);
  // A visibility where none belongs, and a group that holds no item.
  EXPECT_EQ(parse_item_with("$0 impl X {}", {"pub"}).result, "unexpected visibility @ 1:0");
  // An expression in the group is not taken for an item, and the message is the same as for an
  // expression written directly.
  EXPECT_EQ(parse_item_with("$0", {"1 + 1"}).result, "expected item @ 1:0");
  // A group stands for one item, so the second struct is left over. The position counts in the
  // fragment's own text, where that `struct` begins at column 10; `$0` itself is just two
  // characters long.
  EXPECT_EQ(parse_item_with("$0", {"struct S; struct T;"}).result, "unexpected token @ 1:10");
}

TEST(ParseItem, AttributesReadByTheCaller) {
  // A block reads the attributes before it knows that an item follows; they come first.
  Parsed parsed =
      parse_source("#[inline] #[cold] fn f() {}", [](ParseStream& input) -> Result<NodePtr> {
        // If an attribute is malformed, LK_TRY leaves the lambda with that error. Otherwise the
        // stream now stands behind the attributes, and the item parser would not find them any
        // more by itself.
        LK_TRY(lk::Vec<NodePtr> attributes, parse_outer_attributes(input));
        // The attribute nodes are handed over for good, to become the first children of the item;
        // the local vector must not be used after this.
        return parse_item_after_attributes(input, std::move(attributes));
      });
  // The shape has to match what parse_item builds when it reads the attributes itself: both of
  // them in source order, in front of the Visibility.
  EXPECT_EQ(parsed.result,
            "(ItemFn (Attribute # (AttributeBody (Path (PathSegment inline)))) (Attribute # "
            "(AttributeBody (Path (PathSegment cold)))) (Visibility) (Signature fn (Name f) "
            "(FnArgs)) (Block))");
  EXPECT_TRUE(parsed.round_trip);
}

// Asks the question on a fresh stream for each text. The stream is given the address of `depth`,
// so the counter is declared first and outlives it. The tokens belong to the caller's Source,
// which also has to last until the answer is there.
bool starts_at(const Source& source) {
  int depth = 0;
  ParseStream input(source.tokens, Span::call_site(), &depth);
  return starts_item(input);
}

TEST(StartsItem, ItemsAndExpressions) {
  // Many of these keywords can also begin an expression, and what follows them decides. `const`
  // before a name, `_` or another function qualifier starts an item, but `const {` starts a block;
  // `union U` is an item and `union = 1` an assignment. `macro_rules! m {}` counts as an item,
  // whereas the plain call `m!()` in the other list does not. When a new item kind is added, it
  // needs an entry here as well as in the shape tables.
  const char* items[] = {
      "pub fn f() {}",
      "fn f() {}",
      "struct S;",
      "enum E {}",
      "union U {}",
      "trait T {}",
      "impl X {}",
      "mod m;",
      "use a;",
      "type A = u8;",
      "static X: u8 = 1;",
      "static mut X: u8 = 1;",
      "extern crate a;",
      "extern \"C\" fn f() {}",
      "extern {}",
      "extern \"C\" {}",
      "const X: u8 = 1;",
      "const _: () = ();",
      "const fn f() {}",
      "const unsafe fn f() {}",
      "const async fn f() {}",
      "unsafe fn f() {}",
      "unsafe impl X for Y {}",
      "unsafe trait T {}",
      "unsafe extern \"C\" {}",
      "async fn f() {}",
      "async unsafe fn f() {}",
      "macro_rules! m {}",
      "safe fn f();",
  };
  // Blocks, closures and expressions that begin with the same keywords.
  const char* not_items[] = {
      "union.f()",        "union = 1", "const { 1 }", "unsafe { 1 }", "async { 1 }",
      "async move { 1 }", "m!()",      "x + 1",       "let x = 1;",
  };
  // Failures do not stop the loops, and the text is printed with them, so one run lists all the
  // wrong answers.
  for (const char* text : items) EXPECT_TRUE(starts_at(lex_source(text))) << text;
  for (const char* text : not_items) EXPECT_FALSE(starts_at(lex_source(text))) << text;
  // Invisible groups: a `$vis` before an item, an `$i:item`, and an `$e:expr`.
  struct GroupCase {
    const char* source;
    // Becomes the invisible group that stands for `$0` in `source`.
    const char* fragment;
    // The expected answer of starts_item().
    bool item;
  };
  // A group can decide the answer in two ways. As a visibility it leaves the decision to the `fn`
  // behind it. Standing alone, it has to be looked into: `#[a] struct S;` is an item once the
  // attribute is passed, while `unsafe { 1 }` is none, although `unsafe` can begin an item.
  const GroupCase groups[] = {
      {"$0 fn f() {}", "", true},    {"$0 fn f() {}", "pub", true}, {"$0", "#[a] struct S;", true},
      {"$0", "unsafe { 1 }", false}, {"$0 + 1", "x", false},
  };
  for (const GroupCase& c : groups) {
    EXPECT_EQ(starts_at(lex_with_fragments(c.source, {c.fragment})), c.item)
        << c.source << " with " << c.fragment;
  }
}

// Positions work as for expressions: columns start at 0, the end of a group points at its closing
// delimiter, and the end of the source gives `?`. In `struct S { a }` the missing `:` is thus
// reported at the `}`, 1:13. Some errors are known late but point back to the cause: `pub impl X
// {}` is blamed on the `pub` at 1:0, and `impl dyn X for Y {}` on the `dyn` at 1:5, which is a
// fine type and is wrong only because `for` follows. In `m!{};` the item ends at the brace, so the
// `;` is left over at 1:4.
TEST(ParseItem, Errors) {
  const Case cases[] = {
      {"struct", "unexpected end of input, expected identifier @ ?"},
      {"struct S", "unexpected end of input, expected `{`, `(` or `;` @ ?"},
      {"struct S { a }", "unexpected end of input, expected `:` @ 1:13"},
      {"struct S { a: u8 b: u8 }", "expected `,` @ 1:17"},
      {"struct S<T> where T: X", "unexpected end of input, expected `{` or `;` @ ?"},
      {"struct S(u8)", "unexpected end of input, expected `;` @ ?"},
      {"struct fn;", "expected identifier, found keyword `fn` @ 1:7"},
      {"fn fn() {}", "expected identifier, found keyword `fn` @ 1:3"},
      {"fn f", "unexpected end of input, expected `(` @ ?"},
      {"fn f()", "unexpected end of input, expected `{` or `;` @ ?"},
      {"fn f(x) {}", "unexpected end of input, expected `:` @ 1:6"},
      {"fn f(x: u8, ..., y: u8);", "expected `)` after `...` @ 1:17"},
      {"trait T { fn f(&self) }", "unexpected end of input, expected `{` or `;` @ 1:22"},
      {"impl {}", "expected type @ 1:5"},
      {"impl dyn X for Y {}", "expected trait path @ 1:5"},
      {"impl X", "unexpected end of input, expected `{` @ ?"},
      {"use a::;", "expected identifier @ 1:7"},
      {"use a::fn;", "expected identifier, found keyword `fn` @ 1:7"},
      {"use a::b", "unexpected end of input, expected `;` @ ?"},
      {"use a::{b c};", "expected `,` @ 1:10"},
      {"#[]", "unexpected end of input, expected identifier @ 1:2"},
      {"#[a = ]", "unexpected end of input, expected expression @ 1:6"},
      {"#[a]", "unexpected end of input, expected item @ ?"},
      {"pub(crate)", "unexpected end of input, expected item @ ?"},
      {"pub(in) struct S;", "unexpected end of input, expected identifier @ 1:6"},
      {"enum E { A = }", "unexpected end of input, expected expression @ 1:13"},
      {"enum E { A B }", "expected `,` @ 1:11"},
      {"union U;", "expected `{` @ 1:7"},
      {"mod;", "expected identifier @ 1:3"},
      {"mod a", "unexpected end of input, expected `{` or `;` @ ?"},
      {"const X: u8 = 1", "unexpected end of input, expected `;` @ ?"},
      {"const { }", "expected identifier @ 1:6"},
      {"type A = ;", "expected type @ 1:9"},
      {"let x = 1;", "expected item @ 1:0"},
      {"extern \"C\" struct S;", "expected item @ 1:0"},
      {"pub impl X {}", "unexpected visibility @ 1:0"},
      {"pub m!();", "unexpected visibility @ 1:0"},
      {"m!()", "unexpected end of input, expected `;` @ ?"},
      {"m!{};", "unexpected token @ 1:4"},
  };
  expect_errors(cases, parse_item);
  // Unclosed groups never reach the parser.
  for (const char* source : {"fn f(", "struct S {"}) {
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the prefix. The lexer's own wording is left open here.
    EXPECT_EQ(parse_error(source, parse_item).rfind("does not lex: ", 0), 0u) << source;
  }
}

TEST(ParseItem, DeepNestingIsAnError) {
  // Modules in modules, and use groups in use groups, as deep as the lexer lets them be.
  const std::string modules =
      repeat("mod a { ", kMaxParseDepth + 8) + repeat("}", kMaxParseDepth + 8);
  // The prefix also shows that the lexer let the text through, since its refusals begin with `does
  // not lex: `. The exact position is not compared, because it shifts with kMaxParseDepth.
  EXPECT_EQ(parse_error(modules, parse_item).rfind("too deeply nested @ ", 0), 0u);
  // The groups hold no names at all. Depth has to be counted on the way in, before the parser
  // reaches the empty innermost group.
  const std::string uses =
      "use " + repeat("{", kMaxParseDepth + 8) + repeat("}", kMaxParseDepth + 8) + ";";
  // Use groups nest through use trees and not through items, so counting the depth of items alone
  // would not catch this source.
  EXPECT_EQ(parse_error(uses, parse_item).rfind("too deeply nested @ ", 0), 0u);
}

// Counts the node itself and everything below it, by recursion over the children. The recursion
// goes as deep as the tree, which suits the fixtures but not the absurd inputs above.
size_t count_kind(const Node& node, NodeKind kind) {
  size_t n = node.kind == kind ? 1 : 0;
  for (const Child& c : node.children) {
    // A child can be a token instead of a node; node() is then null and there is nothing to
    // descend into.
    if (c.node()) n += count_kind(*c.node(), kind);
  }
  return n;
}

std::string read_fixture(const std::string& name) {
  // The path is relative to the repository. The caller treats empty text as a failure, so a
  // fixture that yields nothing does not go unnoticed.
  return syntax_testing::read_repo_file("core/tests/fixtures/items/" + name);
}

TEST(ParseFile, Fixtures) {
  // Hides the syntax_testing::Case imported above for the length of this test, because a count is
  // expected here and not a text.
  struct Case {
    const char* file;
    // Items at the top level of the file. Inner attributes of the file and items nested inside
    // others are not counted.
    size_t items;
  };
  // The counts go with the fixture files: adding or removing a top-level item in one of them means
  // changing its number here.
  const Case cases[] = {{"ring_buffer.rs", 16}, {"ffi.rs", 20}, {"registry.rs", 17}};
  for (const Case& c : cases) {
    const std::string text = read_fixture(c.file);
    // An empty file would parse without error into an empty SourceFile and fail later just by its
    // count, so it is caught here, where the message names the cause. A failed ASSERT ends the
    // test, and the remaining fixtures are then not tried.
    ASSERT_FALSE(text.empty()) << c.file;
    Source source = lex_source(text);
    ASSERT_TRUE(source.lex_error.empty()) << c.file << ": " << source.lex_error;
    Result<NodePtr> file = parse_file(source.tokens);
    // The error has no readable position by itself; the map of the source it came from turns it
    // into line and column, so `source` has to be kept until here.
    ASSERT_TRUE(file) << c.file << ": " << describe_error(source.map, file.error());
    // Compares tokens and not text, so the layout of the fixture does not matter, but a token that
    // is lost, added or moved does.
    EXPECT_EQ(to_tokens(**file), source.tokens) << c.file;
    // The whole tree is searched, not just its top level, so one Verbatim node deep inside a
    // function body is enough to fail the fixture.
    EXPECT_EQ(count_kind(**file, NodeKind::Verbatim), 0u) << c.file;
    size_t items = 0;
    for (const Child& child : (*file)->children) {
      // Attribute nodes among the direct children belong to the file itself and not to an item, so
      // they are left out. Attributes of an item are its own children and never show up at this
      // level.
      if (child.node() && child.node()->kind != NodeKind::Attribute) ++items;
    }
    EXPECT_EQ(items, c.items) << c.file;
  }
}

TEST(ParseFile, InnerAttributesThenItems) {
  // The doc comment counts as a second inner attribute: in the shape below it has an ExprLit, the
  // text of the comment, which `#![no_std]` lacks. The `#[cfg(x)]` after them is an outer
  // attribute and belongs to the module.
  Source source = lex_source("#![no_std]\n//! Docs.\nuse a;\n#[cfg(x)] mod b;");
  Result<NodePtr> file = parse_file(source.tokens);
  ASSERT_TRUE(file);
  // Unlike the shapes in the tables above, kind_tree gives node kinds without their tokens, so
  // `use a` and `use b` would look the same here. The token comparison after it covers names and
  // punctuation.
  EXPECT_EQ(
      kind_tree(**file),
      "(SourceFile (Attribute (AttributeBody (Path (PathSegment)))) (Attribute "
      "(AttributeBody (Path (PathSegment)) (ExprLit (Literal)))) (ItemUse (Visibility) "
      "(UseTree)) (ItemMod (Attribute (AttributeBody (Path (PathSegment)) (AttributeTokens))) "
      "(Visibility) (Name)))");
  EXPECT_EQ(to_tokens(**file), source.tokens);

  // Inner attributes are allowed only before the first item, so the `#!` at 1:7 is read as the
  // start of an item and refused. The loose `}` does not get as far as the parser, because the
  // lexer already reports it.
  const Case errors[] = {
      {"use a; #![inner]", "expected item @ 1:7"},
      {"fn f() {} }", "does not lex: unexpected closing delimiter: `}` @ 1:10"},
      {"fn f() {} 1", "expected item @ 1:10"},
  };
  for (const Case& c : errors) {
    Source lexed = lex_source(c.source);
    // parse_file takes a whole file's tokens, so lexing is a separate step here. A lex error is
    // given the same prefix as in the other tests, and the case ends there, because the tokens of
    // a failed lex are not meant to be parsed.
    if (!lexed.lex_error.empty()) {
      EXPECT_EQ("does not lex: " + lexed.lex_error, c.expected) << c.source;
      continue;
    }
    Result<NodePtr> parsed = parse_file(lexed.tokens);
    // Has to stop the test when parsing succeeds: the next line asks for the error, which exists
    // only after a failure.
    ASSERT_FALSE(parsed) << c.source;
    EXPECT_EQ(describe_error(lexed.map, parsed.error()), c.expected) << c.source;
  }
  // An empty file is an empty SourceFile.
  Result<NodePtr> empty = parse_file({});
  ASSERT_TRUE(empty);
  // There is no placeholder child for the missing items, so a walk over the children of an empty
  // file has nothing to visit.
  EXPECT_EQ(kind_tree(**empty), "(SourceFile)");
}

}  // namespace
}  // namespace lk
