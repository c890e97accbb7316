// Searching a list of outer attributes for the one of a given name, strictly (only the bare form,
// at most once) or loosely (the first, in any form).
#pragma once

#include <optional>

#include "syntax/error.h"
#include "syntax/node.h"
#include "syntax/str.h"
#include "syntax/vec.h"

namespace lk {

using AttributeList = Vec<const Node*>;

// The Attribute children of `node` (its outer attributes, in source order).
AttributeList attributes_of(const Node& node);
// The Attribute nodes of a list (parse_outer_attributes), in order.
AttributeList attributes_of(const Vec<NodePtr>& list);

// Whether the attribute's path is exactly the single identifier `name`: no leading `::`, one
// segment, no generic arguments; `r#name` and a `$m:meta` fragment holding it are the same.
bool names(const Node& attribute, Str name);

// The position of the one attribute named `name`, nothing when there is none; a second one is
// "duplicate #[name] attribute", and one with arguments (`#[pin(x)]`, `#[pin = 1]`) is
// "unexpected token in attribute" at its `(` or `=`.
Result<std::optional<size_t>> position_exact(const AttributeList& attributes, Str name);

// The first attribute named `name`, in any form, or nullptr.
const Node* find(const AttributeList& attributes, Str name);

}  // namespace lk
