// Lookahead and small readers that every grammar area shares; not part of the parser's interface.
#pragma once

#include "syntax/parse_stream.h"
#include "syntax/str.h"

namespace lk {

// The outer (inner) attributes at the cursor as the next children of `into`, a node whose shape
// has them there (a field, a parameter, an arm; a block's or item list's inner attributes).
Status add_outer_attributes(ParseStream& input, Node& into);
Status add_inner_attributes(ParseStream& input, Node& into);

// ---- comma-separated lists ------------------------------------------------------------------

// Where a comma-separated list ends, and what a missing comma is.
struct ListEnd {
  bool (*reached)(const ParseStream& input);
  // What is expected where neither a comma nor the end follows an element (after "expected ");
  // empty: a missing comma ends the list, and the caller sees what follows (where clauses).
  Str expected;
};
// The content of a group, to its end.
inline constexpr ListEnd kToGroupEnd{[](const ParseStream& in) { return in.at_end(); }, "`,`"};
// Angle brackets: up to a `>`, which stays at the cursor for the caller.
inline constexpr ListEnd kToClosingAngle{
    [](const ParseStream& in) { return in.peek_punct(punct::Gt); }, "`,` or `>`"};

// How an element of a list went: read, or read as the list's last one (a `..` rest, a C
// variadic), after which the list stops and whatever follows is the caller's to reject.
enum class ListItem : uint8_t { More, Last };

// Reads `element (',' element)* ','?` up to `end`, adding each element and each comma to `into`.
// `element` is a reader of one node (`Result<NodePtr>(ParseStream&)`, the node is added), or
// `Result<ListItem>(ParseStream&, Node& into)`, which adds what it reads itself. Not a template:
// the loop is compiled once, not once for each reader in each unit that reads a list.
Status parse_comma_list(ParseStream& input, Node& into, const ListEnd& end,
                        FunctionRef<Result<NodePtr>(ParseStream&)> element);
Status parse_comma_list(ParseStream& input, Node& into, const ListEnd& end,
                        FunctionRef<Result<ListItem>(ParseStream&, Node&)> element);

// ---- one step of a reader ---------------------------------------------------------------------

// Reads a node with `parse` and adds it to `into` (nothing for a null node), or hands the error
// on; `add_parsed` adds the result of a reader called with more arguments:
//   LK_CHECK(parse_into(input, *node, parse_type));
//   LK_CHECK(add_parsed(*node, parse_literal(input, false)));
// The grammar takes this step hundreds of times: a local owner of the node at each, with its
// destructor and unwinding path, was a tenth of the grammar's object code.
Status parse_into(ParseStream& input, Node& into, Result<NodePtr> (*parse)(ParseStream&));
Status add_parsed(Node& into, Result<NodePtr>&& node);

// A Name node holding `ident`.
NodePtr name_node(TokenTree ident);
//   foo   r#type   — a Name node; keywords are "expected identifier, found keyword `…`".
Result<NodePtr> parse_name(ParseStream& input);

// `self`, `super`, `crate`, `Self` or `$crate`, `n` trees ahead.
bool peek_path_keyword(const ParseStream& input, size_t n = 0);
// An identifier that may be a path segment: a name or one of the path keywords.
bool peek_path_segment(const ParseStream& input, size_t n = 0);
// `a`, `::a`, `Self`…: the start of a path without a qualified self.
bool peek_path_start(const ParseStream& input);
// Skips the `#[…]` attributes at the cursor by their tokens alone. Lookahead that parsed them
// would read an attribute's value once to decide and once for real, and values nest.
void skip_outer_attribute_tokens(ParseStream& input);
// `m!(…)` or `a::m![…]` at the cursor: a path of plain segments, `!` and a delimited group.
bool peek_macro(const ParseStream& input);

//   m!(…)   a::m![…]   — a macro invocation as the one child of a `kind` node (ExprMacro,
// TypeMacro, PatMacro).
Result<NodePtr> parse_macro_as(ParseStream& input, NodeKind kind);

//   ⟦ $t ⟧   — the None-delimited group at the cursor (the caller has peeked it: a `$t:ty`,
// `$e:expr`… from `macro_rules!`) read as one `kind` node holding what `parse` reads from its
// whole content. Content that does not read so, or reads with tokens left over, is
// "expected `what`" at the group; "too deeply nested" passes through as it is. It counts no
// nesting itself: the caller guards the recursion.
Result<NodePtr> parse_invisible_group(ParseStream& input, NodeKind kind, Str what,
                                      FunctionRef<Result<NodePtr>(ParseStream&)> parse);

}  // namespace lk
