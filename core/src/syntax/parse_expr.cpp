// Expressions: precedence climbing over Rust's operator table, prefix operators and postfix
// chains as loops, and the entry points; the operands they join are read in parse_expr_atom.cpp
// and parse_expr_control.cpp.
//
// Decisions a reader might look for:
// - Outer attributes go to the operand they stand before, as rustc attaches them: the unary or
//   reference expression, or the whole postfix chain (`#[a] x.f()` holds `#[a]` on the call).
// - `a as usize < b` is what the type grammar makes of `usize < b`: the start of generic arguments
//   (rustc rejects it too); `a as usize > b` is a comparison.
// - Comparisons and ranges take no operator of their own level after them (`a < b < c`,
//   `a..b..c` are errors), as in rustc; ranges also end the operator chain they are in.
// - `let` is an operand only in `if`/`while` conditions and their `&&` chains (edition 2024's let
//   chains; rustc 2021 reads them and calls them unstable); its scrutinee binds tighter than `&&`.
#include <cstdint>
#include <optional>
#include <utility>

#include "syntax/expr_grammar.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/statement_expr.h"
#include "syntax/str.h"
#include "syntax/vec.h"

namespace lk {
namespace {

Prec stronger(Prec p) { return static_cast<Prec>(static_cast<uint8_t>(p) + 1); }

struct Operator {
  Prec prec;
  uint8_t size;   // tokens: punctuation chars, or 1 for `as`
  NodeKind kind;  // ExprBinary, ExprAssign, ExprRange or ExprCast
};

struct Spelling {
  Punct op;
  Prec prec;
  NodeKind kind;
};

constexpr Spelling kTwoCharOperators[] = {
    {punct::AndAnd, Prec::And, NodeKind::ExprBinary},
    {punct::OrOr, Prec::Or, NodeKind::ExprBinary},
    {punct::EqEq, Prec::Compare, NodeKind::ExprBinary},
    {punct::Ne, Prec::Compare, NodeKind::ExprBinary},
    {punct::Le, Prec::Compare, NodeKind::ExprBinary},
    {punct::Ge, Prec::Compare, NodeKind::ExprBinary},
    {punct::Shl, Prec::Shift, NodeKind::ExprBinary},
    {punct::Shr, Prec::Shift, NodeKind::ExprBinary},
    {punct::PlusEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::MinusEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::StarEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::SlashEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::PercentEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::CaretEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::AndEq, Prec::Assign, NodeKind::ExprAssign},
    {punct::OrEq, Prec::Assign, NodeKind::ExprAssign},
};

// The binary operator at the cursor, longest spelling first; `=>`, `->` and `...` end an
// expression rather than continue it.
std::optional<Operator> peek_operator(const ParseStream& input) {
  const TokenTree* t = input.peek();
  if (!t) return std::nullopt;
  if (t->is_ident("as")) return Operator{Prec::Cast, 1, NodeKind::ExprCast};
  if (!t->is_punct()) return std::nullopt;
  // Most expressions end at `;` or `,`: no operator begins with either, nor with any character
  // but these, and the spellings below need not be tried one by one.
  constexpr Str kOperatorStarts = "=+-*/%^&|<>!.";
  if (kOperatorStarts.find(t->punct_char()) == Str::npos) return std::nullopt;
  if (input.peek_punct(punct::ShlEq) || input.peek_punct(punct::ShrEq)) {
    return Operator{Prec::Assign, 3, NodeKind::ExprAssign};
  }
  if (input.peek_punct(punct::DotDotDot)) return std::nullopt;
  if (input.peek_punct(punct::DotDotEq)) return Operator{Prec::Range, 3, NodeKind::ExprRange};
  if (input.peek_punct(punct::DotDot)) return Operator{Prec::Range, 2, NodeKind::ExprRange};
  for (const Spelling& s : kTwoCharOperators) {
    if (input.peek_punct(s.op)) return Operator{s.prec, 2, s.kind};
  }
  if (input.peek_punct(punct::FatArrow) || input.peek_punct(punct::RArrow)) return std::nullopt;
  switch (t->punct_char()) {
    case '=':
      return Operator{Prec::Assign, 1, NodeKind::ExprAssign};
    case '<':
    case '>':
      return Operator{Prec::Compare, 1, NodeKind::ExprBinary};
    case '+':
    case '-':
      return Operator{Prec::Sum, 1, NodeKind::ExprBinary};
    case '*':
    case '/':
    case '%':
      return Operator{Prec::Product, 1, NodeKind::ExprBinary};
    case '^':
      return Operator{Prec::BitXor, 1, NodeKind::ExprBinary};
    case '&':
      return Operator{Prec::BitAnd, 1, NodeKind::ExprBinary};
    case '|':
      return Operator{Prec::BitOr, 1, NodeKind::ExprBinary};
    default:
      return std::nullopt;
  }
}

// Keywords that begin an expression (besides the path keywords). At namespace scope: a list in
// the loop would be built on the stack at every call.
constexpr Keyword kExpressionKeywords[] = {
    kw::True,  kw::False, kw::If,     kw::Match, kw::Loop,     kw::While, kw::For,  kw::Unsafe,
    kw::Async, kw::Move,  kw::Return, kw::Break, kw::Continue, kw::Let,   kw::Const};

bool is_expression_keyword(const TokenTree& t) {
  for (const Keyword& word : kExpressionKeywords) {
    if (t.is_ident(word.text())) return true;
  }
  return false;
}

// Chains such as `a + b + c` and `x.f()?.g()` are read in a loop, yet each link nests one level
// deeper in the tree, and printing, walking and freeing a tree recurse. So once a chain has
// kCheckedChainLinks links it measures the height of what it builds, and past kMaxTreeHeight it
// is "too deeply nested" like any other nesting. Shorter chains add little: the recursion budget
// bounds how many of them stack up.
constexpr size_t kCheckedChainLinks = 8;

// The height of the tree under `node` (1 for a node of tokens only), counted up to `limit`.
// The walk keeps its own stack: the tree it measures may be the tall one.
size_t tree_height(const Node& node, size_t limit, Vec<std::pair<const Node*, size_t>>& stack) {
  size_t height = 0;
  stack.clear();
  stack.emplace_back(&node, 1);
  while (!stack.empty()) {
    auto [current, depth] = stack.back();
    stack.pop_back();
    if (depth > height) height = depth;
    if (height > limit) return height;
    for (const Child& c : current->children) {
      if (c.node()) stack.emplace_back(c.node(), depth + 1);
    }
  }
  return height;
}

class ChainHeight {
 public:
  // Counts the link whose new top is `top`; its first child is the previous top of the chain.
  Status add_link(const Node& top, Span at) {
    if (++links_ < kCheckedChainLinks) return ok();
    if (links_ == kCheckedChainLinks) {
      height_ = tree_height(top, kMaxTreeHeight, stack_);
    } else {
      size_t height = height_ + 1;
      for (size_t i = 1; i < top.children.size(); ++i) {
        if (const Node* part = top.children[i].node()) {
          const size_t through_part = 1 + tree_height(*part, kMaxTreeHeight, stack_);
          if (through_part > height) height = through_part;
        }
      }
      height_ = height;
    }
    if (height_ > kMaxTreeHeight) return Error::too_deep(at);
    return ok();
  }

