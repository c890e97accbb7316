// `macro_rules!` fragments reach a macro as invisible groups, which is how rustc keeps
// `$t` = `dyn A + Send` one type and `$e` = `1 + 2` one operand. Once a macro rebuilds a group
// around such a fragment, rustc forgets the invisible group and reads the tokens afresh
// (`[u8; $e * 2]` would become `[u8; 1 + 2 * 2]`). Generated code that places the user's types and
// expressions inside groups of its own therefore spells the grouping out.
#pragma once

#include "syntax/node.h"

namespace lk {

// Every type, expression and pattern fragment below `node` becomes the parenthesised form of what
// it holds, except where the grammar has no parenthesised form or needs none (generic arguments,
// attribute values, range pattern bounds), which keep their fragment.
void parenthesize_fragments(Node& node);

}  // namespace lk
