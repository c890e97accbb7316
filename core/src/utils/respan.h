// Giving the tokens of a piece of syntax one span, so that an inserted copy points at the user's
// token it stands for.
#pragma once

#include "syntax/node.h"

namespace lk {

// Every top-level tree gets `span`; a group gets it on its delimiters only, its content keeps its
// own spans.
TokenVec respan_tokens(const TokenVec& tokens, Span span);

// The type path printed, respanned and read back as a type.
NodePtr respan(const Node& type_path, Span span);

}  // namespace lk
