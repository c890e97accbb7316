// Visibility downgrade.
#include "utils/visibility.h"

#include "syntax/parser.h"

namespace lk {
namespace {

// The `pub` token of a plain `pub`, looking through an invisible group from `$vis`.
const TokenTree* plain_pub(const Node& visibility) {
  if (visibility.kind == NodeKind::Invisible) {
    const Node* inner = visibility.node_at(0);
    return inner ? plain_pub(*inner) : nullptr;
  }
  if (visibility.kind != NodeKind::Visibility || visibility.children.size() != 1) return nullptr;
  return visibility.token_at(0);
}

}  // namespace

NodePtr determine_visibility(const Node& visibility) {
  const TokenTree* pub = plain_pub(visibility);
  if (!pub || !pub->is_ident("pub")) return clone(visibility);
  const Span span = pub->span();
  TokenVec tokens{
      TokenTree::ident("pub", span),
      TokenTree::group(Delimiter::Parenthesis, TokenVec{TokenTree::ident("crate", span)}, span)};
  Result<NodePtr> restricted = parse_all(tokens, parse_visibility);
  if (!restricted) internal_error(restricted.error().text());
  return std::move(restricted).value();
}

}  // namespace lk