 private:
  size_t links_ = 0;
  size_t height_ = 0;
  Vec<std::pair<const Node*, size_t>> stack_;
};

Status read_outer_attributes(ParseStream& input, PendingAttributes& out) {
  if (!input.peek_punct(punct::Pound)) return ok();
  LK_TRY(Vec<NodePtr> attributes, parse_outer_attributes(input));
  for (NodePtr& attribute : attributes) out.push_back(Child(std::move(attribute)));
  return ok();
}

// Makes the attributes read ahead the first children of `expr`.
Status attach(Node& expr, PendingAttributes& attributes) {
  if (attributes.empty()) return ok();
  if (expr.delimited()) {
    // An invisible group is one node that is the group; nothing can stand before it inside.
    return Error::at(expr.group().span(), "attributes are not allowed on a macro fragment");
  }
  // Spliced in front by hand: <algorithm> and <iterator> would cost every build more than this.
  Vec<Child> children = std::move(attributes);
  attributes.clear();
  for (Child& c : expr.children) children.push_back(std::move(c));
  expr.children = std::move(children);
  return ok();
}

// `expr` with the attributes read ahead: its first children, or, for a fragment group that cannot
// hold them (`#[allow(x)] $e`), an AttributedGroup of the attributes and the group.
Result<NodePtr> attach_to(NodePtr expr, PendingAttributes& attributes) {
  if (attributes.empty() || !expr->delimited()) {
    LK_CHECK(attach(*expr, attributes));
    return expr;
  }
  NodePtr node = make_node(NodeKind::AttributedGroup);
  node->children = std::move(attributes);
  attributes.clear();
  node->add(std::move(expr));
  return node;
}

//   (a, b)   — the cursor is at the group.
Result<NodePtr> parse_call_args(ParseStream& input) {
  return parse_delimited(input, NodeKind::CallArgs, parse_exprs);
}

//   x.await   x.0   x.0.1   x.field   x.method::<T>(a)   — the cursor is at `.`.
Result<NodePtr> parse_dot(ParseStream& input, NodePtr base) {
  if (input.peek_keyword(kw::Await, 1)) {
    NodePtr await = make_node(NodeKind::ExprAwait);
    await->add(std::move(base));
    input.add_next(*await);
    input.add_next(*await);
    return await;
  }
  NodePtr node = make_node(NodeKind::ExprField);
  node->add(std::move(base));
  input.add_next(*node);
  if (input.peek_literal() && is_tuple_index(input.peek()->text())) {
    input.add_next(*node);
    return node;
  }
  LK_TRY(TokenTree name, input.parse_ident());
  node->add(std::move(name));
  if (input.peek_punct(punct::PathSep)) {
    node->kind = NodeKind::ExprMethodCall;
    LK_CHECK(parse_into(input, *node, parse_generic_args));
    if (!input.peek_group(Delimiter::Parenthesis)) return input.error_expected("`(`");
  }
  if (input.peek_group(Delimiter::Parenthesis)) {
    node->kind = NodeKind::ExprMethodCall;
    LK_CHECK(parse_into(input, *node, parse_call_args));
  }
  return node;
}

// The postfix operators after an operand, as a loop: `?`, `.…`, calls and indexing. In statement
// position a block-like operand takes `.` and `?` but no call or index: `{ … } (a)` and
// `if a {} [b]` are two statements each.
Result<NodePtr> parse_postfix(ParseStream& input, ExprContext c, NodePtr expr) {
  ChainHeight chain;
  for (;;) {
    const Span at = input.span();
    if (input.peek_punct(punct::Question)) {
      NodePtr node = make_node(NodeKind::ExprTry);
      node->add(std::move(expr));
      input.add_next(*node);
      expr = std::move(node);
    } else if (input.peek_punct(punct::Dot) && !input.peek_punct(punct::DotDot)) {
      LK_TRY(expr, parse_dot(input, std::move(expr)));
    } else if (c.statement && is_block_like(*expr)) {
      return expr;
    } else if (input.peek_group(Delimiter::Parenthesis)) {
      NodePtr node = make_node(NodeKind::ExprCall);
      node->add(std::move(expr));
      LK_CHECK(parse_into(input, *node, parse_call_args));
      expr = std::move(node);
    } else if (input.peek_group(Delimiter::Bracket)) {
      NodePtr node = make_node(NodeKind::ExprIndex);
      node->add(std::move(expr));
      LK_TRY(NodePtr index, parse_delimited(input, NodeKind::IndexArg,
                                            [](ParseStream& inner, Node& arg) -> Status {
                                              return parse_into(inner, arg, parse_expr);
                                            }));
      node->add(std::move(index));
      expr = std::move(node);
    } else {
      return expr;
    }
    LK_CHECK(chain.add_link(*expr, at));
  }
}

//   -a   !a   *a   &a   &mut a   &&a (two references)   &raw const a   — or an operand with its
// postfix operators.
Result<NodePtr> parse_unary(ParseStream& input, ExprContext c, PendingAttributes attributes) {
  LK_CHECK(read_outer_attributes(input, attributes));
  const TokenTree* t = input.peek();
  if (t && (t->is_punct('-') || t->is_punct('!') || t->is_punct('*') || t->is_punct('&'))) {
    DepthGuard guard(input);
    if (!guard) return guard.error();
    NodePtr node;
    if (!t->is_punct('&')) {
      node = make_node(NodeKind::ExprUnary);
      input.add_next(*node);
    } else if (input.peek_keyword(kw::Raw, 1) &&
               (input.peek_keyword(kw::Const, 2) || input.peek_keyword(kw::Mut, 2))) {
      node = make_node(NodeKind::ExprRawAddr);
      for (int i = 0; i < 3; ++i) input.add_next(*node);
    } else {
      node = make_node(NodeKind::ExprReference);
      input.add_next(*node);
      input.eat_keyword(*node, kw::Mut);
    }
    LK_CHECK(attach(*node, attributes));
    // The operand of a prefix operator at the start of a statement still stands there (a
    // block operand takes no call), as in rustc.
    LK_CHECK(
        add_parsed(*node, parse_unary(input, ExprContext{c.no_struct, false, c.statement}, {})));
    return node;
  }
  LK_TRY(NodePtr atom, parse_atom(input, c));
  LK_TRY(NodePtr expr, parse_postfix(input, c, std::move(atom)));
  return attach_to(std::move(expr), attributes);
}

// `..` or `..=` and the end of a range into `range`; `a..` and `..` go without an end where no
// expression follows, `..=` always needs one.
Status parse_range_rest(ParseStream& input, ExprContext c, Node& range) {
  const bool inclusive = input.peek_punct(punct::DotDotEq);
  input.eat_punct(range, inclusive ? punct::DotDotEq : punct::DotDot);
  if (!inclusive && !can_begin_expr(input, c)) return ok();
  return add_parsed(range, parse_assoc(input, operand_of(c), stronger(Prec::Range)));
}

// The binary operators after a first operand `lhs`, by precedence climbing: operators at least
// as strong as `min` join it, stronger ones bind their right operand first.
Result<NodePtr> parse_assoc_rest(ParseStream& input, ExprContext c, Prec min, NodePtr lhs) {
  bool after_comparison = false;
  ChainHeight chain;
  for (;;) {
    if (c.statement && is_block_like(*lhs)) return lhs;
    const std::optional<Operator> op = peek_operator(input);
    if (!op || op->prec < min) return lhs;
    if (lhs->kind == NodeKind::ExprLet && op->prec != Prec::And) {
      // `if let x = 0..5` reads as `(let x = 0)..5`, which rustc rejects too.
      return input.error("only `&&` can join a `let` condition");
    }
    if (op->prec == Prec::Compare && after_comparison) {
      return input.error("comparison operators cannot be chained");
    }
    after_comparison = op->prec == Prec::Compare;
    c.statement = false;
    const Span at = input.span();
    if (op->kind == NodeKind::ExprCast) {
      NodePtr cast = make_node(NodeKind::ExprCast);
      cast->add(std::move(lhs));
      input.add_next(*cast);
      LK_CHECK(parse_into(input, *cast, parse_type_no_bounds));
      lhs = std::move(cast);
      LK_CHECK(chain.add_link(*lhs, at));
      continue;
    }
    if (op->kind == NodeKind::ExprRange) {
      NodePtr range = make_node(NodeKind::ExprRange);
      range->add(std::move(lhs));
      LK_CHECK(parse_range_rest(input, c, *range));
      if (input.peek_punct(punct::DotDot)) return input.error("range operators cannot be chained");
      // Nothing continues a range at its own level: `a..b = c` needs parentheses, as in rustc.
      return range;
    }
    NodePtr node = make_node(op->kind);
    node->add(std::move(lhs));
    if (op->kind == NodeKind::ExprBinary) {
      NodePtr spelling = make_node(NodeKind::BinaryOperator);
      for (uint8_t i = 0; i < op->size; ++i) input.add_next(*spelling);
      node->add(std::move(spelling));
    } else {
      for (uint8_t i = 0; i < op->size; ++i) input.add_next(*node);
    }
    ExprContext operand = operand_of(c);
    operand.allow_let = c.allow_let && op->prec == Prec::And;
    const Prec rhs_min = op->kind == NodeKind::ExprAssign ? Prec::Assign : stronger(op->prec);
    LK_CHECK(add_parsed(*node, parse_assoc(input, operand, rhs_min)));
    lhs = std::move(node);
    LK_CHECK(chain.add_link(*lhs, at));
  }
}

}  // namespace

bool can_begin_expr(const ParseStream& input, ExprContext c) {
  const TokenTree* t = input.peek();
  if (!t) return false;
  switch (t->kind()) {
    case TokenKind::Group:
      return !(t->delimiter() == Delimiter::Brace && c.no_struct);
    case TokenKind::Literal:
      return true;
    case TokenKind::Ident:
      return peek_path_segment(input) || is_expression_keyword(*t);
    case TokenKind::Punct:
      switch (t->punct_char()) {
        case '!':
        case '-':
        case '*':
        case '|':
        case '&':
        case '<':
        case '#':
          return true;
        case '.':
          return input.peek_punct(punct::DotDot);
        case ':':
          return input.peek_punct(punct::PathSep);
        case '\'':
          return input.peek_lifetime();
        default:
          return false;
      }
  }
  return false;
}

bool is_tuple_index(Str text) {
  bool digit_before = false;
  bool dot_seen = false;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') {
      digit_before = true;
    } else if (ch == '.' && digit_before && !dot_seen) {
      dot_seen = true;
      digit_before = false;
    } else {
      return false;
    }
  }
  return digit_before;
}

