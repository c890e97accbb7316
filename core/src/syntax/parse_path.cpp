// Paths, generic arguments, lifetimes and literals.
#include "syntax/parser.h"

namespace lk {

Result<NodePtr> parse_path(ParseStream& input, PathStyle) { return input.error_expected("path"); }
Status parse_qualified_path(ParseStream& input, PathStyle, Node&) {
  return input.error_expected("path");
}
Result<NodePtr> parse_generic_args(ParseStream& input) { return input.error_expected("`<`"); }
Result<NodePtr> parse_lifetime(ParseStream& input) { return input.error_expected("lifetime"); }
Result<NodePtr> parse_literal(ParseStream& input, bool) { return input.error_expected("literal"); }

}  // namespace lk
