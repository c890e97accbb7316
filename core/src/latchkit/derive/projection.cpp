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
  TokenVec bind_pattern;         // `{ a, b, }` or `(_0, _1,)`
  TokenVec view_init;            // initialiser group of the mutable and the shared projection
  TokenVec owned_stmts;          // builds the owned projection and drops the pinned fields
  TokenVec decls[kProjections];  // the field group of each projection type
};

struct VariantPieces {
  Vec<TokenVec> decls[kProjections];  // `V { … }` of each projection type
  Vec<TokenVec> view_arms[2];         // of `project` and `project_ref`
  Vec<TokenVec> owned_arms;
};

// The fields of a struct or variant as it lists them, each followed by its `,` (nothing for
// none), collected flat as the pieces come: the lists are made six times per struct or variant,
// where a list of pieces filled into a template costs a derive 1 % more instructions.
class FieldList {
 public:
  void add(TokenVec&& piece) {
    extend(tokens_, std::move(piece));
    tokens_.push_back(TokenTree::punct(',', Spacing::Alone, Span::call_site()));
  }
  void add(const TokenTree& piece) {
    tokens_.push_back(piece);
    tokens_.push_back(TokenTree::punct(',', Spacing::Alone, Span::call_site()));
  }
  TokenVec group(Delimiter delimiter) && {
    return {TokenTree::group(delimiter, std::move(tokens_), Span::call_site())};
  }