Status parse_exprs(ParseStream& input, Node& into) {
  return parse_comma_list(input, into, kToGroupEnd, parse_expr);
}

Result<NodePtr> parse_assoc(ParseStream& input, ExprContext c, Prec min,
                            PendingAttributes attributes) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  LK_CHECK(read_outer_attributes(input, attributes));
  if (input.peek_punct(punct::DotDot)) {
    // `..`, `..b`, `..=b`: a range without a start, which nothing continues either.
    NodePtr range = make_node(NodeKind::ExprRange);
    LK_CHECK(attach(*range, attributes));
    LK_CHECK(parse_range_rest(input, c, *range));
    return range;
  }
  LK_TRY(NodePtr lhs, parse_unary(input, c, std::move(attributes)));
  return parse_assoc_rest(input, c, min, std::move(lhs));
}

Result<NodePtr> parse_expr(ParseStream& input) {
  return parse_assoc(input, ExprContext{}, Prec::Any);
}

Result<NodePtr> parse_expr_no_struct(ParseStream& input) {
  return parse_assoc(input, ExprContext{true, false, false}, Prec::Any);
}

Result<NodePtr> parse_statement_expr(ParseStream& input, PendingAttributes attributes) {
  return parse_assoc(input, ExprContext{false, false, true}, Prec::Any, std::move(attributes));
}

