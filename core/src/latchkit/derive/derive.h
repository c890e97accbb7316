// The hidden derive that `#[latchkit]` places on the item.
#pragma once

#include "syntax/error.h"

namespace lk {

// The code that follows the item: projection types, methods, the `Unpin` and drop guards.
Result<TokenVec> parse_derive(const TokenVec& item);

}  // namespace lk
