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

// Whether a Path is exactly the identifier `name`: one segment, no `::` before it, no arguments.
bool is_ident_path(const Node& path, Str name);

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
