// The visibility of generated projection types: public items get crate visibility, so that the
// projections never widen what the user exported.
#pragma once

#include "syntax/node.h"

namespace lk {

// Plain `pub` becomes `pub(crate)` at the `pub` keyword's span; every other visibility comes back
// as an unchanged copy.
NodePtr determine_visibility(const Node& visibility);

}  // namespace lk
