// The items that define data types: structs, enums and unions, with their fields and variants.
#include "syntax/grammar.h"
#include "syntax/item_grammar.h"
#include "syntax/parser.h"

namespace lk {
namespace {

//   #[a] pub name: Type   — `named` decides whether a name and `:` come first.
Result<NodePtr> parse_field(ParseStream& input, bool named) {
  NodePtr field = make_node(NodeKind::Field);
  LK_CHECK(add_outer_attributes(input, *field));
  // Children are added in source order: attributes, visibility, then the name and `:` if `named`,
  // then the type. So `pub b: T` gives visibility, `b`, `:`, `T`, while `pub T` goes straight from
  // visibility to type.
  LK_CHECK(parse_into(input, *field, parse_visibility));
  if (named) {
    LK_CHECK(parse_into(input, *field, parse_name));
    LK_CHECK(input.expect_punct(*field, punct::Colon));
  }
  LK_CHECK(parse_into(input, *field, parse_type));
  return field;
}

// These two wrappers fix `named`, giving parse_comma_list an element parser that takes only the
// stream.
Result<NodePtr> parse_named_field(ParseStream& input) { return parse_field(input, true); }
Result<NodePtr> parse_unnamed_field(ParseStream& input) { return parse_field(input, false); }

//   { a: u8, pub b: T }
Result<NodePtr> parse_fields_named(ParseStream& input) {
  // The brace isn't tested here; parse_variant and parse_struct_rest peek it before they call.
  return parse_delimited(input, NodeKind::FieldsNamed, [](ParseStream& inner, Node& node) {
    return parse_comma_list(inner, node, kToGroupEnd, parse_named_field);
  });
}

//   (u8, pub T)
Result<NodePtr> parse_fields_unnamed(ParseStream& input) {
  return parse_delimited(input, NodeKind::FieldsUnnamed, [](ParseStream& inner, Node& node) {
    return parse_comma_list(inner, node, kToGroupEnd, parse_unnamed_field);
  });
}

//   #[a] A   B(u8)   C { x: u8 }   D = 3
Result<NodePtr> parse_variant(ParseStream& input) {
  NodePtr variant = make_node(NodeKind::Variant);
  LK_CHECK(add_outer_attributes(input, *variant));
  // Rust's syntax admits a visibility on a variant, although the compiler rejects one that
  // survives `#[cfg]`.
  LK_CHECK(parse_into(input, *variant, parse_visibility));
  LK_CHECK(parse_into(input, *variant, parse_name));
  // A unit variant such as `A` matches neither group and adds no fields node.
  if (input.peek_group(Delimiter::Brace)) {
    LK_CHECK(parse_into(input, *variant, parse_fields_named));
  } else if (input.peek_group(Delimiter::Parenthesis)) {
    LK_CHECK(parse_into(input, *variant, parse_fields_unnamed));
  }
  // Tested after the fields rather than instead of them, so both `D = 3` and `B(u8) = 3` are read.
  if (input.eat_punct(*variant, punct::Eq)) {
    LK_CHECK(parse_into(input, *variant, parse_expr));
  }
  return variant;
}

}  // namespace

Status parse_struct_rest(ParseStream& input, Node& item) {
  LK_CHECK(parse_item_head(input, item, kw::Struct));
  // A tuple struct has its where clause after the fields and needs a `;`: `struct S<T>(T) where T:
  // Copy;`. The other forms put the clause before the body.
  if (input.peek_group(Delimiter::Parenthesis)) {
    LK_CHECK(parse_into(input, item, parse_fields_unnamed));
    LK_CHECK(parse_into(input, item, parse_where_clause));
    return input.expect_punct(item, punct::Semi);
  }
  LK_TRY(NodePtr where, parse_where_clause(input));
  // Recorded before `where` is moved into the item, because the error message below still needs
  // it.
  const bool has_where = where != nullptr;
  item.add(std::move(where));
  if (input.peek_group(Delimiter::Brace)) {
    return parse_into(input, item, parse_fields_named);
  }
  if (input.eat_punct(item, punct::Semi)) return ok();
  // After a where clause `(` can no longer follow, so the message offers it only when there was
  // none.
  return input.error_expected(has_where ? "`{` or `;`" : "`{`, `(` or `;`");
}

Status parse_enum_rest(ParseStream& input, Node& item) {
  LK_CHECK(parse_item_head(input, item, kw::Enum));
  // The where clause comes before the braces, as in `enum E<T> where T: Copy { A(T) }`.
  return parse_where_and_body(input, item, [](ParseStream& in) {
    return parse_delimited(in, NodeKind::Variants, [](ParseStream& inner, Node& node) -> Status {
      return parse_comma_list(inner, node, kToGroupEnd, parse_variant);
    });
  });
}

Status parse_union_rest(ParseStream& input, Node& item) {
  LK_CHECK(parse_item_head(input, item, kw::Union));
  // A union body is read with the same named-field parser as a braced struct.
  return parse_where_and_body(input, item, parse_fields_named);
}

}  // namespace lk
