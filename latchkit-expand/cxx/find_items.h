// Finding the items of a parsed file that the macros would expand: every item under an outer
// `#[latchkit]` (or `#[latchkit(…)]`, `#[latchkit::latchkit]`, a `use … as` alias of either) and
// every item under `#[pinned_drop]`, in source order.
#pragma once

#include <string>
#include <vector>

#include "syntax/node.h"
#include "syntax/token.h"

namespace lkx {

enum class MacroKind { Latchkit, PinnedDrop };

struct Invocation {
  MacroKind kind;
  const lk::Node* item;
  const lk::Node* attribute;  // the invoking attribute, an outer attribute of `item`
  lk::TokenVec args;          // the tokens inside its delimiters, as rustc passes them
  lk::TokenVec input;         // the item as rustc passes it to the attribute
  std::string name;           // the item's name (a `#[pinned_drop]` impl: its self type's)
};

std::vector<Invocation> find_invocations(const lk::Node& file);

}  // namespace lkx
