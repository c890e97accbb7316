// The projection methods: `project`, `project_ref` and `project_replace` on the user's type, in
// one inherent `impl` inside the constant scope (where the alias `_latchkit` is declared).
#include "latchkit/derive/generators.h"
#include "syntax/quote.h"
#include "utils/generics.h"

namespace lk {
namespace {

TokenVec lifetime_tokens(const Context& context) { return to_tokens(*context.projected.lifetime); }

TokenVec project_method(const Context& context, const TokenVec& body) {
  return quote(Span::call_site(),
               "#[allow(dead_code)] #[inline] "
               "«vis» fn project<«lt»>(self: _latchkit::__private::Pin<&«lt» mut Self>,) "
               "-> «name» «proj type» { unsafe { «body» } }",
               {{"vis", *context.projected.visibility},
                {"lt", lifetime_tokens(context)},
                {"name", context.projected.mut_name},
                {"proj type", type_generics(context.projected.generics.get())},
                {"body", body}});
}

TokenVec project_ref_method(const Context& context, const TokenVec& body) {
  return quote(Span::call_site(),
               "#[allow(dead_code)] #[allow(clippy::missing_const_for_fn)] #[inline] "
               "«vis» fn project_ref<«lt»>(self: _latchkit::__private::Pin<&«lt» Self>,) "
               "-> «name» «proj type» { unsafe { «body» } }",
               {{"vis", *context.projected.visibility},
                {"lt", lifetime_tokens(context)},
                {"name", context.projected.ref_name},
                {"proj type", type_generics(context.projected.generics.get())},
                {"body", body}});
}

// The signature, from `#[inline]` to `->`, points at the `project_replace` argument: a type that
// cannot be passed by value is reported there.
TokenVec project_replace_method(const Context& context, Span argument, const TokenVec& body) {
  const Span cs = Span::call_site();
  return quote(
      cs,
      "#[allow(dead_code)] «inline» «vis» «signature» «name» «type» "
      "{ unsafe { "
      "let __self_ptr: *mut Self = self.get_unchecked_mut(); "
      "let __guard = _latchkit::__private::UnsafeOverwriteGuard::new(__self_ptr, "
      "__replacement,); "
      "«body» } }",
      {{"inline", quote(argument, "#[inline]")},
       {"vis", *context.projected.visibility},
       {"signature", quote(argument,
                           "fn project_replace(self: _latchkit::__private::Pin<&mut Self>, "
                           "__replacement: Self,) ->")},
       {"name", context.projected.owned_name},
       {"type", type_generics(context.source.generics)},
       {"body", body}});
}

}  // namespace

TokenVec make_proj_impl(const Context& context, const TokenVec& mut_body, const TokenVec& ref_body,
                        const TokenVec& owned_body) {
  TokenVec methods;
  if (context.emits(Projection::Mut)) extend(methods, project_method(context, mut_body));
  if (context.emits(Projection::Ref)) extend(methods, project_ref_method(context, ref_body));
  if (context.emits(Projection::Owned)) {
    extend(methods, project_replace_method(context, *context.replace.span(), owned_body));
  }
  const SplitGenerics& generics = context.source.split;
  return quote(Span::call_site(), "impl «impl» «name» «type» «where» { «methods» }",
               {{"impl", generics.impl_generics},
                {"name", *context.source.name},
                {"type", generics.type_generics},
                {"where", generics.where_clause},
                {"methods", methods}});
}

}  // namespace lk
