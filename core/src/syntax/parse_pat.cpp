// Patterns: bindings, wildcards and rests, literals and ranges, paths, tuple, struct and slice
// destructuring, references, or-patterns, macro patterns and invisible `$p:pat` groups.
#include <utility>

#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lk {
namespace {

Result<NodePtr> parse_pat_without_range(ParseStream& input);

// `-5`, `'a'`, `true`: what parse_literal reads in a pattern.
bool peek_literal_pattern(const ParseStream& input, size_t n = 0) {
  if (input.peek_literal(n)) return true;
  if (input.peek_keyword(kw::True, n) || input.peek_keyword(kw::False, n)) return true;
  const TokenTree* minus = input.peek(n);
  // `-$l` with `$l:literal` holds its literal in an invisible group.
  return minus && minus->is_punct('-') &&
         (input.peek_literal(n + 1) || input.peek_group(Delimiter::None, n + 1));
}

// The first token of a path in expression style: `a`, `::a`, `<T as Tr>::A`, `self`.
bool peek_pattern_path_start(const ParseStream& input, size_t n = 0) {
  return input.peek_ident(n) || peek_path_keyword(input, n) ||
         input.peek_punct(punct::PathSep, n) || input.peek_punct(punct::Lt, n);
}

// What may follow `..` as the end of a range rather than leave a range-from or a rest pattern.
bool peek_range_end(const ParseStream& input, size_t n = 0) {
  return peek_literal_pattern(input, n) || peek_pattern_path_start(input, n) ||
         input.peek_group(Delimiter::None, n);
}

// `..=`, `...` or `..`, longest first; the number of tokens, or 0.
size_t peek_range_op(const ParseStream& input) {
  if (input.peek_punct(punct::DotDotEq) || input.peek_punct(punct::DotDotDot)) return 3;
  if (input.peek_punct(punct::DotDot)) return 2;
  return 0;
}

// An identifier that binds rather than names a path: not followed by what continues a path,
// a tuple-struct or struct pattern, a macro call or a range.
bool peek_binding(const ParseStream& input) {
  if (input.peek_keyword(kw::Ref) || input.peek_keyword(kw::Mut)) return true;
  if (!input.peek_ident()) return false;
  return !(input.peek_punct(punct::PathSep, 1) || input.peek_group(Delimiter::Parenthesis, 1) ||
           input.peek_group(Delimiter::Brace, 1) || input.peek_punct(punct::Bang, 1) ||
           input.peek_punct(punct::DotDot, 1));
}

//   ⟦ $p ⟧   — a None-delimited group from `macro_rules!` that must hold one whole pattern.
Result<NodePtr> parse_pat_group(ParseStream& input) {
  return parse_invisible_group(input, NodeKind::PatGroup, "pattern", parse_pat);
}

//   ref mut name @ Some(_)   — the cursor is at `ref`, `mut` or the name.
Result<NodePtr> parse_pat_ident(ParseStream& input) {
  NodePtr node = make_node(NodeKind::PatIdent);
  input.eat_keyword(*node, kw::Ref);
  input.eat_keyword(*node, kw::Mut);
  LK_CHECK(parse_into(input, *node, parse_name));
  if (input.eat_punct(*node, punct::At)) {
    LK_CHECK(parse_into(input, *node, parse_pat_no_top_alt));
  }
  return node;
}

//   &mut (a, b)   &&x   — `&&` is two reference patterns, the inner one at the second `&`.
Result<NodePtr> parse_pat_ref(ParseStream& input) {
  NodePtr node = make_node(NodeKind::PatRef);
  input.add_next(*node);
  input.eat_keyword(*node, kw::Mut);
  LK_CHECK(parse_into(input, *node, parse_pat_without_range));
  return node;
}

// The content of `(a, .., b)` or `[a, rest @ ..]`: patterns separated by commas, a trailing one
// allowed. Tells whether it is exactly one pattern without a comma (a parenthesised pattern).
Status parse_elems(ParseStream& input, Node& elems, bool* single) {
  LK_CHECK(parse_comma_list(input, elems, kToGroupEnd, parse_pat));
  *single = elems.children.size() == 1 && elems.node_at(0)->kind != NodeKind::PatRest;
  return ok();
}

//   (a, b)   (a,)   ()   (..)   (p)
Result<NodePtr> parse_pat_paren_or_tuple(ParseStream& input) {
  bool single = false;
  LK_TRY(NodePtr elems, parse_delimited(input, NodeKind::PatElems, [&](ParseStream& in, Node& n) {
           return parse_elems(in, n, &single);
         }));
  if (single) {
    // The group is the parenthesised pattern itself.
    elems->kind = NodeKind::PatParen;
    return elems;
  }
  NodePtr tuple = make_node(NodeKind::PatTuple);
  tuple->add(std::move(elems));
  return tuple;
}

//   [first, .., last]
Result<NodePtr> parse_pat_slice(ParseStream& input) {
  bool single = false;
  LK_TRY(NodePtr elems, parse_delimited(input, NodeKind::PatElems, [&](ParseStream& in, Node& n) {
           return parse_elems(in, n, &single);
         }));
  NodePtr slice = make_node(NodeKind::PatSlice);
  slice->add(std::move(elems));
  return slice;
}

// One field of a struct pattern, or the `..` that ends the list (the caller reports anything after
// it): `#[cfg(x)] a: Some(b)`, `0: x`, `ref mut c`.
Result<ListItem> parse_field_pat(ParseStream& input, Node& fields) {
  NodePtr field = make_node(NodeKind::FieldPat);
  LK_CHECK(add_outer_attributes(input, *field));
  if (input.peek_punct(punct::DotDot)) {
    field->kind = NodeKind::PatRest;
    input.eat_punct(*field, punct::DotDot);
    fields.add(std::move(field));
    return ListItem::Last;
  }
  if ((input.peek_ident() || input.peek_literal()) && input.peek_punct(punct::Colon, 1) &&
      !input.peek_punct(punct::PathSep, 1)) {
    input.add_next(*field);
    input.add_next(*field);
    LK_CHECK(parse_into(input, *field, parse_pat));
  } else {
    input.eat_keyword(*field, kw::Ref);
    input.eat_keyword(*field, kw::Mut);
    LK_CHECK(parse_into(input, *field, parse_name));
  }
  fields.add(std::move(field));
  return ListItem::More;
}

//   #[cfg(x)] a: Some(b), 0: x, ref mut c, ..
Status parse_fields(ParseStream& input, Node& fields) {
  return parse_comma_list(input, fields, kToGroupEnd, parse_field_pat);
}

//   Some(x)   S { a, .. }   <T as Tr>::C   a::B   — or the start of a range `i32::MIN..`.
Result<NodePtr> parse_pat_path(ParseStream& input) {
  NodePtr node = make_node(NodeKind::PatPath);
  LK_CHECK(parse_qualified_path(input, PathStyle::Expr, *node));
  if (input.peek_group(Delimiter::Parenthesis)) {
    bool single = false;
    LK_TRY(NodePtr elems, parse_delimited(input, NodeKind::PatElems, [&](ParseStream& in, Node& n) {
             return parse_elems(in, n, &single);
           }));
    node->kind = NodeKind::PatTupleStruct;
    node->add(std::move(elems));
  } else if (input.peek_group(Delimiter::Brace)) {
    LK_TRY(NodePtr fields, parse_delimited(input, NodeKind::PatFields, parse_fields));
    node->kind = NodeKind::PatStruct;
    node->add(std::move(fields));
  }
  return node;
}

// A range bound from a pattern already read: the literal of a PatLit, a PatPath as an ExprPath,
// an invisible group as it is. nullptr for any other pattern.
NodePtr to_range_end(NodePtr pat) {
  NodePtr end = make_node(NodeKind::RangeEnd);
  switch (pat->kind) {
    case NodeKind::PatLit:
      end->add(pat->children.front().take_node());
      return end;
    case NodeKind::PatPath: {
      NodePtr path = make_node(NodeKind::ExprPath);
      path->children = std::move(pat->children);
      end->add(std::move(path));
      return end;
    }
    case NodeKind::PatGroup:
      end->add(std::move(pat));
      return end;
    default:
      return nullptr;
  }
}

//   5   -1.5   i32::MAX   <T as Tr>::C   ⟦ $e ⟧   — the end of a range; the caller has peeked one.
Result<NodePtr> parse_range_end(ParseStream& input) {
  if (input.peek_group(Delimiter::None)) {
    LK_TRY(NodePtr group, parse_pat_group(input));
    return to_range_end(std::move(group));
  }
  NodePtr end = make_node(NodeKind::RangeEnd);
  if (peek_literal_pattern(input)) {
    LK_CHECK(add_parsed(*end, parse_literal(input, true)));
  } else {
    NodePtr path = make_node(NodeKind::ExprPath);
    LK_CHECK(parse_qualified_path(input, PathStyle::Expr, *path));
    end->add(std::move(path));
  }
  return end;
}

// The operator and the end of a range into `range`: `..` alone may go without an end, the
// inclusive forms need one.
Status parse_range_rest(ParseStream& input, Node& range, size_t op_size) {
  for (size_t i = 0; i < op_size; ++i) input.add_next(range);
  if (!peek_range_end(input)) {
    if (op_size == 2) return ok();
    return input.error_expected("range end");
  }
  return parse_into(input, range, parse_range_end);
}

//   '0'..='9'   0..   ..=MAX   ..10   1...2 (before edition 2021; macros may still be handed it)
Result<NodePtr> parse_pat_range(ParseStream& input, NodePtr start, size_t op_size) {
  NodePtr range = make_node(NodeKind::PatRange);
  range->add(std::move(start));
  LK_CHECK(parse_range_rest(input, *range, op_size));
  return range;
}

// Any pattern but a range or an or-pattern; a range's start comes back as the pattern it looks
// like (a literal, a path, an invisible group).
Result<NodePtr> parse_pat_without_range(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  const TokenTree* t = input.peek();
  if (!t) return input.error_expected("pattern");
  if (t->is_group()) {
    switch (t->delimiter()) {
      case Delimiter::Parenthesis:
        return parse_pat_paren_or_tuple(input);
      case Delimiter::Bracket:
        return parse_pat_slice(input);
      case Delimiter::None:
        // `$p(x)` and `$p { a }` with `$p:path`: the path reader takes the group.
        if (input.peek_group(Delimiter::Parenthesis, 1) || input.peek_group(Delimiter::Brace, 1)) {
          return parse_pat_path(input);
        }
        return parse_pat_group(input);
      case Delimiter::Brace:
        return input.error_expected("pattern");
    }
  }
  if (t->is_ident("_")) {
    NodePtr wild = make_node(NodeKind::PatWild);
    input.add_next(*wild);
    return wild;
  }
  if (input.peek_punct(punct::DotDot) && !input.peek_punct(punct::DotDotEq) &&
      !input.peek_punct(punct::DotDotDot)) {
    NodePtr rest = make_node(NodeKind::PatRest);
    input.eat_punct(*rest, punct::DotDot);
    return rest;
  }
  if (t->is_punct('&')) return parse_pat_ref(input);
  if (t->is_ident("box") && input.peek(1)) {
    // `box p`: unstable, yet rustc reads it before `#[cfg]` removes it.
    NodePtr node = make_node(NodeKind::PatBox);
    input.add_next(*node);
    LK_CHECK(parse_into(input, *node, parse_pat_without_range));
    return node;
  }
  if (peek_literal_pattern(input)) {
    NodePtr lit = make_node(NodeKind::PatLit);
    LK_CHECK(add_parsed(*lit, parse_literal(input, true)));
    return lit;
  }
  if (peek_binding(input)) return parse_pat_ident(input);
  if (peek_pattern_path_start(input)) {
    if (peek_macro(input)) return parse_macro_as(input, NodeKind::PatMacro);
    return parse_pat_path(input);
  }
  return input.error_expected("pattern");
}

}  // namespace

