// Attribute search by name.
#include "utils/attributes.h"

#include "syntax/views.h"

namespace lk {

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
    // Null entries are skipped. The result borrows from `list`, which has to outlive it.
    if (node && node->kind == NodeKind::Attribute) out.push_back(node.get());
  }
  return out;
}

bool names(const Node& attribute, Str name) { return AttributeView{&attribute}.names(name); }

Result<std::optional<size_t>> position_exact(const AttributeList& attributes, Str name) {
  std::optional<size_t> found;
  for (size_t i = 0; i < attributes.size(); ++i) {
    const AttributeView attribute{attributes[i]};
    if (!attribute.names(name)) continue;
    // The repeat is tested before the form, but the first match's form was already checked in its
    // own turn. So `#[pin] #[pin(x)]` reports a duplicate, while `#[pin(x)] #[pin]` stops at the
    // `(` and does not reach the second one.
    if (found) {
      return Error::spanned_to(to_tokens(*attribute.node),
                               "duplicate #[" + Text(name) + "] attribute");
    }
    found = i;
    const MetaView meta = attribute.meta();
    if (const TokenTree* arguments = meta.arguments()) {
      return Error::at(arguments->span_open(), "unexpected token in attribute");
    }
    if (const TokenTree* eq = meta.eq())
      return Error::at(eq->span(), "unexpected token in attribute");
  }
  // The index counts entries of `attributes`, not children of the node they came from, which may
  // hold other children between them.
  return found;
}

const Node* find(const AttributeList& attributes, Str name) {
  for (const Node* attribute : attributes) {
    if (names(*attribute, name)) return attribute;
  }
  return nullptr;
}

}  // namespace lk