Result<NodePtr> continue_statement_expr(ParseStream& input, NodePtr macro_expr,
                                        PendingAttributes attributes) {
  const ExprContext c{false, false, true};
  LK_TRY(NodePtr postfix, parse_postfix(input, c, std::move(macro_expr)));
  LK_TRY(NodePtr expr, attach_to(std::move(postfix), attributes));
  return parse_assoc_rest(input, c, Prec::Any, std::move(expr));
}

bool is_block_like(const Node& expr) {
  switch (expr.kind) {
    case NodeKind::ExprBlock:
    case NodeKind::ExprUnsafe:
    case NodeKind::ExprConst:
    case NodeKind::ExprIf:
    case NodeKind::ExprMatch:
    case NodeKind::ExprLoop:
    case NodeKind::ExprWhile:
    case NodeKind::ExprForLoop:
      return true;
    case NodeKind::ExprMacro: {
      const Node* macro = expr.find(NodeKind::Macro);
      const Node* body = macro ? macro->find(NodeKind::MacroTokens) : nullptr;
      if (!body) return false;
      if (body->delimited()) return body->group().is_group(Delimiter::Brace);
      const TokenTree* group = body->token_at(0);
      return group && group->is_group(Delimiter::Brace);
    }
    case NodeKind::ExprGroup: {
      const Node* inner = expr.node_at(0);
      return inner && is_block_like(*inner);
    }
    case NodeKind::AttributedGroup:
      return !expr.children.empty() && expr.children.back().node() &&
             is_block_like(*expr.children.back().node());
    case NodeKind::ExprTryBlock:
      return true;
    default:
      return false;
  }
}

}  // namespace lk
