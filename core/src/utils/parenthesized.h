// Reading a parenthesized group as a stream of its own, for argument grammars written inside
// `name(…)`.
#pragma once

#include "syntax/parse_stream.h"

namespace lk {

//   (a, b)   — consumes the group and reads its content; "expected parentheses" (nothing consumed)
// when the next tree is not a parenthesized group.
Result<ParseStream> parenthesized(ParseStream& input);

}  // namespace lk
