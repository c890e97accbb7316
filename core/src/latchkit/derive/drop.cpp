// The drop guard: `Drop::drop` gets `&mut Self` and could move a pinned field, so the user may not
// implement `Drop`. Without `PinnedDrop` a local trait turns a user's `Drop` into overlapping
// implementations; with it, the generated `Drop` pins `self` and calls the user's `PinnedDrop`.
#include "latchkit/derive/generated_names.h"
#include "latchkit/derive/generators.h"
#include "syntax/quote.h"
#include "utils/generics.h"

namespace lk {

TokenVec make_drop_impl(const Context& context) {
  const Span cs = Span::call_site();
  const SourceType& source = context.source;
  const SplitGenerics& split = source.split;

  if (const std::optional<Span> argument = context.pinned_drop_span) {
    // At the argument's span, so that a missing `#[pinned_drop]` impl is reported there.
    return quote(*argument,
                 "impl «impl_generics» _latchkit::__private::Drop for «name» «type_args» «where» { "
                 "#[allow(clippy::missing_inline_in_public_items)] "
                 "fn drop(&mut self) { "
                 "«unsafe» { "
                 "let __pinned_self = _latchkit::__private::Pin::new_unchecked(self); "
                 "_latchkit::__private::PinnedDrop::drop(__pinned_self); "
                 "} "
                 "} "
                 "}",
                 {{"impl_generics", split.impl_generics},
                  {"name", *source.name},
                  {"type_args", split.type_generics},
                  {"where", split.where_clause},
                  {"unsafe", TokenTree::ident("unsafe", cs)}});
  }

  // The blanket impl over every `Drop` type and the impl for the item overlap exactly when the
  // item implements `Drop`; the empty `PinnedDrop` makes a stray `#[pinned_drop]` impl conflict.
  const TokenTree guard = drop_guard_name(*source.name);
  return quote(cs,
               "trait «guard» {} "
               "#[allow(clippy::drop_bounds, drop_bounds)] "
               "impl<T: _latchkit::__private::Drop> «guard» for T {} "
               "impl «impl_generics» «guard» for «name» «type_args» «where» {} "
               "#[doc(hidden)] "
               "impl «impl_generics» _latchkit::__private::PinnedDrop for «name» «type_args» "
               "«where» { "
               "unsafe fn drop(self: _latchkit::__private::Pin<&mut Self>) {} "
               "}",
               {{"guard", guard},
                {"impl_generics", split.impl_generics},
                {"name", *source.name},
                {"type_args", split.type_generics},
                {"where", split.where_clause}});
}

}  // namespace lk
