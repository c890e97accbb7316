// Respanning of token streams and type paths.
#include "utils/respan.h"

#include "syntax/parse_as.h"

namespace lk {

TokenVec respan_tokens(const TokenVec& tokens, Span span) {
  TokenVec out = tokens;
  for (TokenTree& t : out) t.set_span(span);
  return out;
}

NodePtr respan(const Node& type_path, Span span) {
  return parse_generated(Syntax::Type, respan_tokens(to_tokens(type_path), span));
}

}  // namespace lk
