// The parenthesized-group reader.
#include "utils/parenthesized.h"

namespace lk {

Result<ParseStream> parenthesized(ParseStream& input) {
  // Peeking leaves the cursor before the offending token, so the caller can still read it.
  if (!input.peek_group(Delimiter::Parenthesis)) return input.error_expected("parentheses");
  return input.enter_group();
}

}  // namespace lk
