// Dispatch and default walk of the mutable visitor; node counting.
#include "syntax/visit_mut.h"

namespace lk {
namespace {

// Counts one visit in progress for its lifetime, also when a hook unwinds.
class VisitDepth {
 public:
  explicit VisitDepth(size_t& depth) : depth_(depth) { ++depth_; }
  ~VisitDepth() { --depth_; }
  VisitDepth(const VisitDepth&) = delete;
  VisitDepth& operator=(const VisitDepth&) = delete;

 private:
  size_t& depth_;
};

}  // namespace

VisitMut::~VisitMut() = default;

#define LK_CATEGORY(name, snake) \
  void VisitMut::visit_##snake(Node& node) { visit_kind(node); }
#include "syntax/node_categories.def"
#undef LK_CATEGORY

#define LK_NODE(name, snake, category, shape) \
  void VisitMut::visit_##snake(Node& node) { walk(node); }
#include "syntax/node_kinds.def"
#undef LK_NODE

// The default calls visit_item() directly: going back through visit() would find `depth_` above
// zero and land here again without end.
void VisitMut::visit_nested_item(Node& item) { visit_item(item); }

void VisitMut::visit_token(TokenTree& token) { (void)token; }

void VisitMut::visit(Node& node) {
  // Read before VisitDepth raises the count, so the node that starts the outermost visit is not
  // nested: an impl handed to visit() goes to its category's hook, while an item inside it goes to
  // visit_nested_item. A pass that starts with walk() instead has `depth_` at 0, so each direct
  // child counts as a start of its own.
  const bool nested = depth_ > 0;
  VisitDepth depth(depth_);
  if (nested && is_item(node.kind)) {
    visit_nested_item(node);
    return;
  }
  switch (category(node.kind)) {
    case NodeCategory::Part:
      visit_kind(node);
      return;
#define LK_CATEGORY(name, snake) \
  case NodeCategory::name:       \
    visit_##snake(node);         \
    return;
#include "syntax/node_categories.def"
#undef LK_CATEGORY
  }
}

void VisitMut::visit_kind(Node& node) {
  switch (node.kind) {
#define LK_NODE(name, snake, category, shape) \
  case NodeKind::name:                        \
    visit_##snake(node);                      \
    return;
#include "syntax/node_kinds.def"
#undef LK_NODE
  }
}

void VisitMut::walk(Node& node) {
  // By index: a visit may replace or append children of `node`.
  for (size_t i = 0; i < node.children.size(); ++i) {
    // The reference is good only until the visit: a hook that appends to `node.children` may move
    // the vector's storage, so the next turn indexes again.
    Child& child = node.children[i];
    if (child.node()) {
      visit(*child.node());
    } else {
      visit_token(*child.token_mut());
    }
  }
}

void count_nodes(const Node& node, NodeCounts& counts) {
  ++counts[static_cast<size_t>(node.kind)];
  for (const Child& child : node.children) {
    if (child.node()) count_nodes(*child.node(), counts);
  }
}

}  // namespace lk
