// Generic parameter lists as generated code writes them, and the projection lifetime.
//
// The three printed forms of one list (each prints nothing for an absent or empty list):
//   declaration  <'a, T: Clone = u8, const N: usize = 3>   the node itself
//   impl         <'a, T: Clone, const N: usize>            after `impl` and a function's name
//   type         <'a, T, N>                                after a type's name
// A where clause prints as `where` and its predicates, or as nothing without predicates.
#pragma once

#include "syntax/node.h"

namespace lk {

TokenVec impl_generics(const Node* generics);
TokenVec type_generics(const Node* generics);
TokenVec where_tokens(const Node* where_clause);

// The three pieces of an `impl` header, as in
//   impl «impl_generics» Trait for Foo «type_generics» «where_clause» {}
struct SplitGenerics {
  TokenVec impl_generics;
  TokenVec type_generics;
  TokenVec where_clause;
};
SplitGenerics split_for_impl(const Node* generics, const Node* where_clause);

// An empty where clause whose `where` is at the call site.
NodePtr make_where_clause();
// One more predicate after a clause's own: exactly one `,` separates it from the predicate before
// (a trailing `,` the user wrote serves). `push_predicate` appends it to the clause, which is made
// when absent; `where_tokens_with` prints the clause (which may hold no predicate) with it, for a
// predicate that is fixed text around pieces of the item and need not be read back as a node.
void push_predicate(NodePtr& where_clause, NodePtr predicate);
TokenVec where_tokens_with(const Node& where_clause, TokenVec&& predicate);

// `lifetime` (a Lifetime node) becomes the first parameter, with a `,` at the call site before
// any others; `<` and `>` are made at the call site when the list was absent.
void insert_lifetime(NodePtr& generics, const Node& lifetime);

// `name` (such as `'pin`) lengthened with `_` until no lifetime declared anywhere in the generics
// or the where clause (parameters and every `for<…>` binder) begins with it, and no `for<…>`
// binder of the item's body (its fields or variants, or nullptr) declares it.
Text determine_lifetime_name(Text name, const Node* generics, const Node* where_clause,
                             const Node* body = nullptr);

// insert_lifetime, and the predicate `«type_name» «type_params» : «lifetime»` that bounds the
// item's type by the lifetime; `type_params` is a parameter list of names only (or nullptr).
NodePtr insert_lifetime_and_bound(NodePtr& generics, const Node& lifetime, const Node* type_params,
                                  const TokenTree& type_name);

}  // namespace lk
