// The shape check: every node of a tree has the children its kind's shape in node_kinds.def lists,
// so that a reader that builds a node another way than its kind documents is caught by the tests,
// the corpus round trip and the fuzzers, and passes can trust the documented shapes.
#pragma once

#include <optional>
#include <string>

#include "syntax/node.h"

namespace lk {

struct ShapeFault {
  const Node* node;     // the first node, in print order, whose children do not fit
  std::string message;  // "ExprCast (Attribute Expr `as`) is not Attribute* Expr `as` Type"
};

// The first node at or below `root` whose children do not have its kind's shape.
std::optional<ShapeFault> check_shapes(const Node& root);

// The fault, if any, of the shape of one kind's documentation itself (a kind name that is none, an
// unbalanced parenthesis): "" when every shape in node_kinds.def reads.
std::string shape_grammar_fault();

}  // namespace lk
