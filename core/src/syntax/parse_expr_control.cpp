// The control flow forms and closures among expressions: `if` and `else if` chains, `let`
// conditions, `match` and its arms, loops and labels, closures, `return`, `break` and `continue`.
#include <utility>

#include "syntax/expr_grammar.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/statement_expr.h"
#include "syntax/vec.h"

namespace lk {
namespace {

// An `if`/`while` condition: no struct literal, `let` allowed in its `&&` chain.
Result<NodePtr> parse_condition(ParseStream& input) {
  return parse_assoc(input, ExprContext{true, true, false}, Prec::Any);
}

//   #[cfg(x)] Some(a) | None if a > 0 => a + 1,   — block-like bodies need no comma.
Result<NodePtr> parse_arm(ParseStream& input) {
  NodePtr arm = make_node(NodeKind::Arm);
  LK_CHECK(add_outer_attributes(input, *arm));
  LK_CHECK(parse_into(input, *arm, parse_pat));
  if (input.eat_keyword(*arm, kw::If)) {
    // `if let Ok(v) = r` (and its `&&` chains) as a guard, stable since 1.95.
    LK_CHECK(add_parsed(*arm, parse_assoc(input, ExprContext{false, true, false}, Prec::Any)));
  }
  LK_CHECK(input.expect_punct(*arm, punct::FatArrow));
  LK_TRY(NodePtr body, parse_statement_expr(input, {}));
  // Asked before the move, since `body` is empty after it.
  const bool block_like = is_block_like(*body);
  arm->add(std::move(body));
  // The comma is taken whenever it is there, even after a block. Its absence is fine at the end of
  // the braces or after a block-like body: `0 => {} 1 => b` passes, `0 => a 1 => b` does not.
  if (!input.eat_punct(*arm, punct::Comma) && !input.at_end() && !block_like) {
    return input.error_expected("`,`");
  }
  return arm;
}

//   |a, b: u8|   ||
Result<NodePtr> parse_closure_params(ParseStream& input) {
  NodePtr params = make_node(NodeKind::ClosureParams);
  // An empty list may be written as one `||`, which is both the opening and the closing bar, so
  // nothing is left to read after it.
  if (input.eat_punct(*params, punct::OrOr)) return params;
  LK_CHECK(input.expect_punct(*params, punct::Or));
  constexpr ListEnd kToBar{[](const ParseStream& in) { return in.peek_punct(punct::Or); }, "`|`"};
  LK_CHECK(parse_comma_list(input, *params, kToBar, [](ParseStream& in) -> Result<NodePtr> {
    NodePtr param = make_node(NodeKind::ClosureParam);
    LK_CHECK(add_outer_attributes(in, *param));
    // A top-level `|` must not count as a pattern alternative here: in `|a| b` the second bar
    // closes the list, and an or-pattern would run on into the body.
    LK_CHECK(parse_into(in, *param, parse_pat_no_top_alt));
    if (in.eat_punct(*param, punct::Colon)) {
      LK_CHECK(parse_into(in, *param, parse_type));
    }
    return param;
  }));
  LK_CHECK(input.expect_punct(*params, punct::Or));
  return params;
}

}  // namespace

// Reads an `else if` chain in a loop, so its length costs no call stack, then nests the links from
// the last to the first. For `if a {} else if b {} else {}` the links are a and b and `otherwise`
// is the final block; b takes the block, a takes b, and a is returned.
Result<NodePtr> parse_if(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  Vec<NodePtr> links;
  NodePtr otherwise;
  for (;;) {
    // The finished tree is as deep as the chain is long, although reading it is not recursive. The
    // guard above does not count links, so they are limited here.
    if (links.size() >= kMaxTreeHeight) return Error::too_deep(input.span());
    NodePtr node = make_node(NodeKind::ExprIf);
    input.add_next(*node);
    LK_CHECK(parse_into(input, *node, parse_condition));
    LK_CHECK(parse_into(input, *node, parse_block));
    // The `else` token is stored in the link it follows, so it has to be read before the node is
    // moved into `links`.
    const bool chained = input.eat_keyword(*node, kw::Else);
    links.push_back(std::move(node));
    if (!chained) break;
    // The next round takes this `if` unchecked through add_next.
    if (input.peek_keyword(kw::If)) continue;
    if (!input.peek_group(Delimiter::Brace) && !input.peek_group(Delimiter::None)) {
      return input.error_expected("`if` or block");
    }
    LK_TRY(otherwise, parse_block_expr(input, nullptr));
    break;
  }
  while (!links.empty()) {
    NodePtr link = std::move(links.back());
    links.pop_back();
    // Null for a last link without `else`. The move frees `otherwise` to carry the finished link
    // to the one before it.
    link->add(std::move(otherwise));
    otherwise = std::move(link);
  }
  return otherwise;
}

Result<NodePtr> parse_let(ParseStream& input, ExprContext c) {
  NodePtr node = make_node(NodeKind::ExprLet);
  input.add_next(*node);
  LK_CHECK(parse_into(input, *node, parse_pat));
  LK_CHECK(input.expect_punct(*node, punct::Eq));
  // `&&` binds more loosely than Prec::Compare, so the value stops in front of it: in `let Some(x)
  // = a && b` the value is `a`, and `&& b` is left to the surrounding chain.
  LK_CHECK(add_parsed(*node, parse_assoc(input, operand_of(c), Prec::Compare)));
  return node;
}

Result<NodePtr> parse_match(ParseStream& input) {
  NodePtr node = make_node(NodeKind::ExprMatch);
  input.add_next(*node);
  // The brace after the matched value opens the arms, so `match x { … }` must not read `x { … }`
  // as a struct literal.
  LK_CHECK(parse_into(input, *node, parse_expr_no_struct));
  if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{`");
  LK_TRY(NodePtr arms,
         parse_delimited(input, NodeKind::MatchArms, [](ParseStream& inner, Node& list) -> Status {
           LK_CHECK(add_inner_attributes(inner, list));
           // parse_arm takes its own trailing comma and decides when one is needed, so there is no
           // separator to handle here.
           while (!inner.at_end()) {
             LK_CHECK(parse_into(inner, list, parse_arm));
           }
           return ok();
         }));
  node->add(std::move(arms));
  return node;
}

// Expects the stream at `for`, `while` or `loop`; the caller has checked it, and whatever is not
// one of the first two is treated as `loop`. The kind is peeked up front because the label must be
// added before the keyword is consumed.
Result<NodePtr> parse_loop(ParseStream& input, NodePtr label) {
  const bool is_for = input.peek_keyword(kw::For);
  const bool is_while = input.peek_keyword(kw::While);
  NodePtr node = make_node(is_for     ? NodeKind::ExprForLoop
                           : is_while ? NodeKind::ExprWhile
                                      : NodeKind::ExprLoop);
  node->add(std::move(label));
  input.add_next(*node);
  if (is_for) {
    LK_CHECK(parse_into(input, *node, parse_pat));
    LK_CHECK(input.expect_keyword(*node, kw::In));
    LK_CHECK(parse_into(input, *node, parse_expr_no_struct));
  } else if (is_while) {
    LK_CHECK(parse_into(input, *node, parse_condition));
  }
  LK_CHECK(parse_into(input, *node, parse_block));
  return node;
}

// Reads the label into a node of its own and passes it to the loop or block reader, which makes it
// a child. So `'a: loop {}` gives one ExprLoop that holds its label, not a wrapper around a loop.
Result<NodePtr> parse_labeled(ParseStream& input) {
  NodePtr label = make_node(NodeKind::Label);
  LK_CHECK(parse_into(input, *label, parse_lifetime));
  LK_CHECK(input.expect_punct(*label, punct::Colon));
  if (input.peek_keyword(kw::Loop) || input.peek_keyword(kw::While) ||
      input.peek_keyword(kw::For)) {
    return parse_loop(input, std::move(label));
  }
  if (input.peek_group(Delimiter::Brace)) return parse_block_expr(input, std::move(label));
  return input.error_expected("`loop`, `while`, `for` or block after the label");
}

Result<NodePtr> parse_closure(ParseStream& input, ExprContext c) {
  NodePtr node = make_node(NodeKind::ExprClosure);
  if (input.peek_keyword(kw::For)) {
    LK_CHECK(parse_into(input, *node, parse_bound_lifetimes));
  }
  // Both words are optional, and their order is fixed: `async move |x| x`. A missing one leaves
  // the stream as it was.
  input.eat_keyword(*node, kw::Async);
  input.eat_keyword(*node, kw::Move);
  LK_CHECK(parse_into(input, *node, parse_closure_params));
  if (input.peek_punct(punct::RArrow)) {
    // With a return type the body is a block.
    LK_CHECK(parse_into(input, *node, parse_return_type));
    if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{`");
    LK_CHECK(add_parsed(*node, parse_block_expr(input, nullptr)));
    return node;
  }
  // Without a return type the body extends as far as an expression can: `|x| x + 1` takes in the
  // `+ 1`.
  LK_CHECK(add_parsed(*node, parse_assoc(input, operand_of(c), Prec::Any)));
  return node;
}

Result<NodePtr> parse_jump(ParseStream& input, ExprContext c) {
  const bool is_return = input.peek_keyword(kw::Return);
  const bool is_break = input.peek_keyword(kw::Break);
  NodePtr node = make_node(is_return  ? NodeKind::ExprReturn
                           : is_break ? NodeKind::ExprBreak
                                      : NodeKind::ExprContinue);
  input.add_next(*node);
  // `break 'a v` has its label read before the value. `return` takes no label, so in `return 'a:
  // loop {}` the lifetime is left to start the labelled loop that is the value.
  if (!is_return && input.peek_lifetime()) {
    LK_CHECK(parse_into(input, *node, parse_lifetime));
  }
  // `continue` has no value. For the other two it is optional, and the context is passed on
  // because it affects what may start an expression at this point.
  if (node->kind != NodeKind::ExprContinue && can_begin_expr(input, c)) {
    LK_CHECK(add_parsed(*node, parse_assoc(input, operand_of(c), Prec::Any)));
  }
  return node;
}

}  // namespace lk
