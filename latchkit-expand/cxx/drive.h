// Running the macros on one invocation as rustc does: `#[latchkit]`, then its derive on what the
// attribute re-emitted; `#[pinned_drop]` alone. The errors come back from the compile-error
// invocations in the output, so they are exactly what rustc would report.
#pragma once

#include <string>
#include <vector>

#include "find_items.h"
#include "syntax/token.h"

namespace lkx {

struct MacroError {
  std::string message;
  lk::Span start;  // the invocation's path
  lk::Span end;    // its braces
};

struct Expansion {
  lk::TokenVec item;       // the attribute's output: for `#[latchkit]` the re-emitted item
  lk::TokenVec generated;  // what the derive adds after the item (none for `#[pinned_drop]`)
  std::vector<MacroError> errors;
};

Expansion drive(const Invocation& invocation);

// The derive's input in the attribute's output: without the inserted derive attribute and the
// derives before it, which rustc takes aside.
lk::TokenVec derive_input(const lk::TokenVec& reemitted);

}  // namespace lkx
