// The expression entry points that blocks and statements (parse_stmt.cpp) need beyond parser.h:
// expressions in statement position and the statement/expression boundary of block-like forms.
#pragma once

#include "syntax/parse_stream.h"
#include "syntax/vec.h"

namespace lk {

// Outer attributes read ahead of an expression; they go to its first operand, as rustc puts
// them: `#[a] x + y` holds `#[a]` on `x`, `#[a] x.f()` on the call.
using PendingAttributes = Vec<Child>;

// An expression at the start of a statement or as a match arm's body: a block-like first operand
// (`if a {}`, `match x {}`, `{ … }`, `m! {…}`) ends it unless `.` or `?` continues it, so that
// `if a {} - 1` is two statements and `match x {}.len()` one expression.
Result<NodePtr> parse_statement_expr(ParseStream& input, PendingAttributes attributes);

// The same, when the statement began with a macro call that turned out to be its first operand:
// `m!(x).len() + 1;`, `m! {…}?;`. `macro_expr` is the ExprMacro.
Result<NodePtr> continue_statement_expr(ParseStream& input, NodePtr macro_expr,
                                        PendingAttributes attributes);

// An expression that ends a statement without `;` (and a match arm without `,`): blocks, `if`,
// `match`, loops, `unsafe`/`const` blocks, macro calls in braces, and invisible groups holding one.
bool is_block_like(const Node& expr);

}  // namespace lk
