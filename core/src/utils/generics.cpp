// Printed forms of generic parameter lists, where-clause editing, and the projection lifetime.
#include "utils/generics.h"

#include <utility>

#include "syntax/parse_as.h"
#include "syntax/text.h"
#include "syntax/vec.h"
#include "syntax/views.h"

namespace lk {
namespace {

TokenTree call_site_punct(char ch) {
  return TokenTree::punct(ch, Spacing::Alone, Span::call_site());
}

// The identifier of a declared lifetime, through the invisible group of a `$l:lifetime`.
const TokenTree* lifetime_ident(const Node& lifetime) {
  for (const Child& c : lifetime.children) {
    if (c.node()) {
      if (const TokenTree* ident = lifetime_ident(*c.node())) return ident;
    } else if (c.token().is_ident()) {
      return &c.token();
    }
  }
  return nullptr;
}

// Every lifetime declared in `node`: parameters and `for<…>` binders at any depth. A declared
// lifetime's own bounds declare nothing, so the walk does not enter a parameter.
void collect_lifetimes(const Node& node, Vec<Text>& out) {
  for (const Child& c : node.children) {
    if (!c.node()) continue;
    if (c.node()->kind != NodeKind::LifetimeParam) {
      collect_lifetimes(*c.node(), out);
      continue;
    }
    const Node* lifetime = declared_lifetime(*c.node());
    if (const TokenTree* ident = lifetime ? lifetime_ident(*lifetime) : nullptr) {
      out.push_back(Text("'") + ident->text());
    }
  }
}

}  // namespace

TokenVec impl_generics(const Node* generics) {
  if (generic_params(generics).empty()) return {};
  NodePtr copy = clone(*generics);
  for (Node* param : generic_params(copy.get())) {
    if (param->kind == NodeKind::LifetimeParam) continue;
    auto& children = param->children;
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i].is_token() && children[i].token().is_punct('=')) {
        children.erase(children.begin() + static_cast<ptrdiff_t>(i), children.end());
        break;
      }
    }
  }
  return to_tokens(*copy);
}

TokenVec type_generics(const Node* generics) {
  const Vec<Node*> params = generic_params(generics);
  if (params.empty()) return {};
  TokenVec out;
  // The brackets keep their spans; what follows `<` is no longer what the user wrote after it.
  out.push_back(*generics->token_at(0));
  out.back().set_spacing(Spacing::Alone);
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0) out.push_back(call_site_punct(','));
    const Node* name = params[i]->kind == NodeKind::LifetimeParam ? declared_lifetime(*params[i])
                                                                  : param_name(*params[i]);
    if (!name) internal_error("generic parameter without a name");
    print(*name, out);
  }
  out.push_back(*generics->token_at(generics->children.size() - 1));
  return out;
}

TokenVec where_tokens(const Node* where_clause) {
  if (where_predicates(where_clause).empty()) return {};
  return to_tokens(*where_clause);
}

SplitGenerics split_for_impl(const Node* generics, const Node* where_clause) {
  return {impl_generics(generics), type_generics(generics), where_tokens(where_clause)};
}

NodePtr make_where_clause() {
  NodePtr clause = make_node(NodeKind::WhereClause);
  clause->add(TokenTree::ident("where", Span::call_site()));
  return clause;
}

// Whether a predicate added to the clause needs a `,` before it: after `where` or the user's
// trailing `,` it needs none.
bool ends_with_predicate(const Node& where_clause) {
  return where_clause.children.back().is_node();
}

void push_predicate(NodePtr& where_clause, NodePtr predicate) {
  if (!where_clause) where_clause = make_where_clause();
  if (ends_with_predicate(*where_clause)) where_clause->add(call_site_punct(','));
  where_clause->add(std::move(predicate));
}

TokenVec where_tokens_with(const Node& where_clause, TokenVec&& predicate) {
  TokenVec out = to_tokens(where_clause);
  if (ends_with_predicate(where_clause)) out.push_back(call_site_punct(','));
  extend(out, std::move(predicate));
  return out;
}

void insert_lifetime(NodePtr& generics, const Node& lifetime) {
  if (!generics) {
    generics = make_node(NodeKind::Generics);
    generics->add(call_site_punct('<'));
    generics->add(call_site_punct('>'));
  }
  const bool others = !generic_params(generics.get()).empty();
  NodePtr param = make_node(NodeKind::LifetimeParam);
  param->add(clone(lifetime));
  auto at = generics->children.begin() + 1;
  if (others) at = generics->children.insert(at, Child(call_site_punct(',')));
  generics->children.insert(at, Child(std::move(param)));
}

Text determine_lifetime_name(Text name, const Node* generics, const Node* where_clause,
                             const Node* body) {
  if (name.empty() || name[0] != '\'')
    internal_error("assertion failed: lifetime_name.starts_with('\\'')");
  Vec<Text> declared;
  if (generics) collect_lifetimes(*generics, declared);
  if (where_clause) collect_lifetimes(*where_clause, declared);
  // A `for<'pin>` in a field's type would shadow the generated parameter in every copy (E0496);
  // only the very name clashes there, so other names in the body leave today's choice alone.
  Vec<Text> bound_in_body;
  if (body) collect_lifetimes(*body, bound_in_body);
  auto taken = [&] {
    for (const Text& text : declared) {
      if (starts_with(text, name)) return true;
    }
    for (const Text& text : bound_in_body) {
      if (text == name) return true;
    }
    return false;
  };
  while (taken()) name += '_';
  return name;
}

NodePtr insert_lifetime_and_bound(NodePtr& generics, const Node& lifetime, const Node* type_params,
                                  const TokenTree& type_name) {
  insert_lifetime(generics, lifetime);
  // Built as the node it reads as: reading the whole predicate back would parse the lifetime
  // bound and a where clause around it for every item, for the same node.
  TokenVec type_tokens{type_name};
  if (type_params) print(*type_params, type_tokens);
  NodePtr predicate = make_node(NodeKind::PredicateType);
  predicate->add(parse_generated(Syntax::Type, type_tokens));
  predicate->add(call_site_punct(':'));
  NodePtr bounds = make_node(NodeKind::Bounds);
  bounds->add(clone(lifetime));
  predicate->add(std::move(bounds));
  return predicate;
}

}  // namespace lk
