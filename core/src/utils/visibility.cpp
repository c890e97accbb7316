// Visibility downgrade.
#include "utils/visibility.h"

#include "syntax/parse_as.h"
#include "syntax/quote.h"
#include "syntax/views.h"

namespace lk {
namespace {

// The `pub` token of a plain `pub`, looking through an invisible group from `$vis`.
const TokenTree* plain_pub(const Node& visibility) {
  const Node* plain = through_fragments(&visibility);
  if (!plain || plain->kind != NodeKind::Visibility || plain->children.size() != 1) return nullptr;
  return plain->token_at(0);
}

}  // namespace

NodePtr determine_visibility(const Node& visibility) {
  const TokenTree* pub = plain_pub(visibility);
  if (!pub || !pub->is_ident("pub")) return clone(visibility);
  return parse_generated(Syntax::Visibility, quote(pub->span(), "pub(crate)"));
}

}  // namespace lk
