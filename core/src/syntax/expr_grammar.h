// What the three parts of the expression grammar (parse_expr.cpp: operators and postfix chains;
// parse_expr_atom.cpp: operands; parse_expr_control.cpp: control flow and closures) share with
// each other; not part of the parser's interface.
#pragma once

#include <cstdint>

#include "syntax/parse_stream.h"
#include "syntax/statement_expr.h"
#include "syntax/str.h"

namespace lk {

// Binding strength of binary operators, weakest first
// (reference/expressions.html#expression-precedence).
enum class Prec : uint8_t {
  Any,      // the whole expression
  Assign,   // =  +=  …  <<=   right to left
  Range,    // ..  ..=         no chaining
  Or,       // ||
  And,      // &&
  Compare,  // == != < > <= >= no chaining
  BitOr,    // |
  BitXor,   // ^
  BitAnd,   // &
  Shift,    // << >>
  Sum,      // + -
  Product,  // * / %
  Cast,     // as
};

// Where an expression is read.
struct ExprContext {
  bool no_struct = false;  // `S {` ends the expression: `if`, `while`, `match` and `for` heads
  bool allow_let = false;  // `let` may be an operand: conditions and their `&&` chains
  bool statement = false;  // a block-like first operand ends the expression (statements, arms)
};

// Operands keep the struct-literal restriction; only the first operand of a statement stands at
// its start, and `let` is an operand of the condition's own chain only.
inline ExprContext operand_of(ExprContext c) { return ExprContext{c.no_struct, false, false}; }

// An expression whose operators are all at least as strong as `min`; `attributes` read ahead go
// to its first operand.
Result<NodePtr> parse_assoc(ParseStream& input, ExprContext c, Prec min,
                            PendingAttributes attributes = {});
// Whether the tokens at the cursor begin an expression: decides whether `return`, `break` and
// `a..` take an operand. A `{` does not where a struct literal may not stand (`for i in 0.. {`).
bool can_begin_expr(const ParseStream& input, ExprContext c);
// `0`, `1` and the `0.1` the lexer makes of `x.0.1`: what may follow `.` as a tuple index.
bool is_tuple_index(Str text);
// Expressions separated by commas, a trailing one allowed: call arguments, tuples, arrays.
Status parse_exprs(ParseStream& input, Node& into);

// ---- operands (parse_expr_atom.cpp) --------------------------------------------------------

// One operand without prefix or postfix operators.
Result<NodePtr> parse_atom(ParseStream& input, ExprContext c);
//   { … }   'a: { … }   — `label` may be null.
Result<NodePtr> parse_block_expr(ParseStream& input, NodePtr label);

// ---- control flow and closures (parse_expr_control.cpp) ------------------------------------

//   if a { … } else if let Some(x) = b { … } else { … }
// An `else if` chain is read in a loop (rustc takes thousands of links) and nests in the tree as
// one ExprIf in the next, as deep as the tree height bound.
Result<NodePtr> parse_if(ParseStream& input);
//   let Some(x) = y   — an operand of a condition; the scrutinee binds tighter than `&&`.
Result<NodePtr> parse_let(ParseStream& input, ExprContext c);
//   match x { … }
Result<NodePtr> parse_match(ParseStream& input);
//   loop { … }   while a { … }   for x in y { … }   — after an optional label (may be null).
Result<NodePtr> parse_loop(ParseStream& input, NodePtr label);
//   'outer: loop { … }   'a: { … }
Result<NodePtr> parse_labeled(ParseStream& input);
//   |x| x + 1   move || a   async move |x| x.await   for<'a> |x: &'a u8| -> u8 { *x }
Result<NodePtr> parse_closure(ParseStream& input, ExprContext c);
//   return   return a + b   break   break 'a   break 'a value   continue 'a
Result<NodePtr> parse_jump(ParseStream& input, ExprContext c);

}  // namespace lk