Result<NodePtr> parse_pat_no_top_alt(ParseStream& input) {
  // `..=X` and `..X` have no start; a lone `..` is the rest pattern.
  if (input.peek_punct(punct::DotDotEq) ||
      (input.peek_punct(punct::DotDot) && !input.peek_punct(punct::DotDotDot) &&
       peek_range_end(input, 2))) {
    NodePtr range = make_node(NodeKind::PatRange);
    LK_CHECK(parse_range_rest(input, *range, input.peek_punct(punct::DotDotEq) ? 3 : 2));
    return range;
  }
  LK_TRY(NodePtr pat, parse_pat_without_range(input));
  size_t op_size = peek_range_op(input);
  if (op_size == 0) return pat;
  NodeKind kind = pat->kind;
  if (kind != NodeKind::PatLit && kind != NodeKind::PatPath && kind != NodeKind::PatGroup) {
    return pat;
  }
  return parse_pat_range(input, to_range_end(std::move(pat)), op_size);
}

Result<NodePtr> parse_pat(ParseStream& input) {
  // `||` is never an alternative (it is a closure's empty parameter list or a typo).
  auto peek_alt = [&] { return input.peek_punct(punct::Or) && !input.peek_punct(punct::OrOr); };
  NodePtr alt = make_node(NodeKind::PatOr);
  bool leading = peek_alt() && input.eat_punct(*alt, punct::Or);
  LK_TRY(NodePtr first, parse_pat_no_top_alt(input));
  if (!leading && !peek_alt()) return first;
  alt->add(std::move(first));
  while (peek_alt()) {
    input.add_next(*alt);
    LK_CHECK(parse_into(input, *alt, parse_pat_no_top_alt));
  }
  return alt;
}

}  // namespace lk
