// Readings by name over the grammar routines. A predicate, a generic parameter and a function
// parameter only exist inside their lists, so they are read in a list of one and taken out.
#include "syntax/parse_as.h"

#include <utility>

#include "syntax/parser.h"

namespace lk {
namespace {

// Takes `before` by value, so the result is built in the caller's temporary, and puts the piece
// between fixed tokens that give the grammar the context it needs. The fixed tokens carry
// call-site spans.
TokenVec wrapped(TokenVec before, const TokenVec& tokens, const TokenVec& after) {
  before.insert(before.end(), tokens.begin(), tokens.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

// The only child node of `list`, when `list` holds exactly one and nothing after it.
Result<NodePtr> single_element(NodePtr list, size_t first, size_t last_extra) {
  // `first` is the index the element must have and `last_extra` the number of children allowed
  // after it. For `<T>` the children are `<`, `T`, `>`, so the caller passes 1 and 1 and the size
  // must be 3; a trailing comma would make it 4 and is refused.
  size_t nodes = 0;
  size_t at = 0;
  for (size_t i = 0; i < list->children.size(); ++i) {
    if (list->children[i].is_node()) {
      ++nodes;
      at = i;
    }
  }
  // The count is tested as well as the position, because `at` stays 0 when there is no node and
  // would match a `first` of 0.
  if (nodes != 1 || at != first || list->children.size() != first + 1 + last_extra) {
    return Error::at(Span::call_site(), "expected exactly one element");
  }
  // The element is moved out before `list` is freed on return, so it outlives the wrapper it was
  // read in.
  return list->children[at].take_node();
}

Result<NodePtr> parse_one_predicate(const TokenVec& tokens) {
  const Span cs = Span::call_site();
  LK_TRY(NodePtr clause,
         parse_all(wrapped({TokenTree::ident("where", cs)}, tokens, {}), parse_where_clause));
  // A null clause is a successful result, so it is caught here, before single_element dereferences
  // it.
  if (!clause) return Error::at(cs, "expected where predicate");
  return single_element(std::move(clause), 1, 0);
}

Result<NodePtr> parse_one_generic_param(const TokenVec& tokens) {
  const Span cs = Span::call_site();
  LK_TRY(NodePtr generics, parse_all(wrapped({TokenTree::punct('<', Spacing::Alone, cs)}, tokens,
                                             {TokenTree::punct('>', Spacing::Alone, cs)}),
                                     parse_generics));
  if (!generics) return Error::at(cs, "expected generic parameter");
  return single_element(std::move(generics), 1, 1);
}

Result<NodePtr> parse_one_fn_arg(const TokenVec& tokens) {
  const Span cs = Span::call_site();
  // Builds `fn f(<tokens>) {}`, the smallest item whose parameter list can hold the piece.
  const TokenVec item{TokenTree::ident("fn", cs), TokenTree::ident("f", cs),
                      TokenTree::group(Delimiter::Parenthesis, tokens, cs),
                      TokenTree::group(Delimiter::Brace, {}, cs)};
  LK_TRY(NodePtr fn, parse_all(item, parse_item));
  Node* signature = fn->find(NodeKind::Signature);
  Node* args = signature ? signature->find(NodeKind::FnArgs) : nullptr;
  if (!args) return Error::at(cs, "expected function parameter");
  // The parsed list belongs to the signature inside `fn`, while single_element needs a list it
  // owns, so the children move to a fresh one. The parentheses are the node's group and not
  // children, hence 0 and 0 below.
  NodePtr list = make_node(NodeKind::FnArgs);
  list->children = std::move(args->children);
  return single_element(std::move(list), 0, 0);
}

}  // namespace

Result<NodePtr> parse_as(Syntax what, const TokenVec& tokens) {
  switch (what) {
    case Syntax::Type:
      return parse_all(tokens, parse_type);
    case Syntax::Expr:
      return parse_all(tokens, parse_expr);
    case Syntax::Pat:
      return parse_all(tokens, parse_pat);
    case Syntax::Predicate:
      return parse_one_predicate(tokens);
    case Syntax::GenericParam:
      return parse_one_generic_param(tokens);
    case Syntax::Generics: {
      LK_TRY(NodePtr generics, parse_all(tokens, parse_generics));
      // Without this test a null node would reach the caller as a success.
      if (!generics) return Error::at(Span::call_site(), "expected `<`");
      return generics;
    }
    case Syntax::WhereClause: {
      LK_TRY(NodePtr clause, parse_all(tokens, parse_where_clause));
      if (!clause) return Error::at(Span::call_site(), "expected `where`");
      return clause;
    }
    case Syntax::FnArg:
      return parse_one_fn_arg(tokens);
    case Syntax::Item:
      return parse_all(tokens, parse_item);
    case Syntax::Visibility:
      // Empty input is valid here and gives a Visibility node without children.
      return parse_all(tokens, parse_visibility);
    case Syntax::Lifetime:
      return parse_all(tokens, parse_lifetime);
    case Syntax::Block:
      return parse_all(tokens, parse_block);
    case Syntax::Stmt:
      if (tokens.empty()) return Error::at(Span::call_site(), "expected statement");
      return parse_all(tokens, parse_stmt);
    case Syntax::Attribute:
      // A lambda: in a unit shared with the front end, the name is an overload set.
      return parse_all(tokens, [](ParseStream& input) { return parse_attribute(input); });
    case Syntax::TypePath:
      return parse_all(tokens,
                       [](ParseStream& input) { return parse_path(input, PathStyle::Type); });
  }
  // Each enumerator returns above, so only a value outside the enum gets here.
  internal_error("parse_as: unknown syntax");
}

NodePtr parse_generated(Syntax what, const TokenVec& tokens) {
  Result<NodePtr> node = parse_as(what, tokens);
  if (!node) internal_error("generated code does not read back: " + node.error().text());
  return std::move(node).value();
}

}  // namespace lk
