// Dispatch and default walk of the mutable visitor; node counting.
#include "syntax/visit_mut.h"

namespace lk {

void VisitMut::visit(Node& node) {
  switch (node.kind) {
#define LK_NODE(name, snake) \
  case NodeKind::name:       \
    visit_##snake(node);     \
    return;
#include "syntax/node_kinds.def"
#undef LK_NODE
  }
}

void VisitMut::walk(Node& node) {
  // By index: a visit may replace or append children of `node`.
  for (size_t i = 0; i < node.children.size(); ++i) {
    Child& child = node.children[i];
    if (child.node) {
      visit(*child.node);
    } else {
      visit_token(child.token);
    }
  }
}

void count_nodes(const Node& node, NodeCounts& counts) {
  ++counts[static_cast<size_t>(node.kind)];
  for (const Child& child : node.children) {
    if (child.node) count_nodes(*child.node, counts);
  }
}

}  // namespace lk
