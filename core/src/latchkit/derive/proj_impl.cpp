// The projection methods: `project`, `project_ref` and `project_replace` on the user's type, in
// one inherent `impl` inside the constant scope (where the alias `_latchkit` is declared).
#include "latchkit/derive/generators.h"
#include "syntax/quote.h"
#include "utils/generics.h"

namespace lk {
namespace {

// `project` and `project_ref`: one method over `&mut` and over `&`. Clippy would have the shared
// one `const` whenever the body allows, which a projection through `Pin` cannot promise.
TokenVec view_method(const Context& context, Projection which, const TokenVec& proj_type,
                     const TokenVec& body) {
  const Span cs = Span::call_site();
  const bool mutable_view = which == Projection::Mut;
  const TokenVec none;
  return quote(
      cs,
      "#[allow(dead_code)] «const_lint» #[inline] "
      "«vis» fn «fn»<«lt»>(self: _latchkit::__private::Pin<&«lt» «mut» Self>,) "
      "-> «name» «proj type» { unsafe { «body» } }",
      {{"const_lint", mutable_view ? none : quote(cs, "#[allow(clippy::missing_const_for_fn)]")},
       {"vis", *context.projected.visibility},
       {"fn", TokenTree::ident(mutable_view ? "project" : "project_ref", cs)},
       {"lt", *context.projected.lifetime},
       {"mut", mutable_view ? TokenVec{TokenTree::ident("mut", cs)} : none},
       {"name", context.projected.name(which)},
       {"proj type", proj_type},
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
  // Printed once for both methods.
  const TokenVec proj_type = type_generics(context.projected.generics.get());
  if (context.emits(Projection::Mut)) {
    extend(methods, view_method(context, Projection::Mut, proj_type, mut_body));
  }
  if (context.emits(Projection::Ref)) {
    extend(methods, view_method(context, Projection::Ref, proj_type, ref_body));
  }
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
