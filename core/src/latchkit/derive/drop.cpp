// The drop guard.
#include "latchkit/derive/generators.h"

namespace lk {

TokenVec make_drop_impl(const Context& /*context*/) { return {}; }

}  // namespace lk
