// The grammar reads keywords and punctuation only through the constants of keywords.h: a word or
// operator written as text (and so possibly misspelt) does not compile. With LK_CONTROL the same
// reads through the constants compile.
// error: (cannot|could not) convert|no matching|invalid conversion
#include "syntax/parse_stream.h"

namespace lk {

bool starts_struct(const ParseStream& input) {
#ifdef LK_CONTROL
  return input.peek_keyword(kw::Struct) && !input.peek_punct(punct::PathSep, 1);
#else
  return input.peek_keyword("strcut") && !input.peek_punct("::", 1);
#endif
}

}  // namespace lk
