// Reading generated pieces back as syntax nodes: a generator that writes `Foo<'a, T>: 'pin` as
// tokens and needs it as a where predicate asks for that reading by name.
#pragma once

#include <cstdint>

#include "syntax/error.h"
#include "syntax/node.h"

namespace lk {

enum class Syntax : uint8_t {
  Type,          // Vec<T>
  Expr,          // a + b
  Pat,           // Some(x) | None
  Predicate,     // Foo<T>: 'pin   (one where predicate)
  GenericParam,  // T: Clone = u8
  Generics,      // <'a, T>
  WhereClause,   // where T: Clone
  FnArg,         // x: u8   self: Pin<&mut Self>
  Item,          // struct S;
  Visibility,    // pub(crate)
  Lifetime,      // 'pin
  Block,         // { … }
  Stmt,          // let x = 1;
  Attribute,     // #[doc(hidden)]
  TypePath,      // ::latchkit::__private::PinnedDrop   (a path in type position)
};

// The one node of `what` that all of `tokens` read as; the layer's own error otherwise.
Result<NodePtr> parse_as(Syntax what, const TokenVec& tokens);

// `parse_as` for a piece the generator wrote itself (fixed text around pieces of the user's item,
// which were read before): it cannot fail unless the generator is wrong, so failure is an
// internal error.
NodePtr parse_generated(Syntax what, const TokenVec& tokens);

}  // namespace lk
