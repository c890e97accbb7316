// The `#[pinned_drop]` rewrite: an unsafe trait method that calls the user's body as an ordinary
// inner function, and the fallback implementation emitted beside an error.
#include "pinned_drop/expand.h"

#include "pinned_drop/validate.h"
#include "syntax/parse_as.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax/views.h"
#include "utils/crate_path.h"
#include "utils/fragments.h"
#include "utils/generics.h"
#include "utils/replace_receiver.h"

namespace lk {
namespace {

Node& child_node(Node& parent, NodeKind kind, const char* missing) {
  Node* node = parent.find(kind);
  if (!node) internal_error(missing);
  return *node;
}

size_t index_of(const Node& parent, const Node* child) {
  for (size_t i = 0; i < parent.children.size(); ++i) {
    if (parent.children[i].node() == child) return i;
  }
  internal_error("a node is not among its parent's children");
}

Node& fn_body_block(Node& fn) {
  Node* body = fn_body(fn);
  if (!body) internal_error("internal error: entered unreachable code");
  return *body;
}

// Where statements begin in a block: after its inner attributes.
size_t first_statement(const Node& block) {
  size_t i = 0;
  while (i < block.children.size() && block.node_at(i) &&
         block.node_at(i)->kind == NodeKind::Attribute) {
    ++i;
  }
  return i;
}

void insert_child(Node& parent, size_t index, NodePtr node) {
  parent.children.insert(parent.children.begin() + static_cast<ptrdiff_t>(index),
                         Child(std::move(node)));
}

void remove_child_of_kind(Node& parent, NodeKind kind) {
  for (size_t i = 0; i < parent.children.size(); ++i) {
    if (parent.node_at(i) && parent.node_at(i)->kind == kind) {
      parent.children.erase(parent.children.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }
}

const TokenTree& self_token_of(const Node& receiver) {
  const TokenTree* self = receiver.find_keyword(kw::SelfValue);
  if (!self) internal_error("drop() should have a receiver");
  return *self;
}

Node& receiver_of(Node& signature) {
  Node& params = child_node(signature, NodeKind::FnArgs, "drop() should have a receiver");
  Node* receiver = params.node_at(0);
  if (!receiver || receiver->kind != NodeKind::Receiver) {
    internal_error("drop() should have a receiver");
  }
  return *receiver;
}

// `mut self: T` → `mut __self: T`, the receiver's attributes kept: the inner function's parameter.
NodePtr receiver_to_parameter(Node& receiver) {
  NodePtr param = make_node(NodeKind::FnArg);
  NodePtr pat = make_node(NodeKind::PatIdent);
  const TokenTree self = self_token_of(receiver);
  NodePtr type;
  bool after_colon = false;
  for (Child& c : receiver.children) {
    if (c.node() && c.node()->kind == NodeKind::Attribute) {
      param->add(c.take_node());
    } else if (c.is_token() && c.token().is_ident("mut")) {
      pat->add(c.token());
    } else if (c.is_token() && c.token().is_punct(':')) {
      after_colon = true;
    } else if (after_colon && c.node()) {
      type = c.take_node();
    }
  }
  if (!type) internal_error("drop() should have a receiver");
  NodePtr name = make_node(NodeKind::Name);
  name->add(TokenTree::ident("__self", self.span()));
  pat->add(std::move(name));
  param->add(std::move(pat));
  param->add(TokenTree::punct(':', Spacing::Alone, Span::call_site()));
  param->add(std::move(type));
  return param;
}

// The block's generic parameters, with the method's own lifetimes after the block's: a receiver
// written `self: Pin<&'a mut Self>` needs `'a` declared on the method (the trait's method takes any
// lifetime), and the inner function's parameter names it too. The method's type and const
// parameters, which the trait's method cannot have, are not carried over.
NodePtr inner_generics(const Node* block_generics, const Node* method_generics) {
  Vec<Node*> method_lifetimes;
  for (Node* param : generic_params(method_generics)) {
    if (param->kind == NodeKind::LifetimeParam) method_lifetimes.push_back(param);
  }
  if (method_lifetimes.empty()) return block_generics ? clone(*block_generics) : nullptr;
  Vec<Node*> ordered;
  const Vec<Node*> block_params = generic_params(block_generics);
  for (Node* param : block_params) {
    if (param->kind == NodeKind::LifetimeParam) ordered.push_back(param);
  }
  ordered.insert(ordered.end(), method_lifetimes.begin(), method_lifetimes.end());
  for (Node* param : block_params) {
    if (param->kind != NodeKind::LifetimeParam) ordered.push_back(param);
  }
  Vec<TokenVec> params;
  params.reserve(ordered.size());
  for (const Node* param : ordered) params.push_back(to_tokens(*param));
  return parse_generated(Syntax::Generics, quote(Span::call_site(), "< «params,*» >",
                                                 {{"params", std::move(params)}}));
}

// The inner function: the method under the name `__drop_inner`, with the block's generics and
// where clause, `__self` for its receiver, and `Self`/`self` replaced in its signature and body.
// The method keeps its body's inner attributes, and its statements move to the inner function:
// a copy would hold the whole body twice at once.
NodePtr make_inner_fn(Node& method, const ImplView& parts, const Node& self_ty) {
  Node& method_body = fn_body_block(method);
  const size_t statements_at = first_statement(method_body);
  Vec<Child> statements;
  statements.reserve(method_body.children.size() - statements_at);
  for (size_t i = statements_at; i < method_body.children.size(); ++i) {
    statements.push_back(std::move(method_body.children[i]));
  }
  method_body.children.erase(method_body.children.begin() + static_cast<ptrdiff_t>(statements_at),
                             method_body.children.end());

  NodePtr inner = clone(method);
  Node& body = fn_body_block(*inner);
  insert_child(body, first_statement(body),
               parse_generated(Syntax::Stmt, quote(Span::call_site(), "fn __drop_inner() {}")));
  body.children.reserve(body.children.size() + statements.size());
  for (Child& statement : statements) body.children.push_back(std::move(statement));

  Node& signature = child_node(*inner, NodeKind::Signature, "a function without a signature");
  Node& name = child_node(signature, NodeKind::Name, "a signature without a name");
  name.children.clear();
  name.add(TokenTree::ident("__drop_inner", Span::call_site()));
  NodePtr generics = inner_generics(parts.generics, signature.find(NodeKind::Generics));
  remove_child_of_kind(signature, NodeKind::Generics);
  remove_child_of_kind(signature, NodeKind::WhereClause);
  if (generics) insert_child(signature, index_of(signature, &name) + 1, std::move(generics));
  if (parts.where_clause) signature.add(clone(*parts.where_clause));

  Node& receiver = receiver_of(signature);
  replace(receiver, receiver_to_parameter(receiver));

  ReplaceReceiver rewrite(self_ty);
  rewrite.visit(signature);
  rewrite.visit(body);
  // The body now lies in groups of our own, inside which rustc rereads fragments' tokens.
  parenthesize_fragments(signature);
  parenthesize_fragments(body);
  return inner;
}

}  // namespace

void append_attribute(ImplView& block, Str text) {
  insert_child(*block.block, block.attribute_count++,
               parse_generated(Syntax::Attribute, quote(Span::call_site(), text)));
}

void expand_impl(ImplView& parts, const std::optional<TokenVec>& krate) {
  append_attribute(parts, "#[doc(hidden)]");
  if (!parts.trait_path) internal_error("unexpected inherent impl");
  const Node* self_ty = parts.self_ty ? self_type_path(*parts.self_ty) : nullptr;
  if (!self_ty || !parts.items) internal_error("internal error: entered unreachable code");

  // Every token of the companion's path points at the user's `PinnedDrop`, but for a path the user
  // gave, whose spans say where it resolves (a `$crate` names the crate of its macro).
  const Span trait_span = first_span(*parts.trait_path);
  replace(*parts.trait_path,
          parse_generated(Syntax::TypePath, quote(trait_span, "«krate»::__private::PinnedDrop",
                                                  {{"krate", runtime_path(krate, trait_span)}})));

  Node* method = nullptr;
  for (Child& c : parts.items->children) {
    if (c.node() && c.node()->kind != NodeKind::Attribute) method = associated_item(c.node());
  }
  if (!method || method->kind != NodeKind::ItemFn) {
    internal_error("internal error: entered unreachable code");
  }

  NodePtr inner = make_inner_fn(*method, parts, *self_ty);
  // The inner function takes the pin by value to hand it on, and Clippy would have it `const`
  // whenever the body allows, which the trait method it stands for cannot be.
  size_t at = 0;
  for (const char* lint :
       {"#[allow(clippy::needless_pass_by_value)]", "#[allow(clippy::missing_const_for_fn)]"}) {
    insert_child(*inner, at++, parse_generated(Syntax::Attribute, quote(Span::call_site(), lint)));
  }

  Node& signature = child_node(*method, NodeKind::Signature, "a function without a signature");
  size_t unsafe_at = 0;
  while (signature.token_at(unsafe_at) && (signature.token_at(unsafe_at)->is_ident("const") ||
                                           signature.token_at(unsafe_at)->is_ident("async"))) {
    ++unsafe_at;
  }
  signature.children.insert(signature.children.begin() + static_cast<ptrdiff_t>(unsafe_at),
                            Child(TokenTree::ident("unsafe", Span::call_site())));
  Node& receiver = receiver_of(signature);
  for (size_t i = 0; i < receiver.children.size();) {
    const Child& c = receiver.children[i];
    if (c.is_token() && c.token().is_ident("mut")) {
      receiver.children.erase(receiver.children.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }

  Node& body = fn_body_block(*method);
  NodePtr item_stmt = make_node(NodeKind::StmtItem);
  item_stmt->add(std::move(inner));
  body.add(std::move(item_stmt));
  body.add(parse_generated(Syntax::Stmt, quote(Span::call_site(), "__drop_inner(«self»);",
                                               {{"self", self_token_of(receiver)}})));
}

TokenVec fallback_impl(const ImplView& parts, const std::optional<TokenVec>& krate) {
  if (!parts.self_ty) internal_error("an impl block without a self type");
  const TokenVec generics = impl_generics(parts.generics);
  const TokenVec self_ty = to_tokens(*parts.self_ty);
  const TokenVec where = where_tokens(parts.where_clause);
  return quote(Span::call_site(),
               "impl «generics» «krate»::__private::PinnedDrop for «self_ty» «where» {"
               "  unsafe fn drop(self: «krate»::__private::Pin<&mut Self>) {}"
               "}",
               {{"generics", generics},
                {"krate", runtime_path(krate, Span::call_site())},
                {"self_ty", self_ty},
                {"where", where}});
}

}  // namespace lk
