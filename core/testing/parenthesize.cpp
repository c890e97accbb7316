// Printing with a parenthesis group around every operator expression (see parenthesize.h).
#include "testing/parenthesize.h"

#include <utility>

namespace lk {
namespace {

// Prints a syntax tree back to tokens and puts each node of the listed kinds in a new parenthesis
// group. Two functions call each other for this: one walks the children, the other collects what
// they print and closes it, so groups are built from the inside out.
bool wraps(NodeKind kind) {
  switch (kind) {
    case NodeKind::ExprBinary:
    case NodeKind::ExprAssign:
    case NodeKind::ExprRange:
    case NodeKind::ExprCast:
    case NodeKind::ExprUnary:
    case NodeKind::ExprReference:
    case NodeKind::ExprRawAddr:
    case NodeKind::ExprClosure:
    case NodeKind::ExprReturn:
    case NodeKind::ExprBreak:
    case NodeKind::ExprLet:
    case NodeKind::ExprTry:
    case NodeKind::ExprAwait:
    case NodeKind::ExprField:
    case NodeKind::ExprMethodCall:
    case NodeKind::ExprCall:
    case NodeKind::ExprIndex:
      return true;
    default:
      return false;
  }
}

void print_children(const Node& node, TokenVec& out);

void print_node(const Node& node, TokenVec& out) {
  TokenVec inner;
  print_children(node, inner);
  // The node's own delimiters go back on first, so that an added parenthesis group encloses them;
  // in the other order it would end up inside them.
  if (node.delimited()) {
    TokenVec grouped{TokenTree::regroup(node.group(), std::move(inner))};
    inner = std::move(grouped);
  }
  if (wraps(node.kind)) {
    out.push_back(TokenTree::group(Delimiter::Parenthesis, std::move(inner), first_span(node)));
  } else {
    for (TokenTree& t : inner) out.push_back(std::move(t));
  }
}

void print_children(const Node& node, TokenVec& out) {
  for (const Child& c : node.children) {
    if (c.node()) {
      print_node(*c.node(), out);
    } else {
      out.push_back(c.token());
    }
  }
}

}  // namespace

TokenVec parenthesize(const Node& expr) {
  TokenVec out;
  print_node(expr, out);
  return out;
}

}  // namespace lk
