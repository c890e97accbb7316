// Blocks and statements: `let`, items in blocks, macro statements and expression statements.
#include "syntax/parser.h"

namespace lk {

Result<NodePtr> parse_block(ParseStream& input) { return input.error_expected("block"); }

Result<NodePtr> parse_stmt(ParseStream& input) { return input.error_expected("statement"); }

}  // namespace lk
