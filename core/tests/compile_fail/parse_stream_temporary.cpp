// A ParseStream points into the token vector it reads: built from a temporary, it would read
// freed memory. The constructor for temporaries is deleted, so this must not compile; with
// LK_CONTROL the same stream over a named vector compiles, which shows that the failure is that
// one.
// error: deleted (function|constructor)
#include "syntax/parse_stream.h"

namespace lk {

int read_first() {
  int depth = 0;
#ifdef LK_CONTROL
  const TokenVec tokens{TokenTree::ident("x", Span::call_site())};
  ParseStream input(tokens, Span::call_site(), &depth);
#else
  ParseStream input(TokenVec{TokenTree::ident("x", Span::call_site())}, Span::call_site(), &depth);
#endif
  return input.at_end() ? 0 : 1;
}

}  // namespace lk
