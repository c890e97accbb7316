// The dispatch of the two `#[latchkit]` entry points: each turns its result, value or error,
// into the tokens handed back to the compiler.
#pragma once

#include "syntax/token.h"

namespace lk {

// `#[latchkit(args)] item`: the re-emitted item, or only the error invocations.
TokenVec attribute(const TokenVec& args, const TokenVec& item);
// The hidden derive: the generated code after the item, or only the error invocations.
TokenVec derive(const TokenVec& item);

}  // namespace lk
