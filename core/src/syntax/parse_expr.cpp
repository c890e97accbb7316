// Expressions: precedence climbing over Rust's operator table, postfix chains as loops, and the
// atoms (literals, paths, struct literals, blocks, control flow, closures, macros).
#include "syntax/parser.h"

namespace lk {

Result<NodePtr> parse_expr(ParseStream& input) { return input.error_expected("expression"); }

Result<NodePtr> parse_expr_no_struct(ParseStream& input) {
  return input.error_expected("expression");
}

}  // namespace lk
