// What the parts of the item grammar share with each other (parse_item.cpp: which item stands at
// the cursor, and the kinds read nowhere else; parse_item_fn.cpp: functions; parse_item_data.cpp:
// structs, enums, unions and their fields); not part of the parser's interface.
#pragma once

#include <cstdint>

#include "syntax/grammar.h"
#include "syntax/parse_stream.h"
#include "syntax/parser.h"

namespace lk {

// Where an item stands: trait methods may leave their parameters unnamed (edition 2015 code).
enum class ItemContext : uint8_t { Module, Trait, Impl, Foreign };

//   extern "C"   extern
Result<NodePtr> parse_abi(ParseStream& input);

//   struct S<T>   trait Tr<'a>   type A<T>   — the keyword, name and generics that begin the items
// that define a type or trait.
Status parse_item_head(ParseStream& input, Node& item, Keyword keyword);

//   where T: X { … }   — the where clause and the braced body that `body` reads, which end enums,
// unions, traits and impls.
template <class F>
Status parse_where_and_body(ParseStream& input, Node& item, F&& body) {
  LK_CHECK(parse_into(input, item, parse_where_clause));
  if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{`");
  return add_parsed(item, body(input));
}

// ---- functions (parse_item_fn.cpp) ----------------------------------------------------------

//   fn f() {}   fn f();
Status parse_fn_rest(ParseStream& input, Node& item, ItemContext context);

// ---- data types (parse_item_data.cpp) -------------------------------------------------------

//   struct S<T> where T: X { a: T }   struct S<T>(T) where T: X;   struct S;
Status parse_struct_rest(ParseStream& input, Node& item);
//   enum E<T> where T: X { A, B(T), C { x: u8 } = 3 }
Status parse_enum_rest(ParseStream& input, Node& item);
//   union U<T> where T: Copy { a: T, b: u8 }
Status parse_union_rest(ParseStream& input, Node& item);

}  // namespace lk
