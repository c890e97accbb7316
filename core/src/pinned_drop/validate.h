// The checks a `#[pinned_drop]` block passes before it is rewritten, each reported at the user's
// own tokens; and the readings of its parts that the rewrite shares.
#pragma once

#include <optional>

#include "syntax/error.h"
#include "syntax/node.h"
#include "syntax/views.h"

namespace lk {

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
Status validate_impl(const ImplView& block);

// `fn drop(self: Pin<&mut Self>)`, safe and returning nothing.
Status validate_sig(const Node& signature);

}  // namespace lk
