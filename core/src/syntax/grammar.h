// Lookahead and small readers that every grammar area shares; not part of the parser's interface.
#pragma once

#include "syntax/parse_stream.h"

namespace lk {

// A Name node holding `ident`.
NodePtr name_node(TokenTree ident);
//   foo   r#type   — a Name node; keywords are "expected identifier, found keyword `…`".
Result<NodePtr> parse_name(ParseStream& input);

// `self`, `super`, `crate`, `Self` or `$crate`, `n` trees ahead.
bool peek_path_keyword(const ParseStream& input, size_t n = 0);
// An identifier that may be a path segment: a name or one of the path keywords.
bool peek_path_segment(const ParseStream& input, size_t n = 0);
// `a`, `::a`, `Self`…: the start of a path without a qualified self.
bool peek_path_start(const ParseStream& input);
// `m!(…)` or `a::m![…]` at the cursor: a path of plain segments, `!` and a delimited group.
bool peek_macro(const ParseStream& input);

}  // namespace lk
