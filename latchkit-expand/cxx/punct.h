// The question every part of the tool asks of a token.
#pragma once

#include "syntax/token.h"

namespace lkx {

inline bool is_punct(const lk::TokenTree& token, char c) {
  return token.is_punct() && token.punct_char() == c;
}

}  // namespace lkx
