// Dispatch of `#[latchkit]` and its derive.
#include "latchkit/mod.h"

#include "latchkit/attribute.h"
#include "syntax/error.h"

namespace lk {

TokenVec attribute(const TokenVec& args, const TokenVec& item) {
  Result<TokenVec> expanded = parse_attribute(args, item);
  if (!expanded) return to_compile_errors(expanded.error());
  return std::move(expanded).value();
}

// The generators are not in place yet: the derive accepts every item and adds nothing.
TokenVec derive(const TokenVec& /*item*/) { return {}; }

}  // namespace lk
