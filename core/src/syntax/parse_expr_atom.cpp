// The operands of expressions: literals, fragment groups, tuples, arrays, blocks, struct
// literals and paths; the one reader that decides among them and the control flow forms.
#include <utility>

#include "syntax/expr_grammar.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/str.h"

namespace lk {
namespace {

//   1   "s"   true
Result<NodePtr> parse_lit_expr(ParseStream& input) {
  NodePtr node = make_node(NodeKind::ExprLit);
  LK_CHECK(add_parsed(*node, parse_literal(input, false)));
  return node;
}

//   ⟦ $e ⟧   — a None-delimited group from `macro_rules!` that must hold one whole expression.
Result<NodePtr> parse_expr_group(ParseStream& input) {
  return parse_invisible_group(input, NodeKind::ExprGroup, "expression", parse_expr);
}

//   (a)   (a, b)   (a,)   ()
Result<NodePtr> parse_paren_or_tuple(ParseStream& input) {
  // The node kind is settled only after the content is read: empty parentheses, or a comma after
  // the first expression, make a tuple. So `(a)` ends as ExprParen, while `(a,)` and `()` end as
  // ExprTuple, with the ExprElems node as child.
  bool tuple = false;
  LK_TRY(NodePtr elems,
         parse_delimited(input, NodeKind::ExprElems, [&](ParseStream& inner, Node& node) -> Status {
           if (inner.at_end()) {
             tuple = true;
             return ok();
           }
           LK_CHECK(parse_into(inner, node, parse_expr));
           if (inner.at_end()) return ok();
           tuple = true;
           // Something follows the first expression, so it has to be a comma: `(a b)` fails here.
           // The flag set just before is what keeps `(a,)` apart from `(a)`.
           LK_CHECK(inner.expect_punct(node, punct::Comma));
           return parse_exprs(inner, node);
         }));
  NodePtr node = make_node(tuple ? NodeKind::ExprTuple : NodeKind::ExprParen);
  node->add(std::move(elems));
  return node;
}

//   [a, b]   []   [0; N]
Result<NodePtr> parse_array(ParseStream& input) {
  bool repeat = false;
  LK_TRY(NodePtr elems,
         parse_delimited(input, NodeKind::ExprElems, [&](ParseStream& inner, Node& node) -> Status {
           if (inner.at_end()) return ok();
           LK_CHECK(parse_into(inner, node, parse_expr));
           // The `;` is looked for after the first element and nowhere later. `[0; N]` sets
           // `repeat` and reads the length as an ordinary expression; `[a, b]` goes on to the
           // comma below.
           if (inner.eat_punct(node, punct::Semi)) {
             repeat = true;
             return parse_into(inner, node, parse_expr);
           }
           if (inner.at_end()) return ok();
           LK_CHECK(inner.expect_punct(node, punct::Comma));
           return parse_exprs(inner, node);
         }));
  NodePtr node = make_node(repeat ? NodeKind::ExprRepeat : NodeKind::ExprArray);
  node->add(std::move(elems));
  return node;
}

// `kind` 'keyword' Block: `unsafe { … }`, `const { … }`, `async move { … }`.
Result<NodePtr> parse_keyword_block(ParseStream& input, NodeKind kind) {
  NodePtr node = make_node(kind);
  // Takes the keyword without looking at it, so the caller must have peeked it.
  input.add_next(*node);
  // `move` is optional and belongs to `async` alone. After another keyword it stays in the stream,
  // and `unsafe move { }` fails at the brace test.
  if (kind == NodeKind::ExprAsync) input.eat_keyword(*node, kw::Move);
  // A block from a macro fragment arrives in a None-delimited group, so that passes as well;
  // parse_block judges what is inside.
  if (!input.peek_group(Delimiter::Brace) && !input.peek_group(Delimiter::None)) {
    return input.error_expected("`{`");
  }
  LK_CHECK(parse_into(input, *node, parse_block));
  return node;
}

// One field of a struct literal, or the `..base` that comes last (whatever follows it is left
// for the caller to reject).
Result<ListItem> parse_field_value(ParseStream& input, Node& fields) {
  if (input.peek_punct(punct::DotDot)) {
    NodePtr rest = make_node(NodeKind::StructRest);
    input.eat_punct(*rest, punct::DotDot);
    // A bare `..` with no base expression is accepted, as in the destructuring assignment `S { a,
    // .. } = s`.
    if (!input.at_end()) {
      LK_CHECK(parse_into(input, *rest, parse_expr));
    }
    fields.add(std::move(rest));
    return ListItem::Last;
  }
  NodePtr field = make_node(NodeKind::FieldValue);
  LK_CHECK(add_outer_attributes(input, *field));
  // A tuple struct names its fields by number: `S { 0: a }`. The test for a dot turns away a
  // literal such as `0.1`, which is no single field. peek_literal comes first because it guards
  // the two uses of `peek()` after it.
  const bool index = input.peek_literal() && is_tuple_index(input.peek()->text()) &&
                     input.peek()->text().find('.') == Str::npos;
  if (index) {
    input.add_next(*field);
    LK_CHECK(input.expect_punct(*field, punct::Colon));
  } else {
    LK_TRY(TokenTree name, input.parse_ident());
    field->add(std::move(name));
  }
  // After an index the colon has already been taken, so the value is required and no second colon
  // is looked for. After a name it is optional: `S { a }` stores the name alone, `S { a: 1 }` the
  // name, colon and value.
  if (index || input.eat_punct(*field, punct::Colon)) {
    LK_CHECK(parse_into(input, *field, parse_expr));
  }
  fields.add(std::move(field));
  return ListItem::More;
}

//   a + b,   ..base   — the content of a struct literal's braces.
Status parse_struct_fields(ParseStream& input, Node& fields) {
  return parse_comma_list(input, fields, kToGroupEnd, parse_field_value);
}

//   a::b   <T as Tr>::f   Vec::<u8>::new   S { a, b: 1, ..base }   m!(…)
Result<NodePtr> parse_path_expr(ParseStream& input, ExprContext c) {
  // A macro call begins with a path too, so it has to be tried first; otherwise `m` would be read
  // as the operand and `!(…)` left over.
  if (peek_macro(input)) return parse_macro_as(input, NodeKind::ExprMacro);
  NodePtr node = make_node(NodeKind::ExprPath);
  LK_CHECK(parse_qualified_path(input, PathStyle::Expr, *node));
  // Under no_struct the brace is left in the stream: in `if x == S { … }` it opens the body of the
  // `if`, not the fields of `S`.
  if (!c.no_struct && input.peek_group(Delimiter::Brace)) {
    // The kind is changed in place, so the path read so far keeps its position ahead of the
    // StructFields node.
    node->kind = NodeKind::ExprStruct;
    LK_CHECK(
        add_parsed(*node, parse_delimited(input, NodeKind::StructFields, parse_struct_fields)));
  }
  return node;
}

// `async` as a keyword: before a block, `move` or a closure's parameters. Anything else is the
// identifier of edition 2015 (`async::f()`, `let async = 1`).
bool peek_async_keyword(const ParseStream& input) {
  // Offset 1 is the token after `async`; the caller has already matched the word itself.
  return input.peek_group(Delimiter::Brace, 1) || input.peek_group(Delimiter::None, 1) ||
         input.peek_keyword(kw::Move, 1) || input.peek_punct(punct::Or, 1);
}

}  // namespace

// Callers without a label pass null. The label goes in before the block to keep the children in
// source order.
Result<NodePtr> parse_block_expr(ParseStream& input, NodePtr label) {
  NodePtr node = make_node(NodeKind::ExprBlock);
  node->add(std::move(label));
  LK_CHECK(parse_into(input, *node, parse_block));
  return node;
}

// Picks a reader from the first token, peeking further where one token is not enough, and leaves
// that token for the reader to take. Groups, literals and punctuation are settled in the switch;
// identifiers go on to the tests below it, whose order matters.
Result<NodePtr> parse_atom(ParseStream& input, ExprContext c) {
  const TokenTree* t = input.peek();
  if (!t) return input.error_expected("expression");
  switch (t->kind()) {
    case TokenKind::Group:
      switch (t->delimiter()) {
        case Delimiter::None:
          // `$l: loop {}` with `$l:lifetime`.
          if (input.peek_lifetime()) return parse_labeled(input);
          return parse_expr_group(input);
        case Delimiter::Parenthesis:
          return parse_paren_or_tuple(input);
        case Delimiter::Bracket:
          return parse_array(input);
        case Delimiter::Brace:
          return parse_block_expr(input, nullptr);
      }
      break;
    case TokenKind::Literal:
      return parse_lit_expr(input);
    case TokenKind::Punct:
      if (t->is_punct('|')) return parse_closure(input, c);
      if (input.peek_lifetime()) return parse_labeled(input);
      // `<` opens a qualified path such as `<T as Tr>::f`, and `::` a global one such as `::a::b`.
      if (t->is_punct('<') || input.peek_punct(punct::PathSep)) return parse_path_expr(input, c);
      return input.error_expected("expression");
    case TokenKind::Ident:
      break;
  }
  // `try { … }`: unstable, yet rustc reads it before `#[cfg]` removes it. `try` is otherwise an
  // identifier (see ParseStream::peek_ident).
  if (t->is_ident("try") && input.peek_group(Delimiter::Brace, 1) && !c.no_struct) {
    // Under no_struct this branch is skipped, so the brace after `try` stays available as the body
    // of the surrounding form.
    return parse_keyword_block(input, NodeKind::ExprTryBlock);
  }
  if (t->is_ident("async") && peek_async_keyword(input)) {
    // `after` is the offset of the token past `async` and an optional `move`: 1 for `async |x| x`,
    // 2 for `async move |x| x`. A bar there means a closure; otherwise a block must follow, and
    // parse_keyword_block reports it if it does not.
    const size_t after = input.peek_keyword(kw::Move, 1) ? 2 : 1;
    if (input.peek_punct(punct::Or, after)) return parse_closure(input, c);
    return parse_keyword_block(input, NodeKind::ExprAsync);
  }
  // An `async` or `try` that failed the tests above can still be a plain name, and is read as a
  // path here.
  if (peek_path_segment(input)) return parse_path_expr(input, c);
  if (t->is_ident("true") || t->is_ident("false")) return parse_lit_expr(input);
  if (t->is_ident("if")) return parse_if(input);
  if (t->is_ident("match")) return parse_match(input);
  // `for` opens a closure when a binder follows, as in `for<'a> |x| …` or `for<> |x| …`. A loop
  // pattern may also begin with `<`, as in `for <T as Tr>::C in xs`, hence the look at offset 2.
  // This must stand before the loop test, which takes whatever `for` is left.
  if (t->is_ident("for") && input.peek_punct(punct::Lt, 1) &&
      (input.peek_lifetime(2) || input.peek_punct(punct::Gt, 2))) {
    return parse_closure(input, c);
  }
  if (t->is_ident("loop") || t->is_ident("while") || t->is_ident("for")) {
    return parse_loop(input, nullptr);
  }
  if (t->is_ident("unsafe")) return parse_keyword_block(input, NodeKind::ExprUnsafe);
  if (t->is_ident("const") &&
      (input.peek_group(Delimiter::Brace, 1) || input.peek_group(Delimiter::None, 1))) {
    return parse_keyword_block(input, NodeKind::ExprConst);
  }
  if (t->is_ident("move")) return parse_closure(input, c);
  if (t->is_ident("return") || t->is_ident("break") || t->is_ident("continue")) {
    return parse_jump(input, c);
  }
  // Where the context does not allow `let`, the word falls through to the error at the end.
  if (t->is_ident("let") && c.allow_let) return parse_let(input, c);
  if (t->is_ident("_")) {
    NodePtr node = make_node(NodeKind::ExprInfer);
    input.add_next(*node);
    return node;
  }
  return input.error_expected("expression");
}

}  // namespace lk
