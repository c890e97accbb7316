// Types: every form of the stable language, with the Reference's split between Type and
// TypeNoBounds (the latter never takes a `+`: behind `&`, `*`, `->` of fn pointers and casts).
#include "syntax/parser.h"
#include "syntax/type_grammar.h"

namespace lk {
namespace {

Result<NodePtr> parse_type_impl(ParseStream& input, bool allow_plus);

bool peek_fn_qualifiers(const ParseStream& input) {
  return input.peek_keyword(kw::Fn) || input.peek_keyword(kw::Unsafe) ||
         input.peek_keyword(kw::Extern);
}

// `for<'a>` then `fn`: a higher-ranked fn pointer rather than a trait object.
bool peek_binder_then_fn(const ParseStream& input) {
  ParseStream fork = input.fork();
  Result<NodePtr> binder = parse_bound_lifetimes(fork);
  return binder && peek_fn_qualifiers(fork);
}

//   Tr + Send   — a path type that turns out to be the first bound of a bare trait object.
NodePtr trait_object_from(NodePtr first_bound) {
  NodePtr bounds = make_node(NodeKind::Bounds);
  bounds->add(std::move(first_bound));
  NodePtr object = make_node(NodeKind::TypeTraitObject);
  object->add(std::move(bounds));
  return object;
}

//   (Tr) + Send   — a parenthesized type that holds one trait bound: a plain path, or a bare
// trait object of one bound without a trailing `+`. Rewrites `paren` into TraitBound[( … )].
bool paren_to_bound(Node& paren) {
  Node* inner = paren.node_at(0);
  if (paren.children.size() != 1 || !inner) return false;
  if (inner->kind == NodeKind::TypePath && inner->children.size() == 1) {
    inner->kind = NodeKind::TraitBound;
  } else if (inner->kind == NodeKind::TypeTraitObject && inner->children.size() == 1) {
    Node* bounds = inner->node_at(0);
    if (bounds->children.size() != 1 || !bounds->node_at(0) ||
        bounds->node_at(0)->kind != NodeKind::TraitBound) {
      return false;
    }
    NodePtr bound = bounds->children[0].take_node();
    paren.children[0].set_node(std::move(bound));
  } else {
    return false;
  }
  paren.kind = NodeKind::TraitBound;
  return true;
}

//   (u8, T)   (T,)   ()   (T)
Result<NodePtr> parse_paren_or_tuple_type(ParseStream& input) {
  return parse_delimited(input, NodeKind::TypeTuple, [](ParseStream& inner, Node& node) -> Status {
    if (inner.at_end()) return ok();
    LK_CHECK(parse_into(inner, node, parse_type));
    if (inner.at_end()) {
      node.kind = NodeKind::TypeParen;
      return ok();
    }
    if (!inner.eat_punct(node, punct::Comma)) return inner.error_expected("`,`");
    return parse_comma_list(inner, node, kToGroupEnd, parse_type);
  });
}

//   [T]   [T; N]
Result<NodePtr> parse_slice_or_array(ParseStream& input) {
  return parse_delimited(input, NodeKind::TypeSlice, [](ParseStream& inner, Node& node) -> Status {
    LK_CHECK(parse_into(inner, node, parse_type));
    if (inner.eat_punct(node, punct::Semi)) {
      node.kind = NodeKind::TypeArray;
      LK_CHECK(parse_into(inner, node, parse_expr));
    }
    return ok();
  });
}

//   &'a mut T
Result<NodePtr> parse_reference(ParseStream& input) {
  NodePtr reference = make_node(NodeKind::TypeReference);
  input.add_next(*reference);  // '&'
  if (input.peek_lifetime()) {
    LK_CHECK(parse_into(input, *reference, parse_lifetime));
  }
  input.eat_keyword(*reference, kw::Mut);
  LK_CHECK(parse_into(input, *reference, parse_type_no_bounds));
  return reference;
}

//   *const T   *mut T
Result<NodePtr> parse_pointer(ParseStream& input) {
  NodePtr pointer = make_node(NodeKind::TypePtr);
  input.add_next(*pointer);  // '*'
  if (!input.eat_keyword(*pointer, kw::Const) && !input.eat_keyword(*pointer, kw::Mut)) {
    return input.error_expected("`const` or `mut`");
  }
  LK_CHECK(parse_into(input, *pointer, parse_type_no_bounds));
  return pointer;
}

// `name:` or `_:` before the type of a fn pointer parameter.
bool peek_param_name(const ParseStream& input) {
  return (input.peek_ident() || input.peek_keyword(kw::Underscore)) &&
         input.peek_punct(punct::Colon, 1) && !input.peek_punct(punct::PathSep, 1);
}

// One parameter of a function pointer type, or a C variadic, which ends the list.
Result<ListItem> parse_bare_fn_param(ParseStream& inner, Node& node) {
  NodePtr param = make_node(NodeKind::BareFnArg);
  LK_CHECK(add_outer_attributes(inner, *param));
  if (inner.peek_punct(punct::DotDotDot) ||
      (peek_param_name(inner) && inner.peek_punct(punct::DotDotDot, 2))) {
    // C variadics, last of the list; a name is a binding or `_` pattern.
    param->kind = NodeKind::Variadic;
    if (!inner.peek_punct(punct::DotDotDot)) {
      NodePtr pattern;
      if (inner.peek_keyword(kw::Underscore)) {
        pattern = make_node(NodeKind::PatWild);
        inner.add_next(*pattern);
      } else {
        NodePtr name = make_node(NodeKind::Name);
        inner.add_next(*name);
        pattern = make_node(NodeKind::PatIdent);
        pattern->add(std::move(name));
      }
      param->add(std::move(pattern));
      inner.add_next(*param);  // ':'
    }
    inner.eat_punct(*param, punct::DotDotDot);
    node.add(std::move(param));
    return ListItem::Last;
  }
  if (peek_param_name(inner)) {
    if (inner.peek_keyword(kw::Underscore)) {
      inner.add_next(*param);
    } else {
      NodePtr name = make_node(NodeKind::Name);
      inner.add_next(*name);
      param->add(std::move(name));
    }
    inner.add_next(*param);  // ':'
  }
  LK_CHECK(parse_into(inner, *param, parse_type));
  node.add(std::move(param));
  return ListItem::More;
}

//   (#[attr] a: u8, _: &str, u16, ...)
Status parse_bare_fn_params(ParseStream& inner, Node& node) {
  return parse_comma_list(inner, node, kToGroupEnd, parse_bare_fn_param);
}

//   for<'a> unsafe extern "C" fn(&'a u8, ...) -> u8
Result<NodePtr> parse_bare_fn(ParseStream& input) {
  NodePtr fn = make_node(NodeKind::TypeBareFn);
  LK_CHECK(parse_into(input, *fn, parse_bound_lifetimes));
  input.eat_keyword(*fn, kw::Unsafe);
  if (input.peek_keyword(kw::Extern)) {
    NodePtr abi = make_node(NodeKind::Abi);
    input.add_next(*abi);
    // The ABI string as items read it (a Literal node; a `$abi:literal` group too).
    if (input.peek_literal() || input.peek_group(Delimiter::None)) {
      LK_CHECK(add_parsed(*abi, parse_literal(input, false)));
    }
    fn->add(std::move(abi));
  }
  LK_CHECK(input.expect_keyword(*fn, kw::Fn));
  if (!input.peek_group(Delimiter::Parenthesis)) return input.error_expected("`(`");
  LK_CHECK(add_parsed(*fn, parse_delimited(input, NodeKind::BareFnArgs, parse_bare_fn_params)));
  LK_CHECK(parse_into(input, *fn, parse_return_type_no_bounds));
  return fn;
}

//   impl Tr + 'a   dyn Tr + Send   — `keyword` may be absent (a bare `for<'a> Tr` object).
Result<NodePtr> parse_bounded(ParseStream& input, NodeKind kind, bool allow_plus) {
  NodePtr type = make_node(kind);
  if (input.peek_keyword(kw::Impl) || input.peek_keyword(kw::Dyn)) input.add_next(*type);
  if (allow_plus) {
    LK_CHECK(parse_into(input, *type, parse_bounds));
    return type;
  }
  NodePtr bounds = make_node(NodeKind::Bounds);
  LK_CHECK(parse_into(input, *bounds, parse_bound));
  type->add(std::move(bounds));
  return type;
}

//   Vec<T>   a::b   m!()   Tr + Send (a bare trait object where `+` is allowed)
Result<NodePtr> parse_path_type(ParseStream& input, bool allow_plus) {
  if (peek_macro(input)) return parse_macro_as(input, NodeKind::TypeMacro);
  NodePtr type = make_node(NodeKind::TypePath);
  LK_CHECK(parse_qualified_path(input, PathStyle::Type, *type));
  if (allow_plus && input.peek_punct(punct::Plus) && type->children.size() == 1) {
    type->kind = NodeKind::TraitBound;
    NodePtr object = trait_object_from(std::move(type));
    LK_CHECK(parse_more_bounds(input, *object->node_at(0)));
    return object;
  }
  return type;
}

//   &dyn A + B   — the target behind references and pointers, where a `+` reads ambiguously.
bool ends_in_bounds(const Node& type) {
  const Node* t = &type;
  while ((t->kind == NodeKind::TypeReference || t->kind == NodeKind::TypePtr) &&
         !t->children.empty() && t->children.back().node()) {
    t = t->children.back().node();
  }
  return t->kind == NodeKind::TypeImplTrait || t->kind == NodeKind::TypeTraitObject;
}

// `dyn` as a keyword: before a bound. `dyn::a::B` and a lone `dyn` are paths of edition 2015.
bool peek_dyn_keyword(const ParseStream& input) {
  if (input.peek_punct(punct::PathSep, 1)) return false;
  ParseStream after = input.fork();
  after.skip(1);
  return can_begin_bound(after);
}

// Every type form but a path; nullptr when the cursor is at no such form.
Result<NodePtr> parse_non_path_type(ParseStream& input, bool allow_plus) {
  const TokenTree& t = *input.peek();
  if (t.is_group(Delimiter::None)) {
    // `$t` with `$t:ty` (or `$p:path`).
    LK_TRY(NodePtr group,
           parse_guarded_invisible_group(input, NodeKind::TypeGroup, "type",
                                         [](ParseStream& inner) { return parse_type(inner); }));
    // `$p + Send`: a path fragment is the first bound of a trait object.
    Node* inner = group->node_at(0);
    if (allow_plus && input.peek_punct(punct::Plus) && inner->kind == NodeKind::TypePath &&
        inner->children.size() == 1) {
      group->kind = NodeKind::Invisible;
      inner->kind = NodeKind::TraitBound;
      NodePtr object = trait_object_from(std::move(group));
      LK_CHECK(parse_more_bounds(input, *object->node_at(0)));
      return object;
    }
    return group;
  }
  if (t.is_group(Delimiter::Parenthesis)) {
    LK_TRY(NodePtr type, parse_paren_or_tuple_type(input));
    if (allow_plus && input.peek_punct(punct::Plus) && paren_to_bound(*type)) {
      NodePtr object = trait_object_from(std::move(type));
      LK_CHECK(parse_more_bounds(input, *object->node_at(0)));
      return object;
    }
    return type;
  }
  if (t.is_group(Delimiter::Bracket)) return parse_slice_or_array(input);
  if (t.is_punct('&')) return parse_reference(input);
  if (t.is_punct('*')) return parse_pointer(input);
  if (t.is_punct('!')) {
    NodePtr never = make_node(NodeKind::TypeNever);
    input.add_next(*never);
    return never;
  }
  if (t.is_ident("_")) {
    NodePtr infer = make_node(NodeKind::TypeInfer);
    input.add_next(*infer);
    return infer;
  }
  if (peek_fn_qualifiers(input)) return parse_bare_fn(input);
  if (t.is_ident("for")) {
    if (peek_binder_then_fn(input)) return parse_bare_fn(input);
    return parse_bounded(input, NodeKind::TypeTraitObject, allow_plus);
  }
  if (t.is_ident("impl")) return parse_bounded(input, NodeKind::TypeImplTrait, allow_plus);
  if (t.is_ident("dyn") && peek_dyn_keyword(input)) {
    return parse_bounded(input, NodeKind::TypeTraitObject, allow_plus);
  }
  // `'a + Tr` and `?Sized + Tr`: trait objects without `dyn` (editions before 2021).
  if (allow_plus &&
      ((input.peek_lifetime() && input.peek_punct(punct::Plus, input.lifetime_width())) ||
       t.is_punct('?'))) {
    return parse_bounded(input, NodeKind::TypeTraitObject, true);
  }
  return NodePtr{};
}

Result<NodePtr> parse_type_impl(ParseStream& input, bool allow_plus) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  if (input.at_end()) return input.error_expected("type");
  LK_TRY(NodePtr type, parse_non_path_type(input, allow_plus));
  if (!type) {
    if (!input.peek_punct(punct::Lt) && !peek_path_start(input)) {
      const TokenTree& t = *input.peek();
      if (t.is_ident() && !t.is_raw()) {
        return input.error(Text("expected type, found keyword `") + t.text() + "`");
      }
      return input.error_expected("type");
    }
    LK_TRY(NodePtr path_type, parse_path_type(input, allow_plus));
    type = std::move(path_type);
  }
  if (allow_plus && input.peek_punct(punct::Plus)) {
    // rustc refuses these too: only a path can be the first bound of a trait object.
    if (ends_in_bounds(*type)) return input.error("ambiguous `+` in a type");
    return input.error("expected a path on the left-hand side of `+`");
  }
  return type;
}

}  // namespace

