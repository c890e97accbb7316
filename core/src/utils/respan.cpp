// Respanning of token streams and type paths.
#include "utils/respan.h"

#include "syntax/parser.h"

namespace lk {

TokenVec respan_tokens(const TokenVec& tokens, Span span) {
  TokenVec out = tokens;
  for (TokenTree& t : out) t.set_span(span);
  return out;
}

NodePtr respan(const Node& type_path, Span span) {
  Result<NodePtr> back = parse_all(respan_tokens(to_tokens(type_path), span), parse_type);
  if (!back) internal_error("called `Result::unwrap()` on an `Err` value");
  return std::move(back).value();
}

}  // namespace lk
