// `Self` and `self` replacement over the syntax tree and inside macro tokens.
#include "utils/replace_receiver.h"

#include "syntax/error.h"
#include "syntax/views.h"
#include "utils/respan.h"

namespace lk {
namespace {

// The path a path slot holds, through the invisible groups of `$p:path` fragments.
Node* path_in_slot(Node* slot) {
  Node* path = through_fragments(slot);
  return path && path->kind == NodeKind::Path ? path : nullptr;
}

// The index of the path child of a TypePath, ExprPath, PatPath, PatStruct, PatTupleStruct or
// ExprStruct (after its attributes and qualified self), or -1.
ptrdiff_t path_child_index(const Node& node) {
  for (size_t i = 0; i < node.children.size(); ++i) {
    // A token child or a QSelf holds no Path and is passed over, so `<A as Tr>::B` gives the index
    // of the path behind the qualified self.
    if (path_in_slot(node.node_at(i))) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

size_t segment_count(const Node& path) { return path.find_all(NodeKind::PathSegment).size(); }

bool has_no_arguments(const Node& args) {
  // Arguments are nodes, while brackets, commas and the `::` of a turbofish are tokens, so both
  // `<>` and `::<>` count as empty.
  for (const Child& c : args.children) {
    if (c.is_node()) return false;
  }
  return true;
}

// `Self` or `Self<>` as the first segment, no leading `::`.
bool starts_with_plain_self(const Node& path) {
  // With a leading `::` the first child is a token, not a segment, and the path is refused here.
  const Node* segment = path.node_at(0);
  if (!segment || segment->kind != NodeKind::PathSegment) return false;
  const TokenTree* ident = segment->token_at(0);
  if (!ident || !ident->is_ident("Self")) return false;
  if (segment->children.size() == 1) return true;
  const Node* args = segment->node_at(1);
  return segment->children.size() == 2 && args && args->kind == NodeKind::GenericArgs &&
         has_no_arguments(*args);
}

// Makes the path child at `index` a plain Path when it starts with `Self`: a rewrite reshapes it,
// and a qualified self cannot stand in front of an invisible group. Returns that path or nullptr.
Node* self_path_at(Node& node, size_t index) {
  Node* path = path_in_slot(node.node_at(index));
  if (!path || !starts_with_plain_self(*path)) return nullptr;
  Child* owner = &node.children[index];
  while (owner->node()->kind == NodeKind::Invisible) owner = &owner->node()->children[0];
  // The path is taken out of the innermost group before set_node() drops the groups around it.
  // `owner` points into those groups and is dead afterwards, hence the fresh lookup below.
  if (owner != &node.children[index]) node.children[index].set_node(owner->take_node());
  return node.node_at(index);
}

void add_path_separator(Node& into, Span span) {
  // The first colon has to be Joint for the pair to read as one `::`.
  into.add(TokenTree::punct(':', Spacing::Joint, span));
  into.add(TokenTree::punct(':', Spacing::Alone, span));
}

bool is_macro_named(const Node& macro, Str name) {
  const Node* path = macro.find(NodeKind::Path);
  return path && is_ident_path(*path, name);
}

// `self` → `__self` at the same span; true when it changed `ident`.
bool prepend_underscore_to_self(TokenTree& ident) {
  if (!ident.is_ident("self")) return false;
  ident = TokenTree::ident("__self", ident.span());
  return true;
}

}  // namespace

bool contains_fn(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (t.is_ident("fn")) return true;
    if (t.is_group() && contains_fn(t.stream())) return true;
  }
  return false;
}

NodePtr ReplaceReceiver::self_ty(Span span) const { return respan(self_ty_, span); }

// With the self type `Foo<T>`, `Self::new` becomes `<Foo<T>>::new`: the segment `Self` is dropped
// from the path and a QSelf goes in front of it. The path then sits at `path_index + 1`.
void ReplaceReceiver::self_to_qself(Node& node, size_t path_index) const {
  Node* path = self_path_at(node, path_index);
  if (!path) return;
  // A lone `Self` has no `::` to follow a `<T>` prefix, so it is written as the self type's own
  // path.
  if (segment_count(*path) == 1) {
    self_to_expr_path(node, path_index);
    return;
  }
  // The span is copied out first, because the segment that carries it is erased below.
  const Span span = path->node_at(0)->token_at(0)->span();
  NodePtr qself = make_node(NodeKind::QSelf);
  qself->add(TokenTree::punct('<', Spacing::Alone, span));
  qself->add(self_ty(span));
  qself->add(TokenTree::punct('>', Spacing::Alone, span));
  // The `::` that followed `Self` now leads the path.
  path->children.erase(path->children.begin());
  node.children.insert(node.children.begin() + static_cast<ptrdiff_t>(path_index),
                       Child(std::move(qself)));
}

// Splices the self type's path in place of `Self`, in the form expressions and patterns take: with
// `Foo<T>`, `Self` becomes `Foo::<T>` and `Self::V` becomes `Foo::<T>::V`. The self type must be a
// path, possibly inside TypeGroups; anything else, such as a tuple, is an internal error once a
// path starting with `Self` is found.
void ReplaceReceiver::self_to_expr_path(Node& node, size_t path_index) const {
  Node* old_path = self_path_at(node, path_index);
  if (!old_path) return;
  const Span span = old_path->node_at(0)->token_at(0)->span();
  NodePtr ty = self_ty(span);
  Node* type_path = ty.get();
  while (type_path && type_path->kind == NodeKind::TypeGroup) type_path = type_path->node_at(0);
  if (!type_path || type_path->kind != NodeKind::TypePath) {
    internal_error("the self type is not a type path");
  }
  // A self type with a qualified self (`<A as Tr>::B`) keeps it: the expression and pattern forms
  // take one as well.
  NodePtr qself;
  if (Node* q = type_path->find(NodeKind::QSelf)) qself = clone(*q);
  // A qualified self takes child 0 and moves the path to child 1.
  const Node* ty_path = path_in_slot(type_path->node_at(qself ? 1 : 0));
  if (!ty_path) internal_error("the self type is not a type path");
  NodePtr path = clone(*ty_path);
  for (Child& c : path->children) {
    if (!c.node() || c.node()->kind != NodeKind::PathSegment) continue;
    Node* args = c.node()->find(NodeKind::GenericArgs);
    // In an expression the `<` of `Foo<T>` would read as a comparison, so a `::` is put before it.
    // Arguments that already begin with `:` are a turbofish and stay as they are.
    if (!args || has_no_arguments(*args) || args->token_at(0)->is_punct(':')) continue;
    Node turbofish(NodeKind::GenericArgs);
    add_path_separator(turbofish, Span::call_site());
    for (Child& rest : args->children) turbofish.children.push_back(std::move(rest));
    args->children = std::move(turbofish.children);
  }
  // The children of `Self::V` are `Self`, `:`, `:` and `V`, so the copy starts at index 3.
  if (segment_count(*old_path) > 1) {
    add_path_separator(*path, Span::call_site());
    // Past `Self` and the `::` after it.
    for (size_t i = 3; i < old_path->children.size(); ++i) {
      path->children.push_back(std::move(old_path->children[i]));
    }
  }
  // This frees `old_path`, whose remaining children were moved out above. It must come before the
  // QSelf is inserted, which shifts the path away from `path_index`.
  node.children[path_index].set_node(std::move(path));
  if (qself) {
    node.children.insert(node.children.begin() + static_cast<ptrdiff_t>(path_index),
                         Child(std::move(qself)));
  }
}

// Builds the result in `out` and assigns it only when something changed, so untouched tokens stay
// exactly as they were. The return value carries a change in a nested group up to the caller.
bool ReplaceReceiver::visit_token_stream(TokenVec& tokens) const {
  TokenVec out;
  out.reserve(tokens.size());
  bool changed = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (t.is_group()) {
      TokenVec inner = t.stream();
      if (visit_token_stream(inner)) changed = true;
      out.push_back(TokenTree::regroup(t, std::move(inner)));
      continue;
    }
    if (!t.is_ident()) {
      out.push_back(t);
      continue;
    }
    TokenTree ident = t;
    if (prepend_underscore_to_self(ident)) changed = true;
    if (!ident.is_ident("Self")) {
      out.push_back(std::move(ident));
      continue;
    }
    changed = true;
    const TokenVec ty = to_tokens(*self_ty(t.span()));
    // A Joint colon may open a `::`. `Self::new` becomes `<Foo<T>>::new`: the first colon is taken
    // here and pushed after the type, and the second goes through the next turn as an ordinary
    // token.
    const bool joint_colon = i + 1 < tokens.size() && tokens[i + 1].is_punct(':') &&
                             tokens[i + 1].spacing() == Spacing::Joint;
    if (!joint_colon) {
      extend(out, ty);
      continue;
    }
    const TokenTree colon = tokens[++i];
    if (i + 1 < tokens.size() && tokens[i + 1].is_punct(':')) {
      out.push_back(TokenTree::punct('<', Spacing::Alone, t.span()));
      extend(out, ty);
      out.push_back(TokenTree::punct('>', Spacing::Alone, t.span()));
    } else {
      extend(out, ty);
    }
    out.push_back(colon);
  }
  if (changed) tokens = std::move(out);
  return changed;
}

void ReplaceReceiver::visit_qualified(Node& node) {
  const ptrdiff_t index = path_child_index(node);
  // In `<Self as Tr>::A` the `Self` lies inside the qualified self, so the path is left alone and
  // the walk reaches that `Self` as a type.
  if (index >= 0 && !node.find(NodeKind::QSelf)) self_to_qself(node, static_cast<size_t>(index));
  walk(node);
}

void ReplaceReceiver::visit_type_path(Node& node) {
  const ptrdiff_t index = path_child_index(node);
  if (index >= 0 && !node.find(NodeKind::QSelf)) {
    const Node& path = *path_in_slot(node.node_at(static_cast<size_t>(index)));
    // A bare `Self` in type position can become any type, not just a path, so the whole node is
    // replaced. `Self::Item` goes on to visit_qualified.
    if (is_ident_path(path, "Self")) {
      const Span span = path.node_at(0)->token_at(0)->span();
      // `path` dies with the old content of `node`, which may no longer be a TypePath, so nothing
      // may follow but the return.
      replace(node, self_ty(span));
      return;
    }
  }
  visit_qualified(node);
}

void ReplaceReceiver::visit_expr_path(Node& node) { visit_qualified(node); }
void ReplaceReceiver::visit_pat_path(Node& node) { visit_qualified(node); }

void ReplaceReceiver::visit_expr_struct(Node& node) {
  const ptrdiff_t index = path_child_index(node);
  // Struct and tuple-struct forms get the spliced path, not a `<T>::` prefix: `Self::V { .. }`
  // becomes `Foo::<T>::V { .. }`.
  if (index >= 0) self_to_expr_path(node, static_cast<size_t>(index));
  walk(node);
}
void ReplaceReceiver::visit_pat_struct(Node& node) { visit_expr_struct(node); }
void ReplaceReceiver::visit_pat_tuple_struct(Node& node) { visit_expr_struct(node); }

void ReplaceReceiver::visit_path(Node& node) {
  // `self::g` names a module item: only a lone `self` is the receiver.
  if (segment_count(node) == 1) {
    for (Child& c : node.children) {
      if (c.node() && c.node()->kind == NodeKind::PathSegment && c.node()->children[0].is_token()) {
        prepend_underscore_to_self(*c.node()->children[0].token_mut());
      }
    }
  }
  // Only what hangs below the segments is visited, which is how the `Self` in `Vec::<Self>` is
  // reached.
  for (Child& c : node.children) {
    if (!c.node() || c.node()->kind != NodeKind::PathSegment) continue;
    for (Child& arg : c.node()->children) {
      if (arg.node()) visit(*arg.node());
    }
  }
}

void ReplaceReceiver::visit_macro(Node& node) {
  Node* body = node.find(NodeKind::MacroTokens);
  if (!body || body->children.empty() || !body->children[0].is_token()) return;
  TokenTree& group = *body->children[0].token_mut();
  // Tokens that mention `fn` at any depth are left whole, since a function written there may have
  // a `self` of its own.
  if (!group.is_group() || contains_fn(group.stream())) return;
  TokenVec tokens = group.stream();
  if (visit_token_stream(tokens)) group = TokenTree::regroup(group, std::move(tokens));
}

// A local `macro_rules!` expands where it is invoked, inside the moved code.
void ReplaceReceiver::visit_nested_item(Node& item) {
  // Other nested items are not entered: `self` and `Self` of the enclosing impl do not reach into
  // them.
  if (item.kind != NodeKind::ItemMacro) return;
  Node* macro = item.find(NodeKind::Macro);
  if (macro && is_macro_named(*macro, "macro_rules")) visit_macro(*macro);
}

}  // namespace lk
