// An expression tree printed with explicit parentheses, so that tests can see its shape:
// `a + b * c` comes out as `(a + (b * c))`.
#pragma once

#include "syntax/node.h"

namespace lk {

// The tokens of `expr` with a fresh parenthesis group around every binary, assignment, range,
// cast, unary, reference, raw-address, closure, `return`, `break`, `let`, `?`, `.await`, field,
// method call, call and index expression, at every depth (inside blocks, arguments, arms…).
// Atoms (paths, literals, blocks, struct literals, tuples…) and what is not an expression print
// as they are. The added groups carry the span of the expression's first token.
TokenVec parenthesize(const Node& expr);

}  // namespace lk
