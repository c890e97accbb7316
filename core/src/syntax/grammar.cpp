// Lookahead and readers shared by the grammar areas.
#include "syntax/grammar.h"

#include "syntax/parser.h"

namespace lk {

// Small steps that the grammar readers are built from: reading a node into its parent, walking
// comma-separated lists, and deciding by lookahead what stands at the cursor. The peek functions
// take the stream as const and count token trees ahead, while the readers consume what they
// accept. A failed step returns its error at once, and children added before it stay in the
// parent.
Status parse_into(ParseStream& input, Node& into, Result<NodePtr> (*parse)(ParseStream&)) {
  return add_parsed(into, parse(input));
}

Status add_parsed(Node& into, Result<NodePtr>&& node) {
  if (!node) return std::move(node).tried_error();
  into.add(std::move(node).tried_value());
  return ok();
}

namespace {

// After an element: a comma, read into the list (true: another element may follow), the list's
// end (false), or what a missing comma is.
Result<bool> comma_after_element(ParseStream& input, Node& into, const ListEnd& end) {
  if (input.eat_punct(into, punct::Comma)) return true;
  // The end is tested before `expected`, so an empty `expected` matters only when some other token
  // follows: the list then stops without an error and that token stays at the cursor.
  if (end.reached(input) || end.expected.empty()) return false;
  return input.error_expected(end.expected);
}

}  // namespace

Status parse_comma_list(ParseStream& input, Node& into, const ListEnd& end,
                        FunctionRef<Result<NodePtr>(ParseStream&)> element) {
  // Testing the end before each element admits both an empty list and a trailing comma: in `a, b,`
  // the comma after `b` asks for another element, and this test then stops the loop.
  while (!end.reached(input)) {
    LK_CHECK(add_parsed(into, element(input)));
    LK_TRY(const bool more, comma_after_element(input, into, end));
    if (!more) break;
  }
  return ok();
}

Status parse_comma_list(ParseStream& input, Node& into, const ListEnd& end,
                        FunctionRef<Result<ListItem>(ParseStream&, Node&)> element) {
  while (!end.reached(input)) {
    LK_TRY(const ListItem item, element(input, into));
    // Leaves before the comma step, so a comma after a last element is not consumed.
    if (item == ListItem::Last) break;
    LK_TRY(const bool more, comma_after_element(input, into, end));
    if (!more) break;
  }
  return ok();
}

NodePtr name_node(TokenTree ident) {
  NodePtr name = make_node(NodeKind::Name);
  name->add(std::move(ident));
  return name;
}

Result<NodePtr> parse_name(ParseStream& input) {
  LK_TRY(TokenTree ident, input.parse_ident());
  return name_node(std::move(ident));
}

bool peek_path_keyword(const ParseStream& input, size_t n) {
  return input.peek_keyword(kw::SelfValue, n) || input.peek_keyword(kw::Super, n) ||
         input.peek_keyword(kw::Crate, n) || input.peek_keyword(kw::SelfType, n) ||
         input.peek_keyword(kw::DollarCrate, n);
}

bool peek_path_segment(const ParseStream& input, size_t n) {
  return input.peek_ident(n) || peek_path_keyword(input, n);
}

bool peek_path_start(const ParseStream& input) {
  // `::` takes two token trees, one for each colon, so the segment after it is at 2.
  return peek_path_segment(input, 0) ||
         (input.peek_punct(punct::PathSep) && peek_path_segment(input, 2));
}

void skip_outer_attribute_tokens(ParseStream& input) {
  while (input.peek_punct(punct::Pound) && input.peek_group(Delimiter::Bracket, 1)) input.skip(2);
}

bool peek_macro(const ParseStream& input) {
  // For `a::m!(x)`, n goes from 0 to 1 past `a`, to 3 past `::` and to 4 past `m`; `!` is then at
  // 4 and the group at 5.
  size_t n = input.peek_punct(punct::PathSep) ? 2 : 0;
  while (true) {
    if (!peek_path_segment(input, n)) return false;
    ++n;
    if (!input.peek_punct(punct::PathSep, n)) break;
    n += 2;
  }
  // Null when the tokens end after the `!`, hence the test before `is_group`.
  const TokenTree* body = input.peek(n + 1);
  return input.peek_punct(punct::Bang, n) && body && body->is_group() &&
         body->delimiter() != Delimiter::None;
}

Result<NodePtr> parse_invisible_group(ParseStream& input, NodeKind kind, Str what,
                                      FunctionRef<Result<NodePtr>(ParseStream&)> parse) {
  const TokenTree& group = *input.peek();
  Result<NodePtr> node =
      parse_delimited(input, kind, [&parse](ParseStream& inner, Node& into) -> Status {
        return add_parsed(into, parse(inner));
      });
  if (!node && !node.error().is(ErrorKind::TooDeep)) {
    return Error::at(group.span(), "expected " + Text(what));
  }
  return node;
}

Result<NodePtr> parse_macro_as(ParseStream& input, NodeKind kind) {
  NodePtr node = make_node(kind);
  LK_CHECK(parse_into(input, *node, parse_macro));
  return node;
}

}  // namespace lk
