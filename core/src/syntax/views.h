// Typed views: names for the parts of the nodes that generators read, so that no call site lists
// child positions or kinds. A view borrows its node; the node must outlive it. Parts that may be
// absent come back as nullptr. A view hands out non-const nodes, as the tree itself does, for the
// passes that rewrite a part in place.
#pragma once

#include "syntax/node.h"
#include "syntax/str.h"
#include "syntax/vec.h"

namespace lk {

// Attribute* Visibility (Name ':')? Type
struct FieldView {
  Node* node;

  Vec<const Node*> attributes() const;
  Node* visibility() const;        // Visibility, or Invisible for a `$vis`
  const TokenTree* name() const;   // named fields only
  const TokenTree* colon() const;  // named fields only
  Node* type() const;
};

// Attribute* Visibility Name (FieldsNamed | FieldsUnnamed)? ('=' Expr)?
struct VariantView {
  Node* node;

  Vec<const Node*> attributes() const;
  const TokenTree& name() const;
  Node* fields() const;        // FieldsNamed or FieldsUnnamed; nullptr for a unit variant
  Node* discriminant() const;  // the expression after `=`
};

// A struct, enum or union definition: Attribute* Visibility keyword Name Generics? WhereClause?
// and its body (fields, or variants).
struct DataView {
  Node* node;

  Vec<const Node*> attributes() const;
  Node* visibility() const;
  const TokenTree& keyword() const;  // `struct`, `enum` or `union`
  const TokenTree& name() const;
  Node* generics() const;
  Node* where_clause() const;
  Node* fields() const;    // FieldsNamed or FieldsUnnamed of a struct or union; nullptr if unit
  Node* variants() const;  // Variants of an enum
};

// An impl block (ItemImpl), its parts found in one walk over its children:
//   Attribute* Visibility? `default`? `unsafe`? `impl` Generics? (Path `for`)? Type WhereClause?
//   ImplItems
// The parts are nodes, which keep their place while the block's children change, so a rewrite
// keeps its view while it inserts attributes (counting them in `attribute_count`).
struct ImplView {
  explicit ImplView(Node& block);

  Node* block;
  size_t attribute_count = 0;  // the leading outer attributes
  bool is_unsafe = false;
  Span unsafe_span;  // of the `unsafe` before `impl`, when `is_unsafe`
  Node* generics = nullptr;
  Node* trait_path = nullptr;  // a Path, or the Invisible group of a `$tr:path`
  Node* self_ty = nullptr;
  Node* where_clause = nullptr;
  Node* items = nullptr;  // ImplItems
};

// What a `macro_rules!` fragment's invisible group holds (TypeGroup, ExprGroup, PatGroup,
// Invisible), through any number of them; any other node is itself. nullptr stays nullptr.
const Node* through_fragments(const Node* node);
Node* through_fragments(Node* node);

// Whether a Path (or the group of a `$p:path`) is exactly the identifier `name`, `r#` or not: one
// segment, no `::` before it, no arguments.
bool is_ident_path(const Node& path, Str name);

// Path (AttributeTokens | `=` Expr)?: an attribute's content (AttributeBody) or one item of a
// list in it (the `packed(2)` of `repr(C, packed(2))`, a Meta); the invisible group of a
// `$m:meta` fragment stands for what it holds.
struct MetaView {
  const Node* node;  // AttributeBody, Meta, or the Invisible group of either

  const Node& content() const;  // the AttributeBody or Meta itself
  const Node& path() const;
  const TokenTree* arguments() const;  // the delimited group of `name(…)`, `name[…]`, `name{…}`
  const TokenTree* eq() const;         // the `=` of `name = value`
  bool names(Str name) const { return is_ident_path(path(), name); }
};

// `#[meta]` or `#![meta]`.
struct AttributeView {
  const Node* node;

  MetaView meta() const;
  // The path is exactly the identifier `name` (`#[pin]`, `#[r#pin]`, `#[$m]` with `$m` = `pin`),
  // in any form.
  bool names(Str name) const { return meta().names(name); }
};

// The fields of a FieldsNamed or FieldsUnnamed node, in order.
Vec<FieldView> fields_of(const Node& fields);
// The variants of a Variants node, in order.
Vec<VariantView> variants_of(const Node& variants);

// The LifetimeParam, TypeParam and ConstParam children of a Generics node (none for nullptr).
Vec<Node*> generic_params(const Node* generics);
// The predicates of a WhereClause (none for nullptr).
Vec<Node*> where_predicates(const Node* where_clause);
// The lifetime a LifetimeParam declares (a Lifetime node, or the Invisible of a `$l`).
Node* declared_lifetime(const Node& lifetime_param);
// The Name of a TypeParam or ConstParam.
Node* param_name(const Node& param);

}  // namespace lk
