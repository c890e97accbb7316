// The mutable visitor: one overridable method per node kind whose default walks the children in
// order, so that a pass overrides only the kinds it cares about; and node counts per kind.
#pragma once

#include <array>
#include <cstddef>

#include "syntax/node.h"

namespace lk {

class VisitMut {
 public:
  virtual ~VisitMut() = default;

  // Dispatches on `node.kind` to its visit_<kind> method.
  void visit(Node& node);

#define LK_NODE(name, snake) \
  virtual void visit_##snake(Node& node) { walk(node); }
#include "syntax/node_kinds.def"
#undef LK_NODE

  // Every token child of a walked node (a group's delimiters belong to its node, not here).
  virtual void visit_token(TokenTree& token) { (void)token; }

  // The default walk: every child in order, nodes through visit(), tokens through visit_token().
  // A method may change the children of the node it is given; the walk reads them afresh.
  void walk(Node& node);
};

// How many nodes of each kind, indexed by NodeKind.
using NodeCounts = std::array<size_t, kNodeKindCount>;

// Adds `node` and every node below it to `counts`.
void count_nodes(const Node& node, NodeCounts& counts);

}  // namespace lk
