// Generic parameters, where clauses, bounds and `for<…>` binders.
#include "syntax/parser.h"
#include "syntax/type_grammar.h"

namespace lk {
namespace {

// `'a + 'b + `, up to the first token that is not a lifetime.
Status parse_lifetime_bounds(ParseStream& input, Node& into) {
  // Accepts an empty list and a trailing `+`: in `'b + ` the plus is taken, then the test finds no
  // lifetime and the loop ends.
  while (input.peek_lifetime()) {
    LK_CHECK(parse_into(input, into, parse_lifetime));
    if (!input.eat_punct(into, punct::Plus)) break;
  }
  return ok();
}

//   'a: 'b + 'c   — into `param`, which holds the attributes read before it.
Status parse_lifetime_param_rest(ParseStream& input, Node& param) {
  LK_CHECK(parse_into(input, param, parse_lifetime));
  if (input.peek_punct(punct::Colon) && !input.peek_punct(punct::PathSep)) {
    input.add_next(param);
    LK_CHECK(parse_lifetime_bounds(input, param));
  }
  return ok();
}

// A peek for Colon also answers to the first half of `::`, so the path separator has to be ruled
// out separately.
bool peek_single_colon(const ParseStream& input) {
  return input.peek_punct(punct::Colon) && !input.peek_punct(punct::PathSep);
}

//   = { 1 + 2 }   = 3   = -1   = N
Status parse_const_param_default(ParseStream& input, Node& param) {
  // A plain path such as `N` is wrapped in ExprPath, the same shape parse_path_expr gives it.
  // Literals, `-1` and blocks go to parse_const_arg, as does whatever is neither, so that the
  // error comes from there.
  if (!peek_const_arg(input) && peek_path_start(input)) {
    NodePtr path = make_node(NodeKind::ExprPath);
    LK_CHECK(parse_qualified_path(input, PathStyle::Expr, *path));
    param.add(std::move(path));
    return ok();
  }
  return parse_into(input, param, parse_const_arg);
}

//   #[attr] 'a: 'b   T: Clone = u8   const N: usize = 3
Result<NodePtr> parse_generic_param(ParseStream& input) {
  // Attributes come before the token that tells the kinds apart, so the node starts as a TypeParam
  // and its kind is corrected once a lifetime or `const` is seen.
  NodePtr param = make_node(NodeKind::TypeParam);
  LK_CHECK(add_outer_attributes(input, *param));
  if (input.peek_lifetime()) {
    param->kind = NodeKind::LifetimeParam;
    LK_CHECK(parse_lifetime_param_rest(input, *param));
    return param;
  }
  if (input.peek_keyword(kw::Const)) {
    param->kind = NodeKind::ConstParam;
    input.add_next(*param);
    LK_TRY(TokenTree ident, input.parse_ident());
    param->add(name_node(std::move(ident)));
    // A const parameter must state its type, whereas the colon of a type parameter is optional.
    if (!peek_single_colon(input)) return input.error_expected("`:`");
    input.add_next(*param);
    LK_CHECK(parse_into(input, *param, parse_type));
    if (input.eat_punct(*param, punct::Eq)) LK_CHECK(parse_const_param_default(input, *param));
    return param;
  }
  // The tokens ran out inside the list, so the message names the missing `>` instead of a
  // parameter.
  if (input.at_end()) return input.error_expected("`>`");
  // A word that peek_ident turns down still goes on to parse_ident, which decides about it. This
  // message is for tokens that are not words, such as `3`.
  if (!input.peek_ident() && !(input.peek() && input.peek()->is_ident())) {
    return input.error_expected("generic parameter");
  }
  LK_TRY(TokenTree ident, input.parse_ident());
  param->add(name_node(std::move(ident)));
  if (peek_single_colon(input)) {
    input.add_next(*param);
    // `T:` with nothing after the colon is legal, but parse_bounds demands at least one bound, so
    // it is called only when one can begin.
    if (can_begin_bound(input)) {
      LK_CHECK(parse_into(input, *param, parse_bounds));
    }
  }
  if (input.eat_punct(*param, punct::Eq)) {
    LK_CHECK(parse_into(input, *param, parse_type));
  }
  return param;
}

//   'a: 'b + 'c   for<'a> &'a T: Trait<'a>   T:
Result<NodePtr> parse_where_predicate(ParseStream& input) {
  if (input.peek_lifetime()) {
    NodePtr predicate = make_node(NodeKind::PredicateLifetime);
    LK_CHECK(parse_into(input, *predicate, parse_lifetime));
    // The colon is required in a predicate, but the bounds after it may be empty: `'a:` passes,
    // `'a` alone does not.
    if (!peek_single_colon(input)) return input.error_expected("`:`");
    input.add_next(*predicate);
    LK_CHECK(parse_lifetime_bounds(input, *predicate));
    return predicate;
  }
  NodePtr predicate = make_node(NodeKind::PredicateType);
  // The binder of `for<'a> fn(&'a u8): Tr` belongs to the predicate, as in rustc.
  LK_CHECK(parse_into(input, *predicate, parse_bound_lifetimes));
  LK_CHECK(parse_into(input, *predicate, parse_type));
  if (!peek_single_colon(input)) return input.error_expected("`:`");
  input.add_next(*predicate);
  // As for a type parameter, `T:` without bounds is accepted.
  if (can_begin_bound(input)) {
    LK_CHECK(parse_into(input, *predicate, parse_bounds));
  }
  return predicate;
}

// parse_where_clause ends its list at the first token that fails this test, so each form
// parse_where_predicate can read must be recognised here. `for` is listed for predicates that open
// with a binder, as in `for<'a> &'a T: Tr`.
bool can_begin_predicate(const ParseStream& input) {
  return input.peek_lifetime() || input.peek_keyword(kw::For) || can_begin_type(input);
}

//   use<'a, T, Self>
Result<NodePtr> parse_precise_capture(ParseStream& input) {
  NodePtr capture = make_node(NodeKind::PreciseCapture);
  input.add_next(*capture);  // 'use'
  LK_CHECK(input.expect_punct(*capture, punct::Lt));
  // The callback writes straight into the list node, because an entry may be a single token
  // instead of a node.
  LK_CHECK(parse_comma_list(input, *capture, kToClosingAngle,
                            [](ParseStream& in, Node& into) -> Result<ListItem> {
                              if (in.peek_lifetime()) {
                                LK_CHECK(parse_into(in, into, parse_lifetime));
                              } else if (in.peek_ident() || in.peek_keyword(kw::SelfType)) {
                                in.add_next(into);
                              } else {
                                return in.error_expected("lifetime or type parameter");
                              }
                              return ListItem::More;
                            }));
  // The list stops in front of the closing `>`, which is taken here.
  input.add_next(*capture);
  return capture;
}

// Shared by can_begin_bound and the loop in parse_trait_bound, so a modifier accepted as the start
// of a bound is also consumed there. The `const` after `~` is checked by that loop, not here.
bool peek_bound_modifier(const ParseStream& input) {
  return input.peek_punct(punct::Question) || input.peek_punct(punct::Tilde) ||
         input.peek_keyword(kw::Const) || input.peek_keyword(kw::Async);
}

//   Clone   ?Sized   for<'a> Fn(&'a u8)   ?for<'a> Tr   ~const Tr   (Tr)
Result<NodePtr> parse_trait_bound(ParseStream& input) {
  // Parentheses make this function call itself, so the guard limits how deep `((Tr))` can nest.
  DepthGuard guard(input);
  if (!guard) return guard.error();
  if (input.peek_group(Delimiter::Parenthesis)) {
    // The parentheses hold one bound, without `+`, and give a TraitBound inside a TraitBound.
    return parse_delimited(input, NodeKind::TraitBound,
                           [](ParseStream& inner, Node& node) -> Status {
                             return parse_into(inner, node, parse_trait_bound);
                           });
  }
  NodePtr bound = make_node(NodeKind::TraitBound);
  LK_TRY(NodePtr binder, parse_bound_lifetimes(input));
  // Noted before the move, which leaves `binder` null in either case.
  const bool has_binder = binder != nullptr;
  bound->add(std::move(binder));
  // Modifiers may follow one another: `~const async Tr` takes three tokens in two rounds.
  while (peek_bound_modifier(input)) {
    if (input.peek_punct(punct::Tilde)) {
      input.add_next(*bound);
      LK_CHECK(input.expect_keyword(*bound, kw::Const));
    } else {
      input.add_next(*bound);
    }
  }
  // The binder may also stand after the modifiers, as in `?for<'a> Tr`. It is looked for here only
  // if none came before them, so a bound has at most one.
  if (!has_binder) {
    LK_CHECK(parse_into(input, *bound, parse_bound_lifetimes));
  }
  // A None-delimited group may carry a path from a macro fragment, so it is let through to
  // parse_path.
  if (!peek_path_start(input) && !input.peek_group(Delimiter::None)) {
    return input.error_expected("trait bound");
  }
  LK_CHECK(add_parsed(*bound, parse_path(input, PathStyle::Type)));
  return bound;
}

}  // namespace

// Must agree with the forms parse_bound reads. Callers use it to tell an empty list or a trailing
// `+` from a bound that has to be parsed, so a form left out here would be skipped. `use` counts
// only with `<` after it.
bool can_begin_bound(const ParseStream& input) {
  return input.peek_lifetime() || peek_bound_modifier(input) ||
         input.peek_group(Delimiter::Parenthesis) || input.peek_group(Delimiter::None) ||
         input.peek_keyword(kw::For) ||
         (input.peek_keyword(kw::Use) && input.peek_punct(punct::Lt, 1)) || peek_path_start(input);
}

// Chooses by the first token; what is not a lifetime, a `use<…>` or a macro group is a trait
// bound. The content of a macro group comes back through this function, so the fragment may hold
// the same forms as written-out code.
Result<NodePtr> parse_bound(ParseStream& input) {
  if (input.peek_lifetime()) return parse_lifetime(input);
  if (input.peek_keyword(kw::Use) && input.peek_punct(punct::Lt, 1))
    return parse_precise_capture(input);
  if (input.peek_group(Delimiter::None)) {
    // `$b` with `$b:path` or `$b:ty` as a bound.
    return parse_guarded_invisible_group(input, NodeKind::Invisible, "trait bound",
                                         [](ParseStream& inner) { return parse_bound(inner); });
  }
  if (!can_begin_bound(input)) return input.error_expected("trait bound");
  return parse_trait_bound(input);
}

// Continues a list whose first bound has already been read, and does nothing if no `+` follows.
// The plus signs go into `bounds` with the rest, including a trailing one.
Status parse_more_bounds(ParseStream& input, Node& bounds) {
  while (input.eat_punct(bounds, punct::Plus)) {
    if (!can_begin_bound(input)) break;  // a trailing `+`
    LK_CHECK(parse_into(input, bounds, parse_bound));
  }
  return ok();
}

//   <'a, T: Clone = u8, const N: usize>
Result<NodePtr> parse_generics(ParseStream& input) {
  // Absent generics are a success with a null node, and nothing is consumed. Callers must be ready
  // for null.
  if (!input.peek_punct(punct::Lt)) return NodePtr{};
  NodePtr generics = make_node(NodeKind::Generics);
  input.add_next(*generics);
  LK_CHECK(parse_comma_list(input, *generics, kToClosingAngle, parse_generic_param));
  input.add_next(*generics);
  return generics;
}

//   where T: Clone, 'a: 'b, for<'c> F: Fn(&'c u8),
Result<NodePtr> parse_where_clause(ParseStream& input) {
  // As with generics, a missing clause is a null node and not an error.
  if (!input.peek_keyword(kw::Where)) return NodePtr{};
  NodePtr clause = make_node(NodeKind::WhereClause);
  input.add_next(*clause);
  // The clause ends where no predicate can begin, or at a missing comma: the caller reads what
  // follows.
  constexpr ListEnd kToPredicatesEnd{[](const ParseStream& in) { return !can_begin_predicate(in); },
                                     ""};
  LK_CHECK(parse_comma_list(input, *clause, kToPredicatesEnd, parse_where_predicate));
  return clause;
}

//   Clone + 'a + ?Sized + for<'b> Fn(&'b u8) + use<'a, T> +
Result<NodePtr> parse_bounds(ParseStream& input) {
  NodePtr bounds = make_node(NodeKind::Bounds);
  // The first bound is required, so a caller that allows an empty list must test can_begin_bound
  // beforehand.
  LK_CHECK(parse_into(input, *bounds, parse_bound));
  LK_CHECK(parse_more_bounds(input, *bounds));
  return bounds;
}

//   for<'a, 'b: 'a>
Result<NodePtr> parse_bound_lifetimes(ParseStream& input) {
  // No binder gives null, and parse_trait_bound relies on that to know whether it may look for one
  // after the modifiers.
  if (!input.peek_keyword(kw::For)) return NodePtr{};
  NodePtr binder = make_node(NodeKind::BoundLifetimes);
  input.add_next(*binder);
  LK_CHECK(input.expect_punct(*binder, punct::Lt));
  LK_CHECK(
      parse_comma_list(input, *binder, kToClosingAngle, [](ParseStream& in) -> Result<NodePtr> {
        NodePtr param = make_node(NodeKind::LifetimeParam);
        LK_CHECK(add_outer_attributes(in, *param));
        if (!in.peek_lifetime()) {
          // Once attributes have been read the list can no longer close here, so `>` is dropped
          // from the message: `for<3>` expects a lifetime or `>`, `for<#[x] 3>` a lifetime.
          return in.error_expected(param->children.empty() ? "lifetime or `>`" : "lifetime");
        }
        LK_CHECK(parse_lifetime_param_rest(in, *param));
        return param;
      }));
  input.add_next(*binder);
  return binder;
}

}  // namespace lk
