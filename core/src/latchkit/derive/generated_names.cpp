// The names the derive makes from the item's.
#include "latchkit/derive/generated_names.h"

#include "syntax/text.h"

namespace lk {
namespace {

// The result carries the item's span, so a compiler error on the generated name points at the
// user's own. An empty affix adds nothing on its side: `Foo` with "__" and "Projection" gives
// `__FooProjection`.
TokenTree item_based_name(const TokenTree& item_name, Str prefix, Str suffix) {
  return TokenTree::ident(Text(prefix) + item_name.text() + suffix, item_name.span());
}

}  // namespace

TokenTree projection_name(const TokenTree& item_name) {
  return item_based_name(item_name, "__", "Projection");
}

TokenTree projection_ref_name(const TokenTree& item_name) {
  return item_based_name(item_name, "__", "ProjectionRef");
}

TokenTree projection_owned_name(const TokenTree& item_name) {
  return item_based_name(item_name, "__", "ProjectionOwned");
}

TokenTree unpin_struct_name(const TokenTree& item_name) {
  return item_based_name(item_name, "__", "");
}

// No leading underscores here: `Foo` gives `FooMustNotImplDrop`.
TokenTree drop_guard_name(const TokenTree& item_name) {
  return item_based_name(item_name, "", "MustNotImplDrop");
}

}  // namespace lk
