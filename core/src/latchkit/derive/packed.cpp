// The guard against packed layouts: references to fields of a packed type may be unaligned, so a
// projection could hand one out. The attribute scan rejects what it can see; the function it
// emits borrows every field, which the compiler rejects whenever the struct is packed, also when a
// macro wrote the `repr` where the scan cannot read it.
#include "latchkit/derive/generated_names.h"
#include "latchkit/derive/generators.h"
#include "syntax/parser.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax/views.h"
#include "utils/generics.h"

namespace lk {
namespace {

// The argument group of `#[repr(…)]`, or nullptr for any other attribute or form.
const TokenTree* repr_arguments(const Node& attribute) {
  const MetaView meta = AttributeView{&attribute}.meta();
  if (!meta.names("repr")) return nullptr;
  const TokenTree* group = meta.arguments();
  return group && group->is_group(Delimiter::Parenthesis) ? group : nullptr;
}

// The attribute may stand in a fragment (`#[$m]` with `$m` = `repr(packed)`), and so may each
// item of its list (`#[repr($r)]`): either is the representation that rustc reads.
Status scan_attributes(const Context& context) {
  for (const Node* attribute : context.source.attributes) {
    const TokenTree* arguments = repr_arguments(*attribute);
    if (!arguments) continue;
    LK_TRY(NodePtr list, parse_meta_list(*arguments));
    for (const Child& item : list->children) {
      if (!item.node() || !MetaView{item.node()}.names("packed")) continue;
      const char* message = context.kind != TypeKind::Struct
                                ? "#[repr(packed)] attribute should be applied to a struct or union"
                            : MetaView{item.node()}.eq()
                                ? "#[repr(packed)] attribute should not be name-value pair"
                                : "#[latchkit] attribute may not be used on #[repr(packed)] types";
      // At the tokens the user wrote, inside the fragment's group: the group has the span of
      // the `$r` that it stands for.
      return Error::spanned_to(to_tokens(MetaView{item.node()}.content()), message);
    }
  }
  return ok();
}

}  // namespace

Result<TokenVec> ensure_not_packed(const Context& context, const Node* fields) {
  LK_CHECK(scan_attributes(context));
  if (context.kind != TypeKind::Struct) return TokenVec{};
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
  return quote(cs, "#[forbid(unaligned_references, safe_packed_borrows)] «check»",
               {{"check", item_check_fn(context, TokenTree::ident(kAssertNotPacked, cs),
                                        std::move(borrows))}});
}

TokenVec item_check_fn(const Context& context, const TokenTree& name, Vec<TokenVec>&& statements) {
  const SplitGenerics& generics = context.source.split;
  return quote(Span::call_site(), "fn «fn» «impl» (this: &«name» «type») «where» { «statements*» }",
               {{"fn", name},
                {"impl", generics.impl_generics},
                {"name", *context.source.name},
                {"type", generics.type_generics},
                {"where", generics.where_clause},
                {"statements", std::move(statements)}});
}

}  // namespace lk
