// The projection types and the bodies of the projection methods, field by field: a `#[pin]` field
// becomes a pinned reference (or a marker in the owned projection), any other field a plain
// reference (or its value).
#include <utility>

#include "latchkit/derive/generators.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax/views.h"
#include "utils/attributes.h"
#include "utils/crate_path.h"
#include "utils/generics.h"

namespace lk {
namespace {

// The pieces built from the fields of one struct or variant; all empty for a unit variant.
struct ProjectedFields {
  TokenVec bind_pattern;  // `{ a, b, }` or `(_0, _1,)`
  TokenVec view_init;     // initialiser group of the mutable and the shared projection
  TokenVec owned_stmts;   // builds the owned projection and drops the pinned fields
  TokenVec mut_field_decls;
  TokenVec ref_field_decls;
  TokenVec owned_field_decls;
};

struct VariantPieces {
  TokenVec mut_variant_decls;
  TokenVec ref_variant_decls;
  TokenVec owned_variant_decls;
  TokenVec mut_arms;
  TokenVec ref_arms;
  TokenVec owned_arms;
};

TokenVec surround(Delimiter delimiter, TokenVec tokens) {
  return {TokenTree::group(delimiter, std::move(tokens), Span::call_site())};
}

//   let __result = Owned::Variant { a: PhantomData, b: ptr::read(b), };
//   { let __guard = UnsafeDropInPlaceGuard::new(c); let __guard = …(a); }
//   __result
// The guards are declared from the last pinned field back, so that they drop, and with them the
// pinned fields, in field order.
TokenVec proj_own_body(const Context& context, const TokenTree* variant, const TokenVec& owned_init,
                       const Vec<TokenTree>& pinned_bindings) {
  const Span cs = Span::call_site();
  const TokenVec none;
  Vec<TokenVec> guards;
  for (size_t i = pinned_bindings.size(); i-- > 0;) {
    guards.push_back(
        quote(cs, "let __guard = _latchkit::__private::UnsafeDropInPlaceGuard::new(«binding») ;",
              {{"binding", pinned_bindings[i]}}));
  }
  const TokenVec variant_path = variant ? quote(cs, ":: «v»", {{"v", *variant}}) : none;
  return quote(cs, "let __result = «owned» «path» «init» ; { «guards*» } __result",
               {{"owned", context.projected.owned_name},
                {"path", variant_path},
                {"init", owned_init},
                {"guards", guards}});
}

Result<ProjectedFields> visit_fields(Context& context, const TokenTree* variant, const Node& fields,
                                     Delimiter delimiter) {
  const Span cs = Span::call_site();
  const TokenVec lt = to_tokens(*context.projected.lifetime);
  // Absolute: a named projection type stands beside the item, outside the scope's alias.
  const TokenVec krate = runtime_path(context.crate_path, cs);
  const TokenVec none;
  TokenVec pattern, init, mut_decls, ref_decls, owned_decls, owned_init;
  Vec<TokenTree> pinned_bindings;
  size_t index = 0;
  for (const FieldView& field : fields_of(fields)) {
    const TokenTree binding =
        field.name() ? *field.name() : TokenTree::ident("_" + decimal(index), cs);
    ++index;
    extend(pattern, quote(cs, "«binding» ,", {{"binding", binding}}));
    LK_TRY(std::optional<size_t> pin, position_exact(field.attributes(), "pin"));
    const TokenVec name = field.name() ? TokenVec{*field.name()} : none;
    const TokenVec colon = field.colon() ? TokenVec{*field.colon()} : none;
    // Printed once: each projection type and the owned one take a copy.
    TokenVec vis = to_tokens(*field.visibility());
    TokenVec ty = to_tokens(*field.type());
    if (pin) {
      extend(mut_decls,
             quote(cs, "«vis» «name» «colon» «krate»::__private::Pin<&«lt» mut («ty»)> ,",
                   {{"vis", vis},
                    {"name", name},
                    {"colon", colon},
                    {"krate", krate},
                    {"lt", lt},
                    {"ty", ty}}));
      extend(ref_decls, quote(cs, "«vis» «name» «colon» «krate»::__private::Pin<&«lt» («ty»)> ,",
                              {{"vis", vis},
                               {"name", name},
                               {"colon", colon},
                               {"krate", krate},
                               {"lt", lt},
                               {"ty", ty}}));
      extend(owned_decls, quote(cs, "«vis» «name» «colon» «krate»::__private::PhantomData<«ty»> ,",
                                {{"vis", std::move(vis)},
                                 {"name", name},
                                 {"colon", colon},
                                 {"krate", krate},
                                 {"ty", std::move(ty)}}));
      extend(init, quote(cs, "«name» «colon» _latchkit::__private::Pin::new_unchecked(«binding») ,",
                         {{"name", name}, {"colon", colon}, {"binding", binding}}));
      extend(owned_init, quote(cs, "«name» «colon» _latchkit::__private::PhantomData ,",
                               {{"name", name}, {"colon", colon}}));
      context.pinned_fields.push_back(
          {field.type(), variant,
           field.name() ? *field.name() : TokenTree::literal(decimal(index - 1), cs)});
      pinned_bindings.push_back(binding);
    } else {
      extend(mut_decls,
             quote(cs, "«vis» «name» «colon» &«lt» mut («ty») ,",
                   {{"vis", vis}, {"name", name}, {"colon", colon}, {"lt", lt}, {"ty", ty}}));
      extend(ref_decls,
             quote(cs, "«vis» «name» «colon» &«lt» («ty») ,",
                   {{"vis", vis}, {"name", name}, {"colon", colon}, {"lt", lt}, {"ty", ty}}));
      extend(
          owned_decls,
          quote(
              cs, "«vis» «name» «colon» «ty» ,",
              {{"vis", std::move(vis)}, {"name", name}, {"colon", colon}, {"ty", std::move(ty)}}));
      extend(init, quote(cs, "«binding» ,", {{"binding", binding}}));
      extend(owned_init, quote(cs, "«name» «colon» _latchkit::__private::ptr::read(«binding») ,",
                               {{"name", name}, {"colon", colon}, {"binding", binding}}));
    }
  }
  ProjectedFields out;
  out.bind_pattern = surround(delimiter, std::move(pattern));
  out.view_init = surround(delimiter, std::move(init));
  out.mut_field_decls = surround(delimiter, std::move(mut_decls));
  out.ref_field_decls = surround(delimiter, std::move(ref_decls));
  out.owned_field_decls = surround(delimiter, std::move(owned_decls));
  out.owned_stmts =
      proj_own_body(context, variant, surround(delimiter, std::move(owned_init)), pinned_bindings);
  return out;
}

Delimiter delimiter_of(const Node& fields) {
  return fields.kind == NodeKind::FieldsNamed ? Delimiter::Brace : Delimiter::Parenthesis;
}

Result<VariantPieces> visit_variants(Context& context, const Node& variants) {
  const Span cs = Span::call_site();
  VariantPieces out;
  for (const VariantView& variant : variants_of(variants)) {
    const TokenTree& name = variant.name();
    ProjectedFields fields;
    if (const Node* list = variant.fields()) {
      LK_TRY(fields, visit_fields(context, &name, *list, delimiter_of(*list)));
    } else {
      fields.owned_stmts = proj_own_body(context, &name, {}, {});
    }
    extend(out.mut_variant_decls,
           quote(cs, "«v» «decls» ,", {{"v", name}, {"decls", fields.mut_field_decls}}));
    extend(out.ref_variant_decls,
           quote(cs, "«v» «decls» ,", {{"v", name}, {"decls", fields.ref_field_decls}}));
    extend(out.owned_variant_decls,
           quote(cs, "«v» «decls» ,", {{"v", name}, {"decls", fields.owned_field_decls}}));
    extend(out.mut_arms, quote(cs, "Self :: «v» «pattern» => «proj» :: «v» «init» ,",
                               {{"v", name},
                                {"pattern", fields.bind_pattern},
                                {"proj", context.projected.mut_name},
                                {"init", fields.view_init}}));
    extend(out.ref_arms, quote(cs, "Self :: «v» «pattern» => «proj» :: «v» «init» ,",
                               {{"v", name},
                                {"pattern", fields.bind_pattern},
                                {"proj", context.projected.ref_name},
                                {"init", fields.view_init}}));
    extend(out.owned_arms,
           quote(cs, "Self :: «v» «pattern» => { «stmts» }",
                 {{"v", name}, {"pattern", fields.bind_pattern}, {"stmts", fields.owned_stmts}}));
  }
  return out;
}

// The generics and where clause a projection type is declared with: the mutable and shared ones
// take the projection lifetime and the item's bound by it; the owned one holds values, so it takes
// the item's own.
struct TypeHead {
  TokenVec generics;
  TokenVec where;
};

TypeHead borrowing_head(const Context& context) {
  return {to_tokens(*context.projected.generics), to_tokens(*context.projected.where_clause)};
}

TypeHead owning_head(const Context& context) {
  return {context.source.generics ? to_tokens(*context.source.generics) : TokenVec{},
          where_tokens(context.source.where_clause)};
}

// «lints» «vis» struct|enum «name» «generics» «where» «body»   or, for positional fields,
// «lints» «vis» struct «name» «generics» «body» «where» ;
TokenVec projection_type(const Context& context, Str keyword, const TokenVec& lints,
                         const TokenTree& name, const TypeHead& head, const TokenVec& body,
                         bool positional) {
  const char* text = positional ? "«lints» «vis» «keyword» «name» «generics» «body» «where» ;"
                                : "«lints» «vis» «keyword» «name» «generics» «where» «body»";
  return quote(Span::call_site(), text,
               {{"lints", lints},
                {"vis", *context.projected.visibility},
                {"keyword", TokenTree::ident(keyword, Span::call_site())},
                {"name", name},
                {"generics", head.generics},
                {"where", head.where},
                {"body", body}});
}

}  // namespace

Status parse_struct(Context& context, Node* fields, GenerateTokens& out) {
  LK_TRY(TokenVec packed_guard, ensure_not_packed(context, fields));
  LK_CHECK(validate_struct(*context.source.name, fields));
  const Delimiter delimiter = delimiter_of(*fields);
  LK_TRY(ProjectedFields projected, visit_fields(context, nullptr, *fields, delimiter));

  const Span cs = Span::call_site();
  const bool positional = delimiter == Delimiter::Parenthesis;
  const TypeHead borrowing = borrowing_head(context);
  const ProjectionLints lints = proj_allowed_lints(context);
  out.extend(context.project_named,
             projection_type(context, "struct", lints.mut_lints, context.projected.mut_name,
                             borrowing, projected.mut_field_decls, positional));
  out.extend(context.project_ref_named,
             projection_type(context, "struct", lints.ref_lints, context.projected.ref_name,
                             borrowing, projected.ref_field_decls, positional));
  if (context.replace.kind != ProjReplace::Kind::Absent) {
    out.extend(context.replace.kind == ProjReplace::Kind::WithName,
               projection_type(context, "struct", lints.owned_lints, context.projected.owned_name,
                               owning_head(context), projected.owned_field_decls, positional));
  }

  const TokenVec mut_body =
      quote(cs, "let Self «pattern» = self.get_unchecked_mut(); «name» «init»",
            {{"pattern", projected.bind_pattern},
             {"name", context.projected.mut_name},
             {"init", projected.view_init}});
  const TokenVec ref_body = quote(cs, "let Self «pattern» = self.get_ref(); «name» «init»",
                                  {{"pattern", projected.bind_pattern},
                                   {"name", context.projected.ref_name},
                                   {"init", projected.view_init}});
  const TokenVec owned_body =
      quote(cs, "let Self «pattern» = &mut *__self_ptr; «stmts»",
            {{"pattern", projected.bind_pattern}, {"stmts", projected.owned_stmts}});
  out.extend(false, make_proj_impl(context, mut_body, ref_body, owned_body));
  out.extend(false, std::move(packed_guard));
  return ok();
}

Status parse_enum(Context& context, Node& variants, GenerateTokens& out) {
  if (context.replace.kind == ProjReplace::Kind::Anonymous) {
    return Error::at(context.replace.argument_span,
                     "`project_replace` argument requires a value when used on enums");
  }
  LK_CHECK(ensure_not_packed(context, nullptr));
  LK_CHECK(validate_enum(variants));
  LK_TRY(VariantPieces pieces, visit_variants(context, variants));

  const Span cs = Span::call_site();
  // An enum's projection types exist only when named: the user's code is the only reader.
  const ProjectionLints lints = proj_allowed_lints(context);
  if (context.project_named) {
    out.extend(true, projection_type(context, "enum", lints.mut_lints, context.projected.mut_name,
                                     borrowing_head(context),
                                     surround(Delimiter::Brace, pieces.mut_variant_decls), false));
  }
  if (context.project_ref_named) {
    out.extend(true, projection_type(context, "enum", lints.ref_lints, context.projected.ref_name,
                                     borrowing_head(context),
                                     surround(Delimiter::Brace, pieces.ref_variant_decls), false));
  }
  if (context.replace.kind == ProjReplace::Kind::WithName) {
    out.extend(true,
               projection_type(context, "enum", lints.owned_lints, context.projected.owned_name,
                               owning_head(context),
                               surround(Delimiter::Brace, pieces.owned_variant_decls), false));
  }
  const TokenVec mut_body =
      quote(cs, "match self.get_unchecked_mut() { «arms» }", {{"arms", pieces.mut_arms}});
  const TokenVec ref_body =
      quote(cs, "match self.get_ref() { «arms» }", {{"arms", pieces.ref_arms}});
  const TokenVec owned_body =
      quote(cs, "match &mut *__self_ptr { «arms» }", {{"arms", pieces.owned_arms}});
  out.extend(false, make_proj_impl(context, mut_body, ref_body, owned_body));
  return ok();
}

}  // namespace lk
