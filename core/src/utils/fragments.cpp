// Spelling out the grouping of `macro_rules!` fragments.
#include "utils/fragments.h"

#include <utility>

namespace lk {
namespace {

TokenTree fresh_parens() { return TokenTree::group(Delimiter::Parenthesis, {}, Span::call_site()); }

// `⟦T⟧` → `(T)`: the node becomes a TypeParen around the fragment's own type.
void to_type_paren(Node& group) {
  NodePtr inner = group.children.empty() ? nullptr : group.children.front().take_node();
  Node paren(NodeKind::TypeParen, fresh_parens());
  paren.add(std::move(inner));
  group = std::move(paren);
}

// `⟦e⟧` → `(e)`: an ExprParen holding the expression in its ExprElems group.
void to_expr_paren(Node& group) {
  NodePtr inner = group.children.empty() ? nullptr : group.children.front().take_node();
  NodePtr elems = make_node(NodeKind::ExprElems, fresh_parens());
  elems->add(std::move(inner));
  Node paren(NodeKind::ExprParen);
  paren.add(std::move(elems));
  group = std::move(paren);
}

// `⟦p⟧` → `(p)`: a PatParen is itself the parenthesis group.
void to_pat_paren(Node& group) {
  NodePtr inner = group.children.empty() ? nullptr : group.children.front().take_node();
  Node paren(NodeKind::PatParen, fresh_parens());
  paren.add(std::move(inner));
  group = std::move(paren);
}

// Places where the grammar takes a fragment but no parenthesised form: generic arguments (a
// fragment there may be a const argument, which parentheses would turn into a type; and `<…>`
// bounds a type on both sides anyway), attribute values and the bounds of range patterns.
bool keeps_fragments(NodeKind parent) {
  return parent == NodeKind::GenericArgConst || parent == NodeKind::GenericArgType ||
         parent == NodeKind::AttributeBody || parent == NodeKind::Meta ||
         parent == NodeKind::RangeEnd;
}

}  // namespace

void parenthesize_fragments(Node& node) {
  for (Child& child : node.children) {
    if (!child.node()) continue;
    Node& n = *child.node();
    parenthesize_fragments(n);
    if (!n.node_at(0) || keeps_fragments(node.kind)) continue;
    if (n.kind == NodeKind::TypeGroup) {
      to_type_paren(n);
    } else if (n.kind == NodeKind::ExprGroup && n.node_at(0)->kind != NodeKind::ExprLit) {
      // A literal needs no parentheses, and `-(1)` is no const argument (`N<-$l>`).
      to_expr_paren(n);
    } else if (n.kind == NodeKind::PatGroup) {
      to_pat_paren(n);
    }
  }
}

}  // namespace lk
