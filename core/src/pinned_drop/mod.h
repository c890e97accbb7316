// `#[pinned_drop]`: validation and rewrite of an `impl PinnedDrop for T` block.
#pragma once

#include "syntax/token.h"

namespace lk {

// The rewritten impl block, or the error invocations (with a fallback where one helps).
TokenVec pinned_drop(const TokenVec& args, const TokenVec& item);

}  // namespace lk
