// The conditional `Unpin` implementation.
#include "latchkit/derive/generators.h"

namespace lk {

TokenVec make_unpin_impl(const Context& /*context*/) { return {}; }

}  // namespace lk
