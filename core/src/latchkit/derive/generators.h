// The generators of the derive, each one step of the output; `derive.cpp` runs them in order.
#pragma once

#include "latchkit/derive/context.h"
#include "syntax/error.h"
#include "syntax/views.h"

namespace lk {

// Refuses an item whose copied tokens (its name, generics, where clause and field types) name
// something the constant scope declares, where they would mean the generated item instead. Runs
// after the field walk, which settles what the scope declares.
Status check_scope_names(const Context& context, const DataView& item);
// Whether a part of the item holds a macro invocation (`path!(…)`), at any depth, whose output no
// check of the tokens can see.
bool calls_macro(const Node& part);

// Projection types and method bodies of a struct (`fields` is its FieldsNamed or FieldsUnnamed
// node, or nullptr for a unit struct) and of an enum (its Variants node).
Status parse_struct(Context& context, Node* fields, GenerateTokens& out);
Status parse_enum(Context& context, Node& variants, GenerateTokens& out);

// Shape checks, run by parse_struct and parse_enum.
Status validate_struct(const TokenTree& name, const Node* fields);
Status validate_enum(const Node& variants);

// The inherent `impl` with `project`, `project_ref` and `project_replace` around the three bodies.
TokenVec make_proj_impl(const Context& context, const TokenVec& mut_body, const TokenVec& ref_body,
                        const TokenVec& owned_body);

// The `#[repr(packed)]` check of the item's attributes, and for a struct (`fields`: its fields, or
// nullptr for a unit struct) the function whose field borrows the compiler rejects on a packed
// type; nothing for an enum.
Result<TokenVec> ensure_not_packed(const Context& context, const Node* fields);

// `fn «name» «impl_generics» (this: &Name «type_generics») «where» { «statements*» }`: a function
// over the item that nothing calls, for what the compiler checks in its body.
TokenVec item_check_fn(const Context& context, const TokenTree& name, Vec<TokenVec>&& statements);

// The conditional `Unpin` implementation and the drop guard.
TokenVec make_unpin_impl(const Context& context);
// Whether the `Unpin` implementation holds the hidden struct's copies of pinned field types to
// the fields' own types (a function in the scope): when a pinned field's type calls a macro.
bool asserts_pinned_types(const Context& context);
TokenVec make_drop_impl(const Context& context);

// Lint allowances: the list on the constant scope and on named projection types, and the lists
// of the mutable, shared and owned projection types.
TokenVec global_allowed_lints();
struct ProjectionLints {
  TokenVec mut_lints;
  TokenVec ref_lints;
  TokenVec owned_lints;

  const TokenVec& of(Projection which) const {
    return which == Projection::Mut   ? mut_lints
           : which == Projection::Ref ? ref_lints
                                      : owned_lints;
  }
};
ProjectionLints proj_allowed_lints(const Context& context);

}  // namespace lk
