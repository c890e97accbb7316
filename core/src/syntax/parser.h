// The grammar routines of the syntax layer, one file per grammar area (parse_attr, parse_path,
// parse_generics, parse_type, parse_expr, parse_stmt, parse_pat, parse_item). Each reads from the
// stream, returns the node it built with every token it consumed, and fails with the layer's own
// message at the token where reading stopped. Node shapes are listed in node_kinds.def.
#pragma once

#include "syntax/parse_stream.h"
#include "syntax/vec.h"

namespace lk {

// ---- whole inputs ---------------------------------------------------------------------------
// A whole source file: inner attributes, then items to the end.
Result<NodePtr> parse_file(const TokenVec& tokens);

// ---- attributes, visibility, macros (parse_attr.cpp) ----------------------------------------
//   #[derive(Debug)]   #![allow(x)]   #[doc = "text"]
// Every outer (or inner) attribute at the cursor, in order: a list, which the caller places where
// attributes belong (parse_item_after_attributes, a node whose shape begins with them).
Result<Vec<NodePtr>> parse_outer_attributes(ParseStream& input);
Result<Vec<NodePtr>> parse_inner_attributes(ParseStream& input);
Result<NodePtr> parse_attribute(ParseStream& input);  // one outer or inner attribute
//   C   packed(2)   align = 8   ⟦packed⟧   — one item of a list inside an attribute's arguments:
// a Meta node (its group an Invisible one for a `$m:meta`); whatever follows it is the caller's.
Result<NodePtr> parse_meta(ParseStream& input);
//   C, packed(2), align = 8,   — the items of a parenthesised list such as `repr(…)` or
// `cfg_attr(…)`, as the children of one Meta node that holds them for a scan.
Result<NodePtr> parse_meta_list(const TokenTree& group);
//   pub   pub(crate)   pub(in a::b)   (nothing: an empty Visibility node)
Result<NodePtr> parse_visibility(ParseStream& input);
//   m!(…)   a::m![…]   m!{…}   — the cursor is at the macro's path.
Result<NodePtr> parse_macro(ParseStream& input);
//   (…)   […]   {…}  kept as raw tokens: a MacroTokens node.
Result<NodePtr> parse_macro_tokens(ParseStream& input);

// ---- paths (parse_path.cpp) -----------------------------------------------------------------
enum class PathStyle : uint8_t {
  Type,  // `Vec<T>`, `Fn(A) -> B`: arguments without `::`
  Expr,  // `Vec::<T>::new`: arguments need `::<`
  Mod,   // `a::b::c`: no arguments (use trees, visibilities, attributes, macro paths)
};
//   a::b::<T>::c
Result<NodePtr> parse_path(ParseStream& input, PathStyle style);
//   <T as Trait>::Assoc   Vec<T>   — appends QSelf? then Path to `into` (TypePath, ExprPath,
//   patterns).
Status parse_qualified_path(ParseStream& input, PathStyle style, Node& into);
//   <'a, T, N = 3, Item: Bound>   ::<T>
Result<NodePtr> parse_generic_args(ParseStream& input);
//   'a   'static   '_
Result<NodePtr> parse_lifetime(ParseStream& input);
// A literal token, `-` literal where `allow_negative`, or `true`/`false`: a Literal node.
Result<NodePtr> parse_literal(ParseStream& input, bool allow_negative);

// ---- generics (parse_generics.cpp) ----------------------------------------------------------
//   <'a, T: Clone = u8, const N: usize>   — nullptr when no `<` follows.
Result<NodePtr> parse_generics(ParseStream& input);
//   where T: Clone, 'a: 'b   — nullptr when no `where` follows.
Result<NodePtr> parse_where_clause(ParseStream& input);
//   Clone + 'a + ?Sized + for<'b> Fn(&'b u8) + use<'a, T>
Result<NodePtr> parse_bounds(ParseStream& input);
//   for<'a, 'b>   — nullptr when no `for` follows.
Result<NodePtr> parse_bound_lifetimes(ParseStream& input);

// ---- types (parse_type.cpp) -----------------------------------------------------------------
//   Vec<T>   &'a mut [u8; 4]   dyn Fn() + Send   impl Iterator<Item = u8>   fn(u8) -> u8
Result<NodePtr> parse_type(ParseStream& input);
// A type where a following `+` is not part of it (`&dyn A + B` is an error in rustc, and after
// `as` or `->` in some positions): bare trait objects and impl types take one bound only.
Result<NodePtr> parse_type_no_bounds(ParseStream& input);
//   -> T   — nullptr when no `->` follows.
Result<NodePtr> parse_return_type(ParseStream& input);

// ---- expressions (parse_expr.cpp) and statements (parse_stmt.cpp) ---------------------------
//   a + b * c   x.f()?   |x| x + 1   S { a: 1 }
Result<NodePtr> parse_expr(ParseStream& input);
// Where a struct literal is not allowed (`if`, `while`, `match` and `for` heads): `S {` ends it.
Result<NodePtr> parse_expr_no_struct(ParseStream& input);
//   { let x = 1; x }
Result<NodePtr> parse_block(ParseStream& input);
// One statement of a block; the cursor is not at the end.
Result<NodePtr> parse_stmt(ParseStream& input);

// ---- patterns (parse_pat.cpp) ---------------------------------------------------------------
//   Some(x) | None   ref mut a @ 1..=5   [first, .., last]   S { a, .. }
Result<NodePtr> parse_pat(ParseStream& input);
// A pattern without a top-level `|` (closure and function parameters).
Result<NodePtr> parse_pat_no_top_alt(ParseStream& input);

// ---- items (parse_item.cpp) -----------------------------------------------------------------
//   pub struct S<T> { a: T }   impl<T> Tr for S<T> { … }   use a::{b, c as d};
Result<NodePtr> parse_item(ParseStream& input);
// Whether the tokens at the cursor (after any outer attributes, which the caller has read) begin
// an item rather than an expression statement: `fn`, `pub`, `struct`, `unsafe impl`,
// `macro_rules!`… but not `unsafe {`, `async move {`, `const {`.
bool starts_item(const ParseStream& input);
// An item whose outer attributes the caller has read already; they become its first children.
Result<NodePtr> parse_item_after_attributes(ParseStream& input, Vec<NodePtr> attributes);

}  // namespace lk
