// The check of the `#[pinned_drop]` rewrite on one destructor body, for the corpus test and the
// fuzzer: the body goes through the macro as
//   impl<__T> PinnedDrop for __Probe<__T> { fn drop(self: Pin<&mut Self>) «body» }
// and the inner function's body must be the user's, token for token and span for span, except
// that `self` became `__self` and `Self` one of `__Probe<__T>`, `__Probe::<__T>` or
// `<__Probe<__T>>` at the span of the `Self` (the `::` after such a `Self` may be the call
// site's); and no `self` or plain `Self` may be left outside nested items, macros containing `fn`
// and attributes.
#pragma once

#include <cstddef>
#include <string>

#include "syntax/token.h"

namespace lk {

struct DropBodyCheck {
  bool expanded = false;  // false: the macro answered with an error (the body reads as no block)
  std::string fault;      // the first fault of the rewrite; empty when there is none
  size_t self_types = 0;  // `Self` tokens replaced
  size_t receivers = 0;   // `self` tokens replaced
};

// `body`: a brace-delimited group, a function's body.
DropBodyCheck check_drop_body(const TokenTree& body);

}  // namespace lk
