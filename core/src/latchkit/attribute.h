// The `#[latchkit]` attribute front end: checks the item and re-emits it with the hidden derive
// and the argument carrier.
#pragma once

#include "syntax/error.h"

namespace lk {

Result<TokenVec> parse_attribute(const TokenVec& args, const TokenVec& item);

}  // namespace lk
