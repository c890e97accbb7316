// The rewrite of a valid `#[pinned_drop]` block into the companion trait's implementation, and the
// empty implementation that stands in for an invalid one.
#pragma once

#include <optional>

#include "syntax/node.h"
#include "syntax/str.h"
#include "syntax/views.h"

namespace lk {

// Rewrites, in place, a block that validate_impl accepted: the trait becomes the companion's
// `PinnedDrop`, whose `drop` is unsafe and calls the user's body moved into the inner function
// `__drop_inner`, where `Self` is the concrete type and `self` is `__self`.
// `krate` is the path given with `crate = …`, if any.
void expand_impl(ImplView& block, const std::optional<TokenVec>& krate);

// `impl<…> ::latchkit::__private::PinnedDrop for «self type» where … { unsafe fn drop(…) {} }`, so
// that the `Drop` implementation generated for the type still finds the trait while the block's
// error is reported.
TokenVec fallback_impl(const ImplView& block, const std::optional<TokenVec>& krate);

// Inserts the attribute that `text` is (`#[doc(hidden)]`), at the call site, after the block's
// outer attributes.
void append_attribute(ImplView& block, Str text);

}  // namespace lk
