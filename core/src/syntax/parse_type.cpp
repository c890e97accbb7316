// Types.
#include "syntax/parser.h"

namespace lk {

Result<NodePtr> parse_type(ParseStream& input) { return input.error_expected("type"); }
Result<NodePtr> parse_type_no_bounds(ParseStream& input) { return input.error_expected("type"); }
Result<NodePtr> parse_return_type(ParseStream&) { return NodePtr{}; }

}  // namespace lk
