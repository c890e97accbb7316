// Placeholder until the front end lands: passes the item through.
#include "latchkit/attribute.h"

namespace lk {

Result<TokenVec> parse_attribute(const TokenVec& /*args*/, const TokenVec& item) { return item; }

}  // namespace lk
