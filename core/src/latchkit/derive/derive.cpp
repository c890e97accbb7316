// The derive driver: reads the item, replaces `Self` by the item's type, builds the `Context`,
// runs the generators and assembles their pieces: the projection types the user named beside the
// item, everything else in one anonymous constant scope.
#include "latchkit/derive/derive.h"

#include <optional>
#include <utility>

#include "latchkit/derive/generated_names.h"
#include "latchkit/derive/generators.h"
#include "syntax/parse_as.h"
#include "syntax/parser.h"
#include "syntax/quote.h"
#include "syntax/views.h"
#include "utils/attributes.h"
#include "utils/fragments.h"
#include "utils/generics.h"
#include "utils/replace_receiver.h"
#include "utils/visibility.h"

namespace lk {
namespace {

// The tokens inside a delimited node, as it prints them now.
TokenVec inner_tokens(const Node& node) {
  TokenVec out;
  for (const Child& c : node.children) {
    if (c.node()) {
      print(*c.node(), out);
    } else {
      out.push_back(c.token());
    }
  }
  return out;
}

Result<Context> make_context(const DataView& item, TypeKind kind) {
  Context context;
  context.kind = kind;
  SourceType& source = context.source;
  source.item = item.node;
  source.attributes = item.attributes();
  source.visibility = item.visibility();
  source.name = &item.name();
  source.generics = item.generics();

  LK_TRY(Args args, parse_args(source.attributes));
  const TokenTree* names[] = {args.project_name ? &*args.project_name : nullptr,
                              args.project_ref_name ? &*args.project_ref_name : nullptr,
                              args.replace.ident()};
  for (const TokenTree* name : names) {
    if (name && name->text() == source.name->text()) {
      return Error::at(name->span(),
                       Text("name `") + name->text() + "` is the same as the original type name");
    }
  }

  const Span cs = Span::call_site();
  const Text lifetime_name =
      determine_lifetime_name("'pin", source.generics, item.where_clause(),
                              item.fields() ? item.fields() : item.variants());
  ProjectedType& projected = context.projected;
  projected.lifetime = parse_generated(
      Syntax::Lifetime,
      quote(cs, "'«name»", {{"name", TokenTree::ident(lifetime_name.view().substr(1), cs)}}));

  NodePtr type_params;
  if (TokenVec args_form = type_generics(source.generics); !args_form.empty()) {
    type_params = parse_generated(Syntax::Generics, args_form);
  }
  projected.generics = source.generics ? clone(*source.generics) : nullptr;
  NodePtr bound = insert_lifetime_and_bound(projected.generics, *projected.lifetime,
                                            type_params.get(), *source.name);

  if (const Node* where = item.where_clause()) {
    source.where_clause = where;
  } else {
    context.owned_where_clause = make_where_clause();
    source.where_clause = context.owned_where_clause.get();
  }
  source.split = split_for_impl(source.generics, source.where_clause);
  projected.where_clause = clone(*source.where_clause);
  push_predicate(projected.where_clause, std::move(bound));

  projected.owned_name =
      args.replace.ident() ? *args.replace.ident() : projection_owned_name(*source.name);
  projected.visibility = determine_visibility(*source.visibility);
  projected.mut_name = args.project_name ? *args.project_name : projection_name(*source.name);
  projected.ref_name =
      args.project_ref_name ? *args.project_ref_name : projection_ref_name(*source.name);
  context.project_named = args.project_name.has_value();
  context.project_ref_named = args.project_ref_name.has_value();
  context.replace = args.replace;
  context.pinned_drop_span = args.pinned_drop_span;
  context.unpin_policy = args.unpin_policy;
  context.crate_path = std::move(args.crate_path);
  return context;
}

// The scope's name for the runtime crate. A path given with `crate = …` may lead through modules,
// which `extern crate` cannot name.
TokenVec runtime_alias(const Context& context) {
  const Span cs = Span::call_site();
  const TokenTree alias = TokenTree::ident(kRuntimeAlias, cs);
  if (!context.crate_path) {
    return quote(cs, "#[allow(unused_extern_crates)] extern crate latchkit as «alias»;",
                 {{"alias", alias}});
  }
  return quote(cs, "#[allow(unused_imports)] use «path» as «alias»;",
               {{"path", *context.crate_path}, {"alias", alias}});
}

TokenVec into_tokens(GenerateTokens& out, const Context& context) {
  TokenVec unpin = make_unpin_impl(context);
  TokenVec drop = make_drop_impl(context);
  return quote(Span::call_site(),
               "«exposed» «global» "
               "#[allow(unused_qualifications)] "
               "#[allow(clippy::semicolon_if_nothing_returned)] "
               "#[allow(clippy::use_self)] "
               "#[allow(clippy::used_underscore_binding)] "
               "const _: () = { «alias» «scoped» «unpin» «drop» };",
               {{"exposed", std::move(out.exposed)},
                {"alias", runtime_alias(context)},
                {"global", global_allowed_lints()},
                {"scoped", std::move(out.scoped)},
                {"unpin", std::move(unpin)},
                {"drop", std::move(drop)}});
}

// `Self` in the item's generics and body means the item's type; the projection types and the
// hidden struct are other types, so the copies they take must name it. The copies also go inside
// groups the derive builds, where fragments must bring their own parentheses.
// Most items name neither, and the replacement is then no change: it rewrites only paths and
// macro tokens that start with `Self` or hold `self`.
void replace_self(const DataView& item, bool mentions_receiver) {
  NodePtr self_ty;
  if (mentions_receiver) {
    TokenVec self_tokens{item.name()};
    extend(self_tokens, type_generics(item.generics()));
    self_ty = parse_generated(Syntax::Type, self_tokens);
  }
  std::optional<ReplaceReceiver> replace;
  if (self_ty) replace.emplace(*self_ty);
  for (Node* part : {item.generics(), item.where_clause(), item.fields(), item.variants()}) {
    if (!part) continue;
    if (replace) replace->visit(*part);
    parenthesize_fragments(*part);
  }
}

// Whether an identifier `Self` or `self` stands among the tokens, inside groups too.
bool mentions_receiver(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (t.is_group() ? mentions_receiver(t.stream()) : t.is_ident("Self") || t.is_ident("self")) {
      return true;
    }
  }
  return false;
}

}  // namespace

