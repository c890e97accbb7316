// Attributes, visibilities and macro invocations: the small pieces that items, fields, statements
// and expressions share.
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lk {
namespace {

bool peek_outer_attribute(const ParseStream& input) {
  return input.peek_punct(punct::Pound) && input.peek_group(Delimiter::Bracket, 1);
}

bool peek_inner_attribute(const ParseStream& input) {
  const TokenTree* bang = input.peek(1);
  return input.peek_punct(punct::Pound) && bang && bang->is_punct('!') &&
         input.peek_group(Delimiter::Bracket, 2);
}

// `path` is exactly the one identifier `word`.
bool is_one_word_path(const Node& path, Str word) {
  const Node* segment = path.children.size() == 1 ? path.node_at(0) : nullptr;
  if (!segment || segment->children.size() != 1) return false;
  const TokenTree* ident = segment->token_at(0);
  return ident && ident->is_ident(word);
}

bool peek_delimited_group(const ParseStream& input) {
  const TokenTree* t = input.peek();
  return t && t->is_group() && t->delimiter() != Delimiter::None;
}

//   ::serde::rename   unsafe   r#pin   — any identifier may be a segment, keywords included, and
// no segment takes generic arguments.
Result<NodePtr> parse_meta_path(ParseStream& input) {
  NodePtr path = make_node(NodeKind::Path);
  input.eat_punct(*path, punct::PathSep);
  while (true) {
    LK_TRY(TokenTree ident, input.parse_any_ident());
    NodePtr segment = make_node(NodeKind::PathSegment);
    segment->add(std::move(ident));
    path->add(std::move(segment));
    if (!input.peek_punct(punct::PathSep)) return path;
    input.eat_punct(*path, punct::PathSep);
  }
}

//   Path            serde(rename = "x")            doc = "text"
// An attribute's content after the path: arguments kept raw, or `=` and an expression.
Status parse_meta_rest(ParseStream& input, Node& into) {
  if (input.at_end()) return ok();
  if (peek_delimited_group(input)) {
    NodePtr tokens = make_node(NodeKind::AttributeTokens);
    input.add_next(*tokens);
    into.add(std::move(tokens));
    return ok();
  }
  if (input.peek_punct(punct::Eq)) {
    input.eat_punct(into, punct::Eq);
    return parse_into(input, into, parse_expr);
  }
  return input.error("unexpected token");
}

//   serde(rename = "x")   — the whole content of an attribute's brackets.
Status parse_attribute_content(ParseStream& input, Node& body) {
  // `#[$m]` with `$m:meta`: the content arrives as one invisible group.
  if (input.peek_group(Delimiter::None) && input.remaining() == 1) {
    return parse_into(input, body, parse_meta);
  }
  LK_CHECK(parse_into(input, body, parse_meta_path));
  return parse_meta_rest(input, body);
}

//   crate   self   super   in a::b   — the content of a visibility's parentheses, when it is a
// restriction at all (`pub (A, B)` in a tuple struct is `pub` and a tuple type).
bool is_restriction(const TokenTree& parens) {
  const TokenVec& content = parens.stream();
  if (content.empty() || !content[0].is_ident()) return false;
  const TokenTree& first = content[0];
  if (first.is_ident("in")) return true;
  return content.size() == 1 &&
         (first.is_ident("crate") || first.is_ident("self") || first.is_ident("super"));
}

// `$vis` arrives as an invisible group, empty for the inherited visibility. Anything else in an
// invisible group (a `$t:ty` in a tuple field, a whole `$i:item`) is not a visibility and stays
// for the caller.
// Only an empty group or one that begins with `pub` is read: trying every group would read a
// nest of `$i:item` or `$t:ty` groups to the bottom at each of its levels.
Result<NodePtr> parse_invisible_visibility(ParseStream& input) {
  ParseStream ahead = input.fork();
  const TokenTree& group = *ahead.peek();
  const TokenVec& content = group.stream();
  if (!content.empty() && !content[0].is_ident("pub")) return NodePtr();
  ParseStream inner = ahead.enter_group();
  Result<NodePtr> visibility = parse_visibility(inner);
  if (!visibility || !inner.at_end()) return NodePtr();
  NodePtr wrapped = make_node(NodeKind::Invisible, group);
  wrapped->add(std::move(visibility).value());
  input.advance_to(ahead);
  return wrapped;
}

}  // namespace

Result<NodePtr> parse_meta(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  if (input.peek_group(Delimiter::None)) {
    NodePtr group = make_node(NodeKind::Invisible, *input.peek());
    ParseStream inner = input.enter_group();
    LK_TRY(NodePtr meta, parse_meta(inner));
    LK_CHECK(inner.expect_end());
    group->add(std::move(meta));
    return group;
  }
  NodePtr meta = make_node(NodeKind::Meta);
  LK_CHECK(parse_into(input, *meta, parse_meta_path));
  if (peek_delimited_group(input) || input.peek_punct(punct::Eq)) {
    LK_CHECK(parse_meta_rest(input, *meta));
  }
  return meta;
}

Result<NodePtr> parse_meta_list(const TokenTree& group) {
  int depth = 0;
  ParseStream input(group.stream(), group.span_close(), &depth);
  NodePtr list = make_node(NodeKind::Meta);
  LK_CHECK(parse_comma_list(input, *list, kToGroupEnd, parse_meta));
  return list;
}

Result<Vec<NodePtr>> parse_outer_attributes(ParseStream& input) {
  Vec<NodePtr> attributes;
  while (peek_outer_attribute(input)) {
    LK_TRY(NodePtr attribute, parse_attribute(input));
    attributes.push_back(std::move(attribute));
  }
  return attributes;
}

Result<Vec<NodePtr>> parse_inner_attributes(ParseStream& input) {
  Vec<NodePtr> attributes;
  while (peek_inner_attribute(input)) {
    LK_TRY(NodePtr attribute, parse_attribute(input));
    attributes.push_back(std::move(attribute));
  }
  return attributes;
}

Status add_outer_attributes(ParseStream& input, Node& into) {
  LK_TRY(Vec<NodePtr> attributes, parse_outer_attributes(input));
  for (NodePtr& attribute : attributes) into.add(std::move(attribute));
  return ok();
}

Status add_inner_attributes(ParseStream& input, Node& into) {
  LK_TRY(Vec<NodePtr> attributes, parse_inner_attributes(input));
  for (NodePtr& attribute : attributes) into.add(std::move(attribute));
  return ok();
}

//   #[derive(Debug)]   #![allow(x)]   #[doc = "text"]   #[unsafe(no_mangle)]
Result<NodePtr> parse_attribute(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  NodePtr attribute = make_node(NodeKind::Attribute);
  LK_CHECK(input.expect_punct(*attribute, punct::Pound));
  if (const TokenTree* bang = input.peek(); bang && bang->is_punct('!')) {
    input.add_next(*attribute);
  }
  if (!input.peek_group(Delimiter::Bracket)) return input.error_expected("`[`");
  LK_CHECK(add_parsed(*attribute,
                      parse_delimited(input, NodeKind::AttributeBody, parse_attribute_content)));
  return attribute;
}

//   pub   pub(crate)   pub(self)   pub(super)   pub(in a::b)   (nothing: an empty Visibility)
Result<NodePtr> parse_visibility(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  if (input.peek_group(Delimiter::None)) {
    LK_TRY(NodePtr invisible, parse_invisible_visibility(input));
    if (invisible) return invisible;
  }
  NodePtr visibility = make_node(NodeKind::Visibility);
  if (!input.eat_keyword(*visibility, kw::Pub)) return visibility;
  if (input.peek_group(Delimiter::Parenthesis) && is_restriction(*input.peek())) {
    LK_TRY(NodePtr restriction,
           parse_delimited(input, NodeKind::VisRestriction,
                           [](ParseStream& inner, Node& node) -> Status {
                             if (inner.eat_keyword(node, kw::In)) {
                               return add_parsed(node, parse_path(inner, PathStyle::Mod));
                             }
                             inner.add_next(node);  // `crate`, `self` or `super`, checked above
                             return ok();
                           }));
    visibility->add(std::move(restriction));
  }
  return visibility;
}

//   m!(…)   a::m![…]   m!{…}   macro_rules! name { … }
Result<NodePtr> parse_macro(ParseStream& input) {
  DepthGuard guard(input);
  if (!guard) return guard.error();
  NodePtr macro = make_node(NodeKind::Macro);
  LK_TRY(NodePtr path, parse_path(input, PathStyle::Mod));
  const bool defines_macro = is_one_word_path(*path, "macro_rules");
  macro->add(std::move(path));
  LK_CHECK(input.expect_punct(*macro, punct::Bang));
  if (defines_macro && input.peek_ident()) input.add_next(*macro);
  LK_CHECK(parse_into(input, *macro, parse_macro_tokens));
  return macro;
}

//   (…)   […]   {…}
Result<NodePtr> parse_macro_tokens(ParseStream& input) {
  if (!peek_delimited_group(input)) return input.error_expected("`(`, `[` or `{`");
  NodePtr tokens = make_node(NodeKind::MacroTokens);
  input.add_next(*tokens);
  return tokens;
}

}  // namespace lk
