// Generic parameters, where clauses, bounds and `for<…>` binders.
#include "syntax/parser.h"

namespace lk {

Result<NodePtr> parse_generics(ParseStream&) { return NodePtr{}; }
Result<NodePtr> parse_where_clause(ParseStream&) { return NodePtr{}; }
Result<NodePtr> parse_bounds(ParseStream& input) { return input.error_expected("trait bound"); }
Result<NodePtr> parse_bound_lifetimes(ParseStream&) { return NodePtr{}; }

}  // namespace lk
