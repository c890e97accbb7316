// Expressions: precedence climbing over Rust's operator table, postfix chains as loops, and the
// atoms (literals, paths, struct literals, blocks, control flow, closures, macros).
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

#include "syntax/grammar.h"
#include "syntax/parser.h"
#include "syntax/statement_expr.h"
#include "syntax/str.h"
#include "syntax/vec.h"

namespace lk {
namespace {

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

Prec stronger(Prec p) { return static_cast<Prec>(static_cast<uint8_t>(p) + 1); }

// Where an expression is read.
struct ExprContext {
  bool no_struct = false;  // `S {` ends the expression: `if`, `while`, `match` and `for` heads
  bool allow_let = false;  // `let` may be an operand: conditions and their `&&` chains
  bool statement = false;  // a block-like first operand ends the expression (statements, arms)
};

// Operands keep the struct-literal restriction; only the first operand of a statement stands at
// its start, and `let` is an operand of the condition's own chain only.
ExprContext operand_of(ExprContext c) { return ExprContext{c.no_struct, false, false}; }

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

// Whether the tokens at the cursor begin an expression: decides whether `return`, `break` and
// `a..` take an operand. A `{` does not where a struct literal may not stand (`for i in 0.. {`).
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

// `0`, `1` and the `0.1` the lexer makes of `x.0.1`: what may follow `.` as a tuple index.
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

Result<NodePtr> parse_assoc(ParseStream& input, ExprContext c, Prec min,
                            PendingAttributes attributes = {});
Result<NodePtr> parse_unary(ParseStream& input, ExprContext c, PendingAttributes attributes);

// Expressions separated by commas, a trailing one allowed: call arguments, tuples, arrays.
Status parse_exprs(ParseStream& input, Node& into) {
  return parse_comma_list(input, into, kToGroupEnd, parse_expr);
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

// ---- atoms ----------------------------------------------------------------------------------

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

//   { … }   'a: { … }   — `label` may be null.
Result<NodePtr> parse_block_expr(ParseStream& input, NodePtr label) {
  NodePtr node = make_node(NodeKind::ExprBlock);
  node->add(std::move(label));
  LK_CHECK(parse_into(input, *node, parse_block));
  return node;
}

// `kind` 'keyword' Block: `unsafe { … }`, `const { … }`, `async move { … }`.
Result<NodePtr> parse_keyword_block(ParseStream& input, NodeKind kind) {
  NodePtr node = make_node(kind);
  input.add_next(*node);
  if (kind == NodeKind::ExprAsync) input.eat_keyword(*node, kw::Move);
  if (!input.peek_group(Delimiter::Brace) && !input.peek_group(Delimiter::None)) {
    return input.error_expected("`{`");
  }
  LK_CHECK(parse_into(input, *node, parse_block));
  return node;
}

// An `if`/`while` condition: no struct literal, `let` allowed in its `&&` chain.
Result<NodePtr> parse_condition(ParseStream& input) {
  return parse_assoc(input, ExprContext{true, true, false}, Prec::Any);
}

//   if a { … } else if let Some(x) = b { … } else { … }
// An `else if` chain is read in a loop (rustc takes thousands of links) and nests in the tree as
// one ExprIf in the next, as deep as the tree height bound.
Result<NodePtr> parse_if(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  Vec<NodePtr> links;
  NodePtr otherwise;
  for (;;) {
    if (links.size() >= kMaxTreeHeight) return Error::too_deep(input.span());
    NodePtr node = make_node(NodeKind::ExprIf);
    input.add_next(*node);
    LK_CHECK(parse_into(input, *node, parse_condition));
    LK_CHECK(parse_into(input, *node, parse_block));
    const bool chained = input.eat_keyword(*node, kw::Else);
    links.push_back(std::move(node));
    if (!chained) break;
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
    link->add(std::move(otherwise));
    otherwise = std::move(link);
  }
  return otherwise;
}

//   let Some(x) = y   — an operand of a condition; the scrutinee binds tighter than `&&`.
Result<NodePtr> parse_let(ParseStream& input, ExprContext c) {
  NodePtr node = make_node(NodeKind::ExprLet);
  input.add_next(*node);
  LK_CHECK(parse_into(input, *node, parse_pat));
  LK_CHECK(input.expect_punct(*node, punct::Eq));
  LK_CHECK(add_parsed(*node, parse_assoc(input, operand_of(c), Prec::Compare)));
  return node;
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
  const bool block_like = is_block_like(*body);
  arm->add(std::move(body));
  if (!input.eat_punct(*arm, punct::Comma) && !input.at_end() && !block_like) {
    return input.error_expected("`,`");
  }
  return arm;
}

//   match x { … }
Result<NodePtr> parse_match(ParseStream& input) {
  NodePtr node = make_node(NodeKind::ExprMatch);
  input.add_next(*node);
  LK_CHECK(parse_into(input, *node, parse_expr_no_struct));
  if (!input.peek_group(Delimiter::Brace)) return input.error_expected("`{`");
  LK_TRY(NodePtr arms,
         parse_delimited(input, NodeKind::MatchArms, [](ParseStream& inner, Node& list) -> Status {
           LK_CHECK(add_inner_attributes(inner, list));
           while (!inner.at_end()) {
             LK_CHECK(parse_into(inner, list, parse_arm));
           }
           return ok();
         }));
  node->add(std::move(arms));
  return node;
}

//   loop { … }   while a { … }   for x in y { … }   — after an optional label (may be null).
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

//   'outer: loop { … }   'a: { … }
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

//   |a, b: u8|   ||
Result<NodePtr> parse_closure_params(ParseStream& input) {
  NodePtr params = make_node(NodeKind::ClosureParams);
  if (input.eat_punct(*params, punct::OrOr)) return params;
  LK_CHECK(input.expect_punct(*params, punct::Or));
  constexpr ListEnd kToBar{[](const ParseStream& in) { return in.peek_punct(punct::Or); }, "`|`"};
  LK_CHECK(parse_comma_list(input, *params, kToBar, [](ParseStream& in) -> Result<NodePtr> {
    NodePtr param = make_node(NodeKind::ClosureParam);
    LK_CHECK(add_outer_attributes(in, *param));
    LK_CHECK(parse_into(in, *param, parse_pat_no_top_alt));
    if (in.eat_punct(*param, punct::Colon)) {
      LK_CHECK(parse_into(in, *param, parse_type));
    }
    return param;
  }));
  LK_CHECK(input.expect_punct(*params, punct::Or));
  return params;
}

//   |x| x + 1   move || a   async move |x| x.await   for<'a> |x: &'a u8| -> u8 { *x }
Result<NodePtr> parse_closure(ParseStream& input, ExprContext c) {
  NodePtr node = make_node(NodeKind::ExprClosure);
  if (input.peek_keyword(kw::For)) {
    LK_CHECK(parse_into(input, *node, parse_bound_lifetimes));
  }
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
  LK_CHECK(add_parsed(*node, parse_assoc(input, operand_of(c), Prec::Any)));
  return node;
}

//   return   return a + b   break   break 'a   break 'a value   continue 'a
Result<NodePtr> parse_jump(ParseStream& input, ExprContext c) {
  const bool is_return = input.peek_keyword(kw::Return);
  const bool is_break = input.peek_keyword(kw::Break);
  NodePtr node = make_node(is_return  ? NodeKind::ExprReturn
                           : is_break ? NodeKind::ExprBreak
                                      : NodeKind::ExprContinue);
  input.add_next(*node);
  if (!is_return && input.peek_lifetime()) {
    LK_CHECK(parse_into(input, *node, parse_lifetime));
  }
  if (node->kind != NodeKind::ExprContinue && can_begin_expr(input, c)) {
    LK_CHECK(add_parsed(*node, parse_assoc(input, operand_of(c), Prec::Any)));
  }
  return node;
}

// One field of a struct literal, or the `..base` that comes last (whatever follows it is left
// for the caller to reject).
Result<ListItem> parse_field_value(ParseStream& input, Node& fields) {
  if (input.peek_punct(punct::DotDot)) {
    NodePtr rest = make_node(NodeKind::StructRest);
    input.eat_punct(*rest, punct::DotDot);
    if (!input.at_end()) {
      LK_CHECK(parse_into(input, *rest, parse_expr));
    }
    fields.add(std::move(rest));
    return ListItem::Last;
  }
  NodePtr field = make_node(NodeKind::FieldValue);
  LK_CHECK(add_outer_attributes(input, *field));
  const bool index = input.peek_literal() && is_tuple_index(input.peek()->text()) &&
                     input.peek()->text().find('.') == Str::npos;
  if (index) {
    input.add_next(*field);
    LK_CHECK(input.expect_punct(*field, punct::Colon));
  } else {
    LK_TRY(TokenTree name, input.parse_ident());
    field->add(std::move(name));
  }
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
  if (peek_macro(input)) return parse_macro_as(input, NodeKind::ExprMacro);
  NodePtr node = make_node(NodeKind::ExprPath);
  LK_CHECK(parse_qualified_path(input, PathStyle::Expr, *node));
  if (!c.no_struct && input.peek_group(Delimiter::Brace)) {
    node->kind = NodeKind::ExprStruct;
    LK_CHECK(
        add_parsed(*node, parse_delimited(input, NodeKind::StructFields, parse_struct_fields)));
  }
  return node;
}

// `async` as a keyword: before a block, `move` or a closure's parameters. Anything else is the
// identifier of edition 2015 (`async::f()`, `let async = 1`).
bool peek_async_keyword(const ParseStream& input) {
  return input.peek_group(Delimiter::Brace, 1) || input.peek_group(Delimiter::None, 1) ||
         input.peek_keyword(kw::Move, 1) || input.peek_punct(punct::Or, 1);
}

// One operand without prefix or postfix operators.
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
      if (t->is_punct('<') || input.peek_punct(punct::PathSep)) return parse_path_expr(input, c);
      return input.error_expected("expression");
    case TokenKind::Ident:
      break;
  }
  // `try { … }`: unstable, yet rustc reads it before `#[cfg]` removes it. `try` is otherwise an
  // identifier (see ParseStream::peek_ident).
  if (t->is_ident("try") && input.peek_group(Delimiter::Brace, 1) && !c.no_struct) {
    return parse_keyword_block(input, NodeKind::ExprTryBlock);
  }
  if (t->is_ident("async") && peek_async_keyword(input)) {
    const size_t after = input.peek_keyword(kw::Move, 1) ? 2 : 1;
    if (input.peek_punct(punct::Or, after)) return parse_closure(input, c);
    return parse_keyword_block(input, NodeKind::ExprAsync);
  }
  if (peek_path_segment(input)) return parse_path_expr(input, c);
  if (t->is_ident("true") || t->is_ident("false")) return parse_lit_expr(input);
  if (t->is_ident("if")) return parse_if(input);
  if (t->is_ident("match")) return parse_match(input);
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
  if (t->is_ident("let") && c.allow_let) return parse_let(input, c);
  if (t->is_ident("_")) {
    NodePtr node = make_node(NodeKind::ExprInfer);
    input.add_next(*node);
    return node;
  }
  return input.error_expected("expression");
}

// ---- operators ------------------------------------------------------------------------------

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

// An expression whose operators are all at least as strong as `min`; `attributes` read ahead go
// to its first operand.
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

}  // namespace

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
