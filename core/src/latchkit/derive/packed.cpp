// The guard against packed layouts: references to fields of a packed type may be unaligned, so a
// projection could hand one out. The attribute scan rejects what it can see; the function it
// emits borrows every field, which the compiler rejects whenever the struct is packed, also when a
// macro wrote the `repr` where the scan cannot read it.
#include "latchkit/derive/generators.h"
#include "syntax/parser.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax/views.h"
#include "utils/generics.h"

namespace lk {
namespace {

// One meta item of a `repr(…)` list, by its token range: `C`, `align(8)`, `packed = 2`.
struct MetaItem {
  TokenVec tokens;
  bool is_packed = false;
  bool name_value = false;
};

//   C, packed(2), align = 8,
Result<Vec<MetaItem>> parse_meta_list(const TokenTree& group) {
  int depth = 0;
  ParseStream input(group.stream(), group.span_close(), &depth);
  Vec<MetaItem> items;
  while (!input.at_end()) {
    ParseStream start = input.fork();
    LK_TRY(NodePtr path, parse_path(input, PathStyle::Mod));
    MetaItem item;
    item.is_packed = is_ident_path(*path, "packed");
    if (input.peek_group(Delimiter::Parenthesis) || input.peek_group(Delimiter::Bracket) ||
        input.peek_group(Delimiter::Brace)) {
      input.skip();
    } else if (input.peek_punct(punct::Eq)) {
      input.skip();
      item.name_value = true;
      LK_CHECK(parse_expr(input));
    }
    const TokenVec rest = start.remaining_tokens();
    item.tokens.assign(rest.begin(),
                       rest.begin() + static_cast<ptrdiff_t>(start.distance_to(input)));
    items.push_back(std::move(item));
    if (input.at_end()) break;
    if (!input.peek_punct(punct::Comma)) return input.error_expected("`,`");
    input.skip();
  }
  return items;
}

// The argument group of `#[repr(…)]`, or nullptr for any other attribute or form.
const TokenTree* repr_arguments(const Node& attribute) {
  const Node* body = attribute.find(NodeKind::AttributeBody);
  const Node* path = body ? body->find(NodeKind::Path) : nullptr;
  if (!path || !is_ident_path(*path, "repr")) return nullptr;
  const Node* arguments = body->find(NodeKind::AttributeTokens);
  if (!arguments || arguments->children.size() != 1) return nullptr;
  const TokenTree* group = arguments->token_at(0);
  if (!group || !group->is_group(Delimiter::Parenthesis)) return nullptr;
  return group;
}

Status scan_attributes(const Context& context, bool is_struct) {
  for (const Node* attribute : context.source.attributes) {
    const TokenTree* arguments = repr_arguments(*attribute);
    if (!arguments) continue;
    LK_TRY(Vec<MetaItem> items, parse_meta_list(*arguments));
    for (const MetaItem& item : items) {
      if (!item.is_packed) continue;
      const char* message =
          !is_struct        ? "#[repr(packed)] attribute should be applied to a struct or union"
          : item.name_value ? "#[repr(packed)] attribute should not be name-value pair"
                            : "#[latchkit] attribute may not be used on #[repr(packed)] types";
      return Error::spanned_to(item.tokens, message);
    }
  }
  return ok();
}

}  // namespace

Result<TokenVec> ensure_not_packed(const Context& context, bool is_struct, const Node* fields) {
  LK_CHECK(scan_attributes(context, is_struct));
  if (!is_struct) return TokenVec{};
  const Span cs = Span::call_site();
  Vec<TokenVec> borrows;
  if (fields) {
    size_t index = 0;
    for (const FieldView& field : fields_of(*fields)) {
      const TokenTree member =
          field.name() ? *field.name() : TokenTree::literal(decimal(index), cs);
      borrows.push_back(quote(cs, "let _ = &this.«member»;", {{"member", member}}));
      ++index;
    }
  }
  const SplitGenerics generics =
      split_for_impl(context.source.generics, context.source.where_clause);
  return quote(cs,
               "#[forbid(unaligned_references, safe_packed_borrows)] "
               "fn __assert_not_repr_packed «impl» (this: &«name» «type») «where» { «borrows*» }",
               {{"impl", generics.impl_generics},
                {"name", *context.source.name},
                {"type", generics.type_generics},
                {"where", generics.where_clause},
                {"borrows", borrows}});
}

}  // namespace lk
