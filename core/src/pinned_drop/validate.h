// The checks a `#[pinned_drop]` block passes before it is rewritten, each reported at the user's
// own tokens; and the view of an impl block's parts that the rewrite shares.
#pragma once

#include <cstddef>
#include <optional>

#include "syntax/error.h"
#include "syntax/node.h"

namespace lk {

// Where the parts of an impl block sit among its children (ItemImpl in node_kinds.def).
struct ImplParts {
  size_t attribute_count = 0;  // the leading outer attributes
  const TokenTree* unsafe_token = nullptr;
  Node* generics = nullptr;
  Node* trait_path = nullptr;  // a Path, or the Invisible group of a `$tr:path`
  size_t trait_index = 0;
  Node* self_ty = nullptr;
  Node* where_clause = nullptr;
  Node* items = nullptr;  // ImplItems
};
ImplParts impl_parts(const Node& block);

// The item an associated item slot holds, through the invisible group of an `$i:item` fragment.
Node* associated_item(Node* slot);

// The body of a function item, through the invisible group of a `$b:block` fragment; nullptr for
// a function without one.
Node* fn_body(const Node& fn);

// The path of a path type without a qualified self (through `$t:ty` groups), or nullptr.
const Node* get_ty_path(const Node& type);

// The self type as the path type it must be, through `$t:ty` groups; nullptr for any other type.
const Node* self_type_path(const Node& self_ty);

// `#[pinned_drop]` takes no argument but `crate = path`, whose path it returns.
Result<std::optional<TokenVec>> check_arguments(const TokenVec& args);

// The block is an impl of `PinnedDrop` for a path type holding exactly one method, `drop`, whose
// signature `validate_sig` accepts.
Status validate_impl(const Node& block);

// `fn drop(self: Pin<&mut Self>)`, safe and returning nothing.
Status validate_sig(const Node& signature);

}  // namespace lk