Status validate_struct(const TokenTree& name, const Node* fields) {
  if (fields && !fields_of(*fields).empty()) return ok();
  const Span at = fields ? fields->group().span() : name.span();
  return Error::at(at, "#[latchkit] attribute may not be used on structs with zero fields");
}

Status validate_enum(const Node& variants) {
  const Vec<VariantView> list = variants_of(variants);
  if (list.empty()) {
    return Error::at(variants.group().span(),
                     "#[latchkit] attribute may not be used on enums without variants");
  }
  bool has_field = false;
  for (const VariantView& variant : list) {
    if (const Node* discriminant = variant.discriminant()) {
      return Error::spanned_to(to_tokens(*discriminant),
                               "#[latchkit] attribute may not be used on enums with discriminants");
    }
    if (const Node* pin = find(variant.attributes(), "pin")) {
      return Error::spanned_to(
          to_tokens(*pin), "#[pin] attribute may only be used on fields of structs or variants");
    }
    if (const Node* fields = variant.fields(); fields && !fields_of(*fields).empty()) {
      has_field = true;
    }
  }
  if (!has_field) {
    return Error::spanned_to(inner_tokens(variants),
                             "#[latchkit] attribute may not be used on enums with zero fields");
  }
  return ok();
}

Result<TokenVec> parse_derive(const TokenVec& item_tokens) {
  LK_TRY(NodePtr item, parse_as(Syntax::Item, item_tokens));
  const NodeKind kind = item->kind;
  if (kind != NodeKind::ItemStruct && kind != NodeKind::ItemEnum) {
    return Error::spanned_to(item_tokens,
                             "#[latchkit] attribute may only be used on structs or enums");
  }
  const DataView data{item.get()};
  GenerateTokens out;
  replace_self(data, mentions_receiver(item_tokens));
  LK_TRY(Context context,
         make_context(data, kind == NodeKind::ItemStruct ? TypeKind::Struct : TypeKind::Enum));
  if (context.kind == TypeKind::Struct) {
    LK_CHECK(parse_struct(context, data.fields(), out));
  } else {
    LK_CHECK(parse_enum(context, *data.variants(), out));
  }
  LK_CHECK(check_scope_names(context, data));
  TokenVec expansion = into_tokens(out, context);
  let_go(std::move(item));
  return expansion;
}

}  // namespace lk
