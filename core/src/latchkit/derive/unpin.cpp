// The `Unpin` implementation: a pinned value may leave its pin only when its type is `Unpin`, so
// the type must be `Unpin` exactly when its pinned fields are (default), never (`!Unpin`), or when
// the user promises it through `UnsafeUnpin`. In every mode an implementation exists, so that one
// written by the user overlaps with it and is rejected.
#include <cstdint>
#include <utility>

#include "latchkit/derive/generated_names.h"
#include "latchkit/derive/generators.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax/views.h"
#include "utils/generics.h"

namespace lk {
namespace {

// What every `Unpin` and `UnsafeUnpin` implementation of the item is written over: the
// projection's generics (a bound may name the impl's own lifetime, which the item's generics
// lack), the item's type, and its where clause with the one bound that the mode adds.
struct UnpinHeader {
  TokenVec generics;
  TokenVec type_args;
  TokenVec where;
  const TokenTree& name;

  UnpinHeader(const Context& context, TokenVec&& bound)
      : generics(impl_generics(context.projected.generics.get())),
        type_args(type_generics(context.source.generics)),
        where(where_tokens_with(*context.source.where_clause, std::move(bound))),
        name(*context.source.name) {}

  //   impl «generics» _latchkit::__private::Unpin for «name» «type_args» «where» {}
  // and the same of `_latchkit::UnsafeUnpin`.
  enum class Trait : uint8_t { Unpin, UnsafeUnpin };
  TokenVec impl_of(Span span, Trait trait) const {
    const char* text =
        trait == Trait::UnsafeUnpin
            ? "impl «generics» _latchkit::UnsafeUnpin for «name» «type_args» «where» {}"
            : "impl «generics» _latchkit::__private::Unpin for «name» «type_args» «where» {}";
    return quote(
        span, text,
        {{"generics", generics}, {"name", name}, {"type_args", type_args}, {"where", where}});
  }
};

// A macro in a pinned field's type expands again inside the constant scope, where the names the
// scope declares are in reach of its output (the check of copied names cannot see it), so the
// hidden struct's copy could be another type than the field's. For those fields the copy is held
// to the field's own type: an array of one reference takes no coercion, so the two must be equal.
TokenVec assert_pinned_types(const Context& context) {
  const Span cs = Span::call_site();
  Vec<TokenVec> checks;
  for (const PinnedField& field : context.pinned_fields) {
    if (!calls_macro(*field.type)) continue;
    TokenVec path{*context.source.name};
    if (field.variant) extend(path, quote(cs, ":: «variant»", {{"variant", *field.variant}}));
    checks.push_back(
        quote(cs,
              "if let «path» { «member»: __field, .. } = this { "
              "let __field = [__field]; "
              "let _: [&(«type»); 1] = __field; "
              "}",
              {{"path", std::move(path)}, {"member", field.member}, {"type", field.type}}));
  }
  if (checks.empty()) return {};
  return quote(cs, "#[allow(irrefutable_let_patterns)] «check»",
               {{"check", item_check_fn(context, TokenTree::ident(kAssertPinnedTypes, cs),
                                        std::move(checks))}});
}

// Whether a generic parameter's default calls a macro. The hidden struct is the one copy of the
// defaults inside the constant scope, and there a macro's output reaches what the scope declares:
// an `impl` in a const block of the default could make the hidden struct itself `Unpin`. The
// hidden struct is always named with all its arguments, so it can do without its defaults.
bool default_calls_macro(const Node* generics) {
  for (const Node* param : generic_params(generics)) {
    bool after_eq = false;
    for (const Child& c : param->children) {
      if (c.is_token() && c.token().is_punct('=')) after_eq = true;
      if (after_eq && c.node() && calls_macro(*c.node())) return true;
    }
  }
  return false;
}

// The hidden struct `__«Name»` holds exactly the pinned field types, so the compiler's own `Unpin`
// rule for it says what the item's must be. Type parameters sit in `AlwaysUnpin` (they must be
// used, but must not count), lifetimes in reference fields (always `Unpin`).
TokenVec automatic(const Context& context) {
  const Span cs = Span::call_site();
  const SourceType& source = context.source;
  const ProjectedType& projected = context.projected;
  const TokenTree hidden = unpin_struct_name(*source.name);

  Vec<TokenVec> type_params;
  Vec<TokenVec> fields;
  size_t lifetimes = 0;
  for (const Node* param : generic_params(source.generics)) {
    if (param->kind == NodeKind::TypeParam) {
      type_params.push_back(
          quote(cs, "_latchkit::__private::PhantomData<«T»>", {{"T", param_name(*param)}}));
    } else if (param->kind == NodeKind::LifetimeParam) {
      fields.push_back(quote(cs, "«name»: &«lifetime» (),",
                             {{"name", TokenTree::ident("__lifetime" + decimal(lifetimes++), cs)},
                              {"lifetime", declared_lifetime(*param)}}));
    }
  }
  // The pinned types go after the lifetime fields: the item's last field may be unsized, and its
  // type can only be the hidden struct's last field as well.
  for (size_t i = 0; i < context.pinned_fields.size(); ++i) {
    fields.push_back(quote(cs, "«name»: «type»,",
                           {{"name", TokenTree::ident("__field" + decimal(i), cs)},
                            {"type", context.pinned_fields[i].type}}));
  }

  const UnpinHeader header(
      context, quote(cs, "«hidden» «proj_args»: _latchkit::__private::Unpin",
                     {{"hidden", hidden}, {"proj_args", type_generics(projected.generics.get())}}));
  return quote(
      cs,
      "#[allow(missing_debug_implementations)] "
      "«vis» struct «hidden» «proj_decl» «item_where» { "
      "__latchkit_use_generics: _latchkit::__private::AlwaysUnpin<«lt», («type_params,*»)>, "
      "«fields*» "
      "} "
      "«unpin» "
      "#[doc(hidden)] "
      "unsafe «unsafe_unpin» "
      "«assertion»",
      {{"vis", source.visibility},
       {"hidden", hidden},
       {"proj_decl", default_calls_macro(projected.generics.get())
                         ? impl_generics(projected.generics.get())
                         : to_tokens(*projected.generics)},
       {"item_where", where_tokens(source.where_clause)},
       {"lt", *projected.lifetime},
       {"type_params", type_params},
       {"fields", fields},
       {"unpin", header.impl_of(cs, UnpinHeader::Trait::Unpin)},
       {"unsafe_unpin", header.impl_of(cs, UnpinHeader::Trait::UnsafeUnpin)},
       {"assertion", assert_pinned_types(context)}});
}

// `Unpin` exactly when the user's `UnsafeUnpin` implementation applies. The fixed tokens carry the
// argument's span, so an unmet `UnsafeUnpin` bound is reported at the argument.
TokenVec via_unsafe_unpin(const Context& context, Span argument) {
  const UnpinHeader header(context, quote(argument,
                                          "_latchkit::__private::Wrapper<«lt», Self>: "
                                          "_latchkit::UnsafeUnpin",
                                          {{"lt", *context.projected.lifetime}}));
  return header.impl_of(argument, UnpinHeader::Trait::Unpin);
}

// An `Unpin` implementation whose bound never holds. It is written through `Wrapper` and the
// impl's own lifetime because the compiler rejects a bound that names no parameter and cannot
// hold; the empty `UnsafeUnpin` implementation makes the user's conflict.
TokenVec never_unpin(const Context& context, Span argument) {
  const Span cs = Span::call_site();
  const UnpinHeader header(context, quote(cs,
                                          "_latchkit::__private::Wrapper<«lt», "
                                          "_latchkit::__private::PhantomPinned>: "
                                          "_latchkit::__private::Unpin",
                                          {{"lt", *context.projected.lifetime}}));
  return quote(argument, "#[doc(hidden)] «unpin» #[doc(hidden)] «unsafe» «unsafe_unpin»",
               {{"unpin", header.impl_of(argument, UnpinHeader::Trait::Unpin)},
                {"unsafe", TokenTree::ident("unsafe", cs)},
                {"unsafe_unpin", header.impl_of(argument, UnpinHeader::Trait::UnsafeUnpin)}});
}

}  // namespace

bool asserts_pinned_types(const Context& context) {
  for (const PinnedField& field : context.pinned_fields) {
    if (calls_macro(*field.type)) return true;
  }
  return false;
}

TokenVec make_unpin_impl(const Context& context) {
  switch (context.unpin_policy.kind) {
    case UnpinPolicy::Kind::Automatic:
      return automatic(context);
    case UnpinPolicy::Kind::ViaUnsafeUnpin:
      return via_unsafe_unpin(context, context.unpin_policy.span);
    case UnpinPolicy::Kind::NeverUnpin:
      return never_unpin(context, context.unpin_policy.span);
  }
  internal_error("unknown Unpin policy");
}

}  // namespace lk
