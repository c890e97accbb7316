// Paths (plain and with a qualified self), generic arguments, lifetimes and literals.
#include "syntax/parser.h"
#include "syntax/type_grammar.h"

namespace lk {
namespace {

// `<` opening generic arguments of a type path: `a <= b` after a cast is a comparison.
bool peek_args_open(const ParseStream& input, size_t n) {
  return input.peek_punct(punct::Lt, n) && !input.peek_punct(punct::Le, n);
}

//   (A, B)   — the inputs of `Fn(A, B) -> C`.
Result<NodePtr> parse_parenthesized_args(ParseStream& input) {
  return parse_delimited(input, NodeKind::ParenthesizedArgs, [](ParseStream& inner, Node& node) {
    return parse_comma_list(inner, node, kToGroupEnd, parse_type);
  });
}

//   Vec<T>   Vec::<T>   Fn(A) -> B   self   — one segment; generic arguments as `style` allows.
Result<NodePtr> parse_path_segment(ParseStream& input, PathStyle style) {
  NodePtr segment = make_node(NodeKind::PathSegment);
  if (peek_path_keyword(input, 0)) {
    input.add_next(*segment);
  } else {
    LK_TRY(TokenTree ident, input.parse_ident());
    segment->add(std::move(ident));
  }
  const bool turbofish = input.peek_punct(punct::PathSep) && peek_args_open(input, 2);
  if (style == PathStyle::Expr && turbofish) {
    LK_CHECK(parse_into(input, *segment, parse_generic_args));
  } else if (style == PathStyle::Type) {
    if (turbofish || peek_args_open(input, 0)) {
      LK_CHECK(parse_into(input, *segment, parse_generic_args));
    } else if (input.peek_group(Delimiter::Parenthesis) ||
               (input.peek_punct(punct::PathSep) && input.peek_group(Delimiter::Parenthesis, 2))) {
      input.eat_punct(*segment, punct::PathSep);
      LK_CHECK(parse_into(input, *segment, parse_parenthesized_args));
      LK_CHECK(parse_into(input, *segment, parse_return_type_no_bounds));
    }
  }
  return segment;
}

// `Item`, `Item<'a>`: a generic argument read as a type that can name an associated item, the
// one segment of a plain path without parenthesized arguments.
bool is_assoc_name(const Node& type) {
  if (type.kind != NodeKind::TypePath || type.children.size() != 1) return false;
  const Node* path = type.node_at(0);
  if (!path || path->kind != NodeKind::Path || path->children.size() != 1) return false;
  const Node* segment = path->node_at(0);
  if (!segment || segment->kind != NodeKind::PathSegment) return false;
  if (!segment->token_at(0) || !segment->token_at(0)->is_ident()) return false;
  const Node* args = segment->node_at(1);
  return segment->children.size() == 1 ||
         (segment->children.size() == 2 && args && args->kind == NodeKind::GenericArgs);
}

//   Item = u8   N = 3   Item<'a>: Clone   — `name` is the argument read so far (is_assoc_name).
Result<NodePtr> parse_assoc_item(ParseStream& input, NodePtr name) {
  Node& segment = *name->node_at(0)->node_at(0);
  NodePtr item = make_node(NodeKind::AssocType);
  item->children = std::move(segment.children);
  if (input.peek_punct(punct::Eq)) {
    input.add_next(*item);
    if (peek_const_arg(input)) {
      item->kind = NodeKind::AssocConst;
      LK_CHECK(parse_into(input, *item, parse_const_arg));
    } else {
      LK_CHECK(parse_into(input, *item, parse_type));
    }
    return item;
  }
  item->kind = NodeKind::Constraint;
  input.add_next(*item);  // ':'
  LK_CHECK(parse_into(input, *item, parse_bounds));
  return item;
}

// `$e` with `$e:expr` (or `$l:literal`) as an argument: a type when its content reads as one,
// else an expression.
// Inside another such decision, the expression is tried only where the type fails at once: where
// the content begins with a literal, `-`, `{` or `true`/`false`.
Result<NodePtr> parse_invisible_arg(ParseStream& input) {
  ParseStream fork = input.speculation();
  Result<NodePtr> type = parse_type(fork);
  const bool settled = type || (input.speculative() && ![&input] {
                         ParseStream content = input.fork().enter_group();
                         return peek_const_arg(content);
                       }());
  if (settled) {
    if (!type) return std::move(type).error();
    input.advance_to(fork);
    NodePtr arg = make_node(NodeKind::GenericArgType);
    arg->add(std::move(type).value());
    return arg;
  }
  if (type.error().is(ErrorKind::TooDeep)) return std::move(type).error();
  LK_TRY(NodePtr expr,
         parse_guarded_invisible_group(input, NodeKind::ExprGroup, "generic argument",
                                       [](ParseStream& inner) { return parse_expr(inner); }));
  NodePtr arg = make_node(NodeKind::GenericArgConst);
  arg->add(std::move(expr));
  return arg;
}

//   'a   T   3   { N }   Item = T   Item: Clone
Result<NodePtr> parse_generic_arg(ParseStream& input) {
  // `'a + Tr` is a (2015) trait object type, not a lifetime argument.
  if (input.peek_lifetime() && !input.peek_punct(punct::Plus, input.lifetime_width())) {
    NodePtr arg = make_node(NodeKind::GenericArgLifetime);
    LK_CHECK(parse_into(input, *arg, parse_lifetime));
    return arg;
  }
  if (peek_const_arg(input)) {
    NodePtr arg = make_node(NodeKind::GenericArgConst);
    LK_CHECK(parse_into(input, *arg, parse_const_arg));
    return arg;
  }
  if (input.peek_group(Delimiter::None)) return parse_invisible_arg(input);
  // Read as a type first, as `Item` or `Item<'a>` only turns out to name an associated item at
  // the `=` or `:` after it.
  LK_TRY(NodePtr type, parse_type(input));
  if (is_assoc_name(*type) &&
      (input.peek_punct(punct::Eq) ||
       (input.peek_punct(punct::Colon) && !input.peek_punct(punct::PathSep)))) {
    return parse_assoc_item(input, std::move(type));
  }
  NodePtr arg = make_node(NodeKind::GenericArgType);
  arg->add(std::move(type));
  return arg;
}

// `<T>` or `<T as Tr>` before the `::` of a qualified path.
Result<NodePtr> parse_qself(ParseStream& input) {
  NodePtr qself = make_node(NodeKind::QSelf);
  input.add_next(*qself);  // '<'
  LK_CHECK(parse_into(input, *qself, parse_type));
  if (input.eat_keyword(*qself, kw::As)) {
    LK_CHECK(add_parsed(*qself, parse_path(input, PathStyle::Type)));
  }
  LK_CHECK(input.expect_punct(*qself, punct::Gt));
  return qself;
}

// An expression made of one literal token (or `true`/`false`): ExprLit(Literal).
NodePtr literal_expr(ParseStream& input) {
  NodePtr literal = make_node(NodeKind::Literal);
  input.add_next(*literal);
  NodePtr expr = make_node(NodeKind::ExprLit);
  expr->add(std::move(literal));
  return expr;
}

bool peek_bool(const ParseStream& input, size_t n) {
  return input.peek_keyword(kw::True, n) || input.peek_keyword(kw::False, n);
}

}  // namespace

bool peek_const_arg(const ParseStream& input) {
  return input.peek_group(Delimiter::Brace) || input.peek_literal() ||
         input.peek_punct(punct::Minus) || peek_bool(input, 0);
}

Result<NodePtr> parse_const_arg(ParseStream& input) {
  if (input.peek_group(Delimiter::Brace)) {
    NodePtr expr = make_node(NodeKind::ExprBlock);
    LK_CHECK(parse_into(input, *expr, parse_block));
    return expr;
  }
  if (input.peek_literal() || peek_bool(input, 0)) return literal_expr(input);
  if (input.peek_punct(punct::Minus)) {
    NodePtr expr = make_node(NodeKind::ExprUnary);
    input.add_next(*expr);
    if (input.peek_group(Delimiter::None)) {
      // `-$l` with `$l:literal`.
      LK_TRY(NodePtr group,
             parse_guarded_invisible_group(input, NodeKind::ExprGroup, "literal",
                                           [](ParseStream& inner) { return parse_expr(inner); }));
      expr->add(std::move(group));
      return expr;
    }
    if (!input.peek_literal()) return input.error_expected("literal");
    expr->add(literal_expr(input));
    return expr;
  }
  return input.error_expected("expression");
}

//   a::b::<T>::c   ::std::vec::Vec<T>   Fn(u8) -> u8   self::a
Result<NodePtr> parse_path(ParseStream& input, PathStyle style) {
  if (input.peek_group(Delimiter::None)) {
    // `$p` with `$p:path`.
    return parse_guarded_invisible_group(
        input, NodeKind::Invisible, "path",
        [style](ParseStream& inner) { return parse_path(inner, style); });
  }
  NodePtr path = make_node(NodeKind::Path);
  input.eat_punct(*path, punct::PathSep);
  while (true) {
    LK_CHECK(add_parsed(*path, parse_path_segment(input, style)));
    if (!input.peek_punct(punct::PathSep)) return path;
    // `a::{b, c}` and `a::*` in use trees go on after a module path.
    if (style == PathStyle::Mod && !peek_path_segment(input, 2)) return path;
    input.eat_punct(*path, punct::PathSep);
  }
}

//   <T as Trait>::Assoc   <[T]>::len   Vec<T>
Status parse_qualified_path(ParseStream& input, PathStyle style, Node& into) {
  if (input.peek_punct(punct::Lt)) {
    LK_CHECK(parse_into(input, into, parse_qself));
    if (!input.peek_punct(punct::PathSep)) return input.error_expected("`::`");
  }
  return add_parsed(into, parse_path(input, style));
}

//   <'a, T, N = 3, Item: Bound>   ::<T>   <>
Result<NodePtr> parse_generic_args(ParseStream& input) {
  NodePtr args = make_node(NodeKind::GenericArgs);
  input.eat_punct(*args, punct::PathSep);
  LK_CHECK(input.expect_punct(*args, punct::Lt));
  // Every `>` is a punct of its own, so `Vec<Vec<u8>>` closes two lists and `Vec<u8>=` leaves
  // the `=` to the caller.
  LK_CHECK(parse_comma_list(input, *args, kToClosingAngle, parse_generic_arg));
  input.add_next(*args);
  return args;
}

//   'a   'static   '_
Result<NodePtr> parse_lifetime(ParseStream& input) {
  const size_t width = input.lifetime_width();
  if (width == 0) return input.error_expected("lifetime");
  if (width == 1) {
    // `$l` with `$l:lifetime`: a Lifetime node that is the fragment's group, so that whoever
    // looks for lifetimes finds one either way.
    DepthGuard guard(input);
    if (!guard) return guard.error();
    NodePtr lifetime = make_node(NodeKind::Lifetime, *input.peek());
    ParseStream inner = input.enter_group();
    if (inner.lifetime_width() == 1) {
      LK_CHECK(parse_into(inner, *lifetime, parse_lifetime));
    } else {
      inner.add_next(*lifetime);
      inner.add_next(*lifetime);
    }
    return lifetime;
  }
  NodePtr lifetime = make_node(NodeKind::Lifetime);
  input.add_next(*lifetime);
  input.add_next(*lifetime);
  return lifetime;
}

//   "text"   3u8   -1   true   — a Literal node; `-` only where `allow_negative`.
Result<NodePtr> parse_literal(ParseStream& input, bool allow_negative) {
  if (input.peek_group(Delimiter::None)) {
    // `$l` with `$l:literal`.
    return parse_guarded_invisible_group(
        input, NodeKind::Invisible, "literal",
        [allow_negative](ParseStream& inner) { return parse_literal(inner, allow_negative); });
  }
  NodePtr literal = make_node(NodeKind::Literal);
  if (allow_negative && input.peek_punct(punct::Minus)) {
    input.add_next(*literal);
    if (input.peek_group(Delimiter::None)) {
      // `-$l` with `$l:literal`.
      LK_CHECK(add_parsed(*literal, parse_literal(input, false)));
      return literal;
    }
    if (!input.peek_literal()) return input.error_expected("literal");
    input.add_next(*literal);
    return literal;
  }
  if (!input.peek_literal() && !peek_bool(input, 0)) return input.error_expected("literal");
  input.add_next(*literal);
  return literal;
}

}  // namespace lk
