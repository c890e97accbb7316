// Dispatch of `#[latchkit]` and its derive.
#include "latchkit/mod.h"

#include "latchkit/attribute.h"
#include "latchkit/derive/derive.h"
#include "syntax/error.h"

namespace lk {

// Hands decoded tokens to the parser of each entry point; a failure yields its compile errors
// alone, with no fallback beside them as pinned_drop may add.
TokenVec attribute(const TokenVec& args, const TokenVec& item) {
  Result<TokenVec> expanded = parse_attribute(args, item);
  if (!expanded) return to_compile_errors(expanded.error());
  return std::move(expanded).value();
}

// Takes no arguments, since expand_into drops the caller's argument records for this entry.
TokenVec derive(const TokenVec& item) {
  Result<TokenVec> generated = parse_derive(item);
  if (!generated) return to_compile_errors(generated.error());
  return std::move(generated).value();
}

}  // namespace lk
