// `#[pinned_drop]` entry. Until its validation and rewrite land, the impl block passes through.
#include "pinned_drop/mod.h"

namespace lk {

TokenVec pinned_drop(const TokenVec& /*args*/, const TokenVec& item) { return item; }

}  // namespace lk