bool can_begin_type(const ParseStream& input) {
  const TokenTree* t = input.peek();
  if (!t) return false;
  if (t->is_group()) return t->delimiter() != Delimiter::Brace;
  if (t->is_punct()) {
    return t->is_punct('&') || t->is_punct('*') || t->is_punct('!') || t->is_punct('<') ||
           t->is_punct('?') || input.peek_punct(punct::PathSep) ||
           (input.peek_lifetime() && input.peek_punct(punct::Plus, input.lifetime_width()));
  }
  if (!t->is_ident()) return false;
  return peek_path_segment(input) || t->is_ident("_") || t->is_ident("fn") ||
         t->is_ident("unsafe") || t->is_ident("extern") || t->is_ident("for") ||
         t->is_ident("impl") || t->is_ident("dyn");
}

Result<NodePtr> parse_return_type_no_bounds(ParseStream& input) {
  if (!input.peek_punct(punct::RArrow)) return NodePtr{};
  NodePtr output = make_node(NodeKind::ReturnType);
  input.eat_punct(*output, punct::RArrow);
  LK_CHECK(parse_into(input, *output, parse_type_no_bounds));
  return output;
}

//   Vec<T>   &'a mut [u8; 4]   dyn Fn() + Send   impl Iterator<Item = u8>   fn(u8) -> u8
Result<NodePtr> parse_type(ParseStream& input) { return parse_type_impl(input, true); }

//   &T   dyn Tr   impl Tr   — no `+` after the type.
Result<NodePtr> parse_type_no_bounds(ParseStream& input) { return parse_type_impl(input, false); }

//   -> T
Result<NodePtr> parse_return_type(ParseStream& input) {
  if (!input.peek_punct(punct::RArrow)) return NodePtr{};
  NodePtr output = make_node(NodeKind::ReturnType);
  input.eat_punct(*output, punct::RArrow);
  LK_CHECK(parse_into(input, *output, parse_type));
  return output;
}

}  // namespace lk
