// Lookahead and pieces that the path, generics and type grammar (parse_path.cpp,
// parse_generics.cpp, parse_type.cpp) share with each other; not part of the parser's interface.
#pragma once

#include <utility>

#include "syntax/grammar.h"
#include "syntax/parse_stream.h"
#include "syntax/str.h"

namespace lk {

bool can_begin_type(const ParseStream& input);
bool can_begin_bound(const ParseStream& input);
// `{`, a literal, `-` or `true`/`false`: a const generic argument rather than a type.
bool peek_const_arg(const ParseStream& input);

//   { N + 1 }   3   -3   true   — the expression of a const argument (no operators around it,
// which would swallow the closing `>`).
Result<NodePtr> parse_const_arg(ParseStream& input);
//   Clone   'a   ?Sized   (Tr)   use<'a>   — one bound.
Result<NodePtr> parse_bound(ParseStream& input);
// The rest of a bound list after its first bound: ('+' Bound)* '+'?, appended to `bounds`.
Status parse_more_bounds(ParseStream& input, Node& bounds);
//   -> T   where `T` takes no `+` (fn pointers, `Fn(A) -> B`); nullptr when no `->` follows.
Result<NodePtr> parse_return_type_no_bounds(ParseStream& input);

// parse_invisible_group counting one level of nesting: the path, bound and literal readers reach
// themselves again through such a group with no guard of their own on the way.
inline Result<NodePtr> parse_guarded_invisible_group(
    ParseStream& input, NodeKind kind, Str what, FunctionRef<Result<NodePtr>(ParseStream&)> parse) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  return parse_invisible_group(input, kind, what, parse);
}

}  // namespace lk
