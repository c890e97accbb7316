// Blocks and statements: `let` (with `else`), items in blocks, macro statements and expression
// statements, where a block-like expression ends its statement without `;`.
#include <utility>

#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/statement_expr.h"
#include "syntax/vec.h"

namespace lk {
namespace {

Result<NodePtr> parse_stmt_in(ParseStream& input, bool fragment);

// The brace group an expression's tokens end with, or nullptr: `S { … }`, `if a {} else {}`,
// `m! {…}`, `|| {}`.
const TokenTree* trailing_brace(const Node& node) {
  if (node.delimited()) return node.group().is_group(Delimiter::Brace) ? &node.group() : nullptr;
  if (node.children.empty()) return nullptr;
  const Child& last = node.children.back();
  if (last.is_node()) return trailing_brace(*last.node());
  return last.token().is_group(Delimiter::Brace) ? &last.token() : nullptr;
}

// What rustc refuses before the `else` of `let … else`: an initializer ending in `}` (the `else`
// would read as part of it) and an unparenthesised `&&`/`||` chain.
Status check_let_else_initializer(const Node& init) {
  if (init.kind == NodeKind::ExprBinary) {
    const Node* op = init.find(NodeKind::BinaryOperator);
    const TokenTree* first = op ? op->token_at(0) : nullptr;
    const TokenTree* second = op ? op->token_at(1) : nullptr;
    if (first && second && (first->is_punct('&') || first->is_punct('|'))) {
      const Text spelling = Text() + first->punct_char() + second->punct_char();
      return Error::at(first->span(), "a `" + spelling +
                                          "` expression cannot be directly assigned in "
                                          "`let...else`");
    }
  }
  if (const TokenTree* brace = trailing_brace(init)) {
    return Error::at(brace->span_close(),
                     "right curly brace `}` before `else` in a `let...else` statement not allowed");
  }
  return ok();
}

//   let (a, b): (u8, u8) = f();   let Some(x) = y else { return };   let x;
// In a `$s:stmt` fragment (`fragment`) the `;` stays outside the group.
Result<NodePtr> parse_local(ParseStream& input, PendingAttributes attributes, bool fragment) {
  NodePtr local = make_node(NodeKind::StmtLocal);
  local->children = std::move(attributes);
  input.add_next(*local);
  LK_CHECK(parse_into(input, *local, parse_pat));
  if (input.eat_punct(*local, punct::Colon)) {
    LK_CHECK(parse_into(input, *local, parse_type));
  }
  if (input.eat_punct(*local, punct::Eq)) {
    LK_TRY(NodePtr init, parse_expr(input));
    if (input.peek_keyword(kw::Else)) LK_CHECK(check_let_else_initializer(*init));
    local->add(std::move(init));
    if (input.eat_keyword(*local, kw::Else)) {
      LK_CHECK(parse_into(input, *local, parse_block));
    }
  }
  if (fragment && input.at_end()) return local;
  LK_CHECK(input.expect_punct(*local, punct::Semi));
  return local;
}

// An expression statement around `expr`: `;` ends it; a block-like expression and the last
// expression of a block (its value) stand without.
Result<NodePtr> finish_expr_stmt(ParseStream& input, NodePtr expr) {
  NodePtr stmt = make_node(NodeKind::StmtExpr);
  const bool block_like = is_block_like(*expr);
  stmt->add(std::move(expr));
  if (input.eat_punct(*stmt, punct::Semi) || input.at_end() || block_like) return stmt;
  return input.error_expected("`;`");
}

//   m!(…);   m! {…}   m![…]   — and `m!(x).f();`, `m! {…}?;`, where the call is the first
// operand of an expression statement.
Result<NodePtr> parse_macro_stmt(ParseStream& input, PendingAttributes attributes) {
  LK_TRY(NodePtr expr, parse_macro_as(input, NodeKind::ExprMacro));
  const bool braces = is_block_like(*expr);
  const bool continued = input.peek_punct(punct::Question) ||
                         (input.peek_punct(punct::Dot) && !input.peek_punct(punct::DotDot));
  if (input.peek_punct(punct::Semi) || input.at_end() || (braces && !continued)) {
    NodePtr stmt = make_node(NodeKind::StmtMacro);
    stmt->children = std::move(attributes);
    stmt->add(expr->children.front().take_node());
    input.eat_punct(*stmt, punct::Semi);
    return stmt;
  }
  LK_TRY(NodePtr full, continue_statement_expr(input, std::move(expr), std::move(attributes)));
  return finish_expr_stmt(input, std::move(full));
}

// Whether the invisible group at the cursor holds an expression (`$e`, or a `$s` that is an
// expression statement): it is then an operand like any other (`$e.f();`, `$e + 1;`). Decided by
// looking at the content's first tokens only: reading the content twice, once to decide and once
// for real, would double the work at every level of nested fragments.
bool holds_expression(const ParseStream& input) {
  ParseStream ahead = input.fork();
  ParseStream content = ahead.enter_group();
  skip_outer_attribute_tokens(content);
  if (content.at_end() || content.peek_punct(punct::Semi) || content.peek_keyword(kw::Let))
    return false;
  return !starts_item(content);
}

//   ⟦let x = 1⟧;   — a `$s:stmt` fragment that is no expression: the statement inside the group.
// A `;` after it is a statement of its own.
Result<NodePtr> parse_stmt_group(ParseStream& input) {
  return parse_invisible_group(input, NodeKind::Invisible, "statement",
                               [](ParseStream& inner) { return parse_stmt_in(inner, true); });
}

Result<NodePtr> parse_stmt_in(ParseStream& input, bool fragment) {
  // Statements hold statements through fragment groups without passing any other guard.
  DepthGuard guard(input);
  if (!guard) return guard.error();
  if (input.peek_punct(punct::Semi)) {
    NodePtr empty = make_node(NodeKind::StmtEmpty);
    input.add_next(*empty);
    return empty;
  }
  LK_TRY(Vec<NodePtr> list, parse_outer_attributes(input));
  if (starts_item(input)) {
    LK_TRY(NodePtr item, parse_item_after_attributes(input, std::move(list)));
    NodePtr stmt = make_node(NodeKind::StmtItem);
    stmt->add(std::move(item));
    return stmt;
  }
  PendingAttributes attributes;
  for (NodePtr& attribute : list) attributes.push_back(Child(std::move(attribute)));
  if (input.peek_keyword(kw::Let)) return parse_local(input, std::move(attributes), fragment);
  if (input.peek_group(Delimiter::None) && !holds_expression(input)) {
    LK_TRY(NodePtr group, parse_stmt_group(input));
    if (attributes.empty()) return group;
    NodePtr attributed = make_node(NodeKind::AttributedGroup);
    attributed->children = std::move(attributes);
    attributed->add(std::move(group));
    return attributed;
  }
  if (peek_macro(input)) {
    return parse_macro_stmt(input, std::move(attributes));
  }
  LK_TRY(NodePtr expr, parse_statement_expr(input, std::move(attributes)));
  return finish_expr_stmt(input, std::move(expr));
}

Status parse_block_content(ParseStream& input, Node& block) {
  LK_CHECK(add_inner_attributes(input, block));
  while (!input.at_end()) {
    LK_CHECK(add_parsed(block, parse_stmt_in(input, false)));
  }
  return ok();
}

}  // namespace

Result<NodePtr> parse_block(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  if (input.peek_group(Delimiter::None)) {
    //   ⟦ $b ⟧   — a `$b:block` fragment.
    return parse_invisible_group(input, NodeKind::Invisible, "block", parse_block);
  }
  if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{`");
  return parse_delimited(input, NodeKind::Block, parse_block_content);
}

Result<NodePtr> parse_stmt(ParseStream& input) { return parse_stmt_in(input, false); }

}  // namespace lk
