// The mutable visitor: an overridable hook per category of kinds (visit_type, visit_expr,
// visit_pat, visit_item…) and per kind (visit_type_path, visit_expr_path…), whose defaults lead to
// the default walk over the children in order, so that a pass overrides only what it cares about;
// and node counts per kind.
//
// A visit of a node goes to its category's hook, whose default calls visit_kind: the hook of the
// node's own kind, whose default walks the children. Kinds of no category (NodeCategory::Part) go
// to their kind's hook directly. So `visit_type` sees every type before its kind's hook does.
//
// Replacing a node, also by one of another kind: a hook calls `replace(node, other)` (node.h) on
// the node it was given. The parent keeps the same Node object, now holding the replacement, and
// the walk goes on with the next sibling; the replacement is not visited unless the hook visits it
// (`visit_kind(node)`, or walk(node)).
//
// Stopping at nested items: an item met below the node where the outermost visit started (an item
// in a block, a module's or an impl's items) goes to visit_nested_item, whose default visits it
// like any item. A pass that must not enter nested items overrides it to do nothing.
#pragma once

#include <cstddef>

#include "syntax/node.h"

namespace lk {

// The default hooks are defined in visit_mut.cpp, and so are the vtable and the destructor, its
// key function: inline, each of the two hundred hooks was compiled again in every unit that
// makes a visitor.
class VisitMut {
 public:
  virtual ~VisitMut();

  // Visits `node` by its category (see above).
  void visit(Node& node);
  // The hook of `node.kind` itself, without its category's.
  void visit_kind(Node& node);

  // A category's hook: by default, the kind's.
#define LK_CATEGORY(name, snake) virtual void visit_##snake(Node& node);
#include "syntax/node_categories.def"
#undef LK_CATEGORY

  // A kind's hook: by default, the walk over its children.
#define LK_NODE(name, snake, category, shape) virtual void visit_##snake(Node& node);
#include "syntax/node_kinds.def"
#undef LK_NODE

  // An item below the node the outermost visit started at: by default, visited as any item.
  virtual void visit_nested_item(Node& item);

  // Every token child of a walked node (a group's delimiters belong to its node, not here); by
  // default, nothing.
  virtual void visit_token(TokenTree& token);

  // The default walk: every child in order, nodes through visit(), tokens through visit_token().
  // A method may change the children of the node it is given; the walk reads them afresh.
  void walk(Node& node);

 private:
  size_t depth_ = 0;  // visits in progress
};

// How many nodes of each kind, indexed by NodeKind. A plain array: <array> took nearly as long to
// parse as all the other standard headers the core still uses.
struct NodeCounts {
  size_t& operator[](size_t kind) { return of[kind]; }
  size_t operator[](size_t kind) const { return of[kind]; }
  size_t of[kNodeKindCount] = {};
};

// Adds `node` and every node below it to `counts`.
void count_nodes(const Node& node, NodeCounts& counts);

}  // namespace lk
