// Attribute search by name.
#include "utils/attributes.h"

namespace lk {
namespace {

const Node* body_of(const Node& attribute) { return attribute.find(NodeKind::AttributeBody); }

}  // namespace

AttributeList attributes_of(const Node& node) {
  AttributeList out;
  for (const Child& c : node.children) {
    if (c.node() && c.node()->kind == NodeKind::Attribute) out.push_back(c.node());
  }
  return out;
}

AttributeList attributes_of(const Vec<NodePtr>& list) {
  AttributeList out;
  for (const NodePtr& node : list) {
    if (node && node->kind == NodeKind::Attribute) out.push_back(node.get());
  }
  return out;
}

bool names(const Node& attribute, Str name) {
  const Node* body = body_of(attribute);
  const Node* path = body ? body->find(NodeKind::Path) : nullptr;
  if (!path || path->children.size() != 1) return false;
  const Node* segment = path->node_at(0);
  if (!segment || segment->kind != NodeKind::PathSegment || segment->children.size() != 1) {
    return false;
  }
  const TokenTree* ident = segment->token_at(0);
  return ident && ident->is_ident(name);
}

Result<std::optional<size_t>> position_exact(const AttributeList& attributes, Str name) {
  std::optional<size_t> found;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const Node& attribute = *attributes[i];
    if (!names(attribute, name)) continue;
    if (found) {
      return Error::spanned_to(to_tokens(attribute), "duplicate #[" + Text(name) + "] attribute");
    }
    found = i;
    // After the path comes either nothing (the bare form), an argument group, or `=`.
    const Node& body = *body_of(attribute);
    if (body.children.size() > 1) {
      const Child& after_path = body.children[1];
      const Span at = after_path.is_node() ? after_path.node()->children.front().token().span_open()
                                           : after_path.token().span();
      return Error::at(at, "unexpected token in attribute");
    }
  }
  return found;
}

const Node* find(const AttributeList& attributes, Str name) {
  for (const Node* attribute : attributes) {
    if (names(*attribute, name)) return attribute;
  }
  return nullptr;
}

}  // namespace lk
