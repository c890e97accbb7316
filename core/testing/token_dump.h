// The span-blind comparison and the dump that golden tests of generated code use.
#pragma once

#include <string>

#include "syntax/token.h"

namespace lk {

// Same kinds, texts, raw flags, punct characters and spacing, delimiters, all the way down; spans
// and host markers are not compared. For golden tests.
bool same_tokens(const TokenVec& a, const TokenVec& b);
bool same_tokens(const TokenTree& a, const TokenTree& b);

// Every token with what `to_string` leaves out (kind, spacing, raw flag), e.g.
// `ident:r#type punct:'J ident:a group:(literal:1)`, for test failure messages.
std::string dump(const TokenVec& tokens);

}  // namespace lk