 private:
  TokenVec tokens_;
};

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
  const TokenVec mut_keyword{TokenTree::ident("mut", cs)};
  FieldList pattern, init, owned_init, decls[kProjections];
  Vec<TokenTree> pinned_bindings;
  size_t index = 0;
  for (const FieldView& field : fields_of(fields)) {
    const TokenTree binding =
        field.name() ? *field.name() : TokenTree::ident("_" + decimal(index), cs);
    ++index;
    pattern.add(binding);
    LK_TRY(std::optional<size_t> pin, position_exact(field.attributes(), "pin"));
    const TokenVec name = field.name() ? TokenVec{*field.name()} : none;
    const TokenVec colon = field.colon() ? TokenVec{*field.colon()} : none;
    // Printed once: each projection type takes a copy.
    TokenVec vis = to_tokens(*field.visibility());
    TokenVec ty = to_tokens(*field.type());
    for (Projection which : {Projection::Mut, Projection::Ref}) {
      const TokenVec& mut = which == Projection::Mut ? mut_keyword : none;
      decls[index_of(which)].add(
          pin ? quote(cs, "«vis» «name» «colon» «krate»::__private::Pin<&«lt» «mut» («ty»)>",
                      {{"vis", vis},
                       {"name", name},
                       {"colon", colon},
                       {"krate", krate},
                       {"lt", lt},
                       {"mut", mut},
                       {"ty", ty}})
              : quote(cs, "«vis» «name» «colon» &«lt» «mut» («ty»)",
                      {{"vis", vis},
                       {"name", name},
                       {"colon", colon},
                       {"lt", lt},
                       {"mut", mut},
                       {"ty", ty}}));
    }
    if (pin) {
      decls[index_of(Projection::Owned)].add(
          quote(cs, "«vis» «name» «colon» «krate»::__private::PhantomData<«ty»>",
                {{"vis", std::move(vis)},
                 {"name", name},
                 {"colon", colon},
                 {"krate", krate},
                 {"ty", std::move(ty)}}));
      init.add(quote(cs, "«name» «colon» _latchkit::__private::Pin::new_unchecked(«binding»)",
                     {{"name", name}, {"colon", colon}, {"binding", binding}}));
      owned_init.add(quote(cs, "«name» «colon» _latchkit::__private::PhantomData",
                           {{"name", name}, {"colon", colon}}));
      context.pinned_fields.push_back(
          {field.type(), variant,
           field.name() ? *field.name() : TokenTree::literal(decimal(index - 1), cs)});
      pinned_bindings.push_back(binding);
    } else {
      decls[index_of(Projection::Owned)].add(quote(
          cs, "«vis» «name» «colon» «ty»",
          {{"vis", std::move(vis)}, {"name", name}, {"colon", colon}, {"ty", std::move(ty)}}));
      init.add(binding);
      owned_init.add(quote(cs, "«name» «colon» _latchkit::__private::ptr::read(«binding»)",
                           {{"name", name}, {"colon", colon}, {"binding", binding}}));
    }
  }
  ProjectedFields out;
  out.bind_pattern = std::move(pattern).group(delimiter);
  out.view_init = std::move(init).group(delimiter);
  for (size_t i = 0; i < kProjections; ++i) out.decls[i] = std::move(decls[i]).group(delimiter);
  out.owned_stmts =
      proj_own_body(context, variant, std::move(owned_init).group(delimiter), pinned_bindings);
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
    for (size_t i = 0; i < kProjections; ++i) {
      out.decls[i].push_back(quote(cs, "«v» «decls»", {{"v", name}, {"decls", fields.decls[i]}}));
    }
    for (Projection which : {Projection::Mut, Projection::Ref}) {
      out.view_arms[index_of(which)].push_back(
          quote(cs, "Self :: «v» «pattern» => «proj» :: «v» «init»",
                {{"v", name},
                 {"pattern", fields.bind_pattern},
                 {"proj", context.projected.name(which)},
                 {"init", fields.view_init}}));
    }
    out.owned_arms.push_back(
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

// The heads of the projection types the item gets, each printed once: the mutable and shared
// types share theirs.
struct TypeHeads {
  TypeHead borrowing;
  TypeHead owning;

  explicit TypeHeads(const Context& context);
  const TypeHead& of(Projection which) const {
    return which == Projection::Owned ? owning : borrowing;
  }
};

TypeHeads::TypeHeads(const Context& context) {
  if (context.emits(Projection::Mut) || context.emits(Projection::Ref)) {
    borrowing = {to_tokens(*context.projected.generics),
                 to_tokens(*context.projected.where_clause)};
  }
  if (context.emits(Projection::Owned)) {
    owning = {context.source.generics ? to_tokens(*context.source.generics) : TokenVec{},
              where_tokens(context.source.where_clause)};
  }
}

// «lints» «vis» struct|enum «name» «generics» «where» «body»   or, for positional fields,
// «lints» «vis» struct «name» «generics» «body» «where» ;
TokenVec projection_type(const Context& context, Projection which, Str keyword,
                         const ProjectionLints& lints, const TypeHead& head, const TokenVec& body,
                         bool positional) {
  const char* text = positional ? "«lints» «vis» «keyword» «name» «generics» «body» «where» ;"
                                : "«lints» «vis» «keyword» «name» «generics» «where» «body»";
  return quote(Span::call_site(), text,
               {{"lints", lints.of(which)},
                {"vis", *context.projected.visibility},
                {"keyword", TokenTree::ident(keyword, Span::call_site())},
                {"name", context.projected.name(which)},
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
  const ProjectionLints lints = proj_allowed_lints(context);
  const TypeHeads heads(context);
  for (Projection which : {Projection::Mut, Projection::Ref, Projection::Owned}) {
    if (!context.emits(which)) continue;
    out.extend(context.named(which),
               projection_type(context, which, "struct", lints, heads.of(which),
                               projected.decls[index_of(which)], positional));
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
  const ProjectionLints lints = proj_allowed_lints(context);
  const TypeHeads heads(context);
  for (Projection which : {Projection::Mut, Projection::Ref, Projection::Owned}) {
    if (!context.emits(which)) continue;
    const TokenVec body =
        quote(cs, "{ «variants,*,» }", {{"variants", pieces.decls[index_of(which)]}});
    out.extend(true, projection_type(context, which, "enum", lints, heads.of(which), body, false));
  }
  const Vec<TokenVec>* arms = pieces.view_arms;
  const TokenVec mut_body = quote(cs, "match self.get_unchecked_mut() { «arms,*,» }",
                                  {{"arms", arms[index_of(Projection::Mut)]}});
  const TokenVec ref_body =
      quote(cs, "match self.get_ref() { «arms,*,» }", {{"arms", arms[index_of(Projection::Ref)]}});
  const TokenVec owned_body =
      quote(cs, "match &mut *__self_ptr { «arms*» }", {{"arms", pieces.owned_arms}});
  out.extend(false, make_proj_impl(context, mut_body, ref_body, owned_body));
  return ok();
}

}  // namespace lk
