// The names the derive makes up for the items it generates. Each one is declared by one
// generator, and the scope-name check refuses it in the user's copied tokens: both read it here,
// so the check cannot miss a name that a generator declares.
#pragma once

#include "syntax/str.h"
#include "syntax/token.h"

namespace lk {

// Names that do not depend on the item.
inline constexpr Str kRuntimeAlias = "_latchkit";  // the scope's name for the runtime crate
inline constexpr Str kAssertNotPacked = "__assert_not_repr_packed";
inline constexpr Str kAssertPinnedTypes = "__assert_pinned_types";

// Names made from the item's, at its span and without its `r#`.
TokenTree projection_name(const TokenTree& item_name);        // __«Name»Projection
TokenTree projection_ref_name(const TokenTree& item_name);    // __«Name»ProjectionRef
TokenTree projection_owned_name(const TokenTree& item_name);  // __«Name»ProjectionOwned
TokenTree unpin_struct_name(const TokenTree& item_name);      // __«Name»
TokenTree drop_guard_name(const TokenTree& item_name);        // «Name»MustNotImplDrop

}  // namespace lk
