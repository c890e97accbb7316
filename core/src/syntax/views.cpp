// Typed views over the node shapes of node_kinds.def.
#include "syntax/views.h"

#include <initializer_list>

#include "syntax/error.h"

namespace lk {
namespace {

// Reads the parts of a syntax node by scanning its children for a node kind, a keyword or a
// punctuation mark. Most views keep just a node pointer and search again on each call, while the
// ImplView constructor walks the children once and stores what it finds. A part that may be absent
// comes back as nullptr or an empty Vec; a missing required one ends in internal_error. What is
// handed out points into the tree rather than copying it. Macro fragments add wrapper nodes, which
// through_fragments peels off for the path and meta readers.
Vec<const Node*> attribute_children(const Node& node) {
  Vec<const Node*> out;
  for (const Child& c : node.children) {
    if (c.node() && c.node()->kind == NodeKind::Attribute) out.push_back(c.node());
  }
  return out;
}

// The children are the outer loop, so the first matching child wins whatever the order of `kinds`;
// children that hold no node are skipped.
Node* first_node_of(const Node& node, std::initializer_list<NodeKind> kinds) {
  for (const Child& c : node.children) {
    if (!c.node()) continue;
    for (NodeKind k : kinds) {
      if (c.node()->kind == k) return c.node();
    }
  }
  return nullptr;
}

const TokenTree& name_token(const Node& node) {
  const Node* name = node.find(NodeKind::Name);
  if (!name || !name->token_at(0)) internal_error(Text(kind_name(node.kind)) + " without a name");
  return *name->token_at(0);
}

// A visibility can also stand as an Invisible group, so either kind is accepted.
Node* visibility_of(const Node& node) {
  return first_node_of(node, {NodeKind::Visibility, NodeKind::Invisible});
}

}  // namespace

Vec<const Node*> FieldView::attributes() const { return attribute_children(*node); }
Node* FieldView::visibility() const { return visibility_of(*node); }

const TokenTree* FieldView::name() const {
  const Node* name = node->find(NodeKind::Name);
  return name ? name->token_at(0) : nullptr;
}

// Without a Name child the answer is nullptr, and the search for `:` is not made.
const TokenTree* FieldView::colon() const {
  return node->find(NodeKind::Name) ? node->find_punct(':') : nullptr;
}

Node* FieldView::type() const {
  // The type is the last node: attributes, visibility and name come before it.
  for (size_t i = node->children.size(); i-- > 0;) {
    // The index is tested before it is decremented, so the unsigned count stops cleanly after
    // child 0, and a node without children goes straight to the error.
    if (Node* type = node->children[i].node()) return type;
  }
  internal_error("field without a type");
}

Vec<const Node*> VariantView::attributes() const { return attribute_children(*node); }
const TokenTree& VariantView::name() const { return name_token(*node); }
Node* VariantView::fields() const {
  return first_node_of(*node, {NodeKind::FieldsNamed, NodeKind::FieldsUnnamed});
}

// In `B(u8) = 3` the fields node comes before `=` and is passed over; the token then sets the
// flag, and the next node, the `3`, is returned.
Node* VariantView::discriminant() const {
  bool after_eq = false;
  for (const Child& c : node->children) {
    if (after_eq && c.node()) return c.node();
    if (c.is_token() && c.token().is_punct('=')) after_eq = true;
  }
  return nullptr;
}

ImplView::ImplView(Node& block) : block(&block) {
  // Looked up before the walk because the trait path precedes `for`: on reaching the first
  // type-like node, the loop could not otherwise tell a trait from a self type.
  const bool has_trait = block.find_keyword(kw::For) != nullptr;
  bool seen_impl = false;
  bool after_for = false;
  for (const Child& c : block.children) {
    if (c.is_token()) {
      const TokenTree& t = c.token();
      // Counts only ahead of `impl`, as part of the block's own header.
      if (t.is_ident("unsafe") && !seen_impl) {
        is_unsafe = true;
        unsafe_span = t.span();
      }
      if (t.is_ident("impl")) seen_impl = true;
      if (t.is_ident("for")) after_for = true;
      continue;
    }
    Node* node = c.node();
    switch (node->kind) {
      case NodeKind::Attribute:
        // Only attributes ahead of `impl` are counted; later ones are passed over.
        if (!seen_impl) ++attribute_count;
        break;
      // Needs its own case: in the default one a visibility would be stored as the trait path or
      // self type. The same holds for any further child kind that is neither.
      case NodeKind::Visibility:
        break;
      case NodeKind::Generics:
        generics = node;
        break;
      case NodeKind::WhereClause:
        where_clause = node;
        break;
      case NodeKind::ImplItems:
        items = node;
        break;
      default:
        // The trait path, then the self type; without `for`, the self type alone.
        if (has_trait && !after_for) {
          trait_path = node;
        } else {
          self_ty = node;
        }
        break;
    }
  }
}

Vec<const Node*> DataView::attributes() const { return attribute_children(*node); }
Node* DataView::visibility() const { return visibility_of(*node); }

const TokenTree& DataView::keyword() const {
  for (const Keyword word : {kw::Struct, kw::Enum, kw::Union}) {
    if (const TokenTree* t = node->find_keyword(word)) return *t;
  }
  internal_error(Text(kind_name(node->kind)) + " is not a struct, enum or union");
}

const TokenTree& DataView::name() const { return name_token(*node); }
Node* DataView::generics() const { return node->find(NodeKind::Generics); }
Node* DataView::where_clause() const { return node->find(NodeKind::WhereClause); }
Node* DataView::fields() const {
  return first_node_of(*node, {NodeKind::FieldsNamed, NodeKind::FieldsUnnamed});
}
Node* DataView::variants() const { return node->find(NodeKind::Variants); }

Vec<FieldView> fields_of(const Node& fields) {
  Vec<FieldView> out;
  for (Node* field : fields.find_all(NodeKind::Field)) out.push_back(FieldView{field});
  return out;
}

Vec<VariantView> variants_of(const Node& variants) {
  Vec<VariantView> out;
  for (Node* variant : variants.find_all(NodeKind::Variant)) out.push_back(VariantView{variant});
  return out;
}

// Null is accepted and gives an empty list, so the result of DataView::generics() can be passed in
// unchecked.
Vec<Node*> generic_params(const Node* generics) {
  Vec<Node*> out;
  if (!generics) return out;
  for (const Child& c : generics->children) {
    if (!c.node()) continue;
    const NodeKind k = c.node()->kind;
    if (k == NodeKind::LifetimeParam || k == NodeKind::TypeParam || k == NodeKind::ConstParam) {
      out.push_back(c.node());
    }
  }
  return out;
}

// Takes each child node as a predicate, whatever its kind, and leaves out the tokens; a null
// clause gives an empty list.
Vec<Node*> where_predicates(const Node* where_clause) {
  Vec<Node*> out;
  if (!where_clause) return out;
  for (const Child& c : where_clause->children) {
    if (c.node()) out.push_back(c.node());
  }
  return out;
}

Node* declared_lifetime(const Node& lifetime_param) {
  return first_node_of(lifetime_param, {NodeKind::Lifetime, NodeKind::Invisible});
}

Node* param_name(const Node& param) { return param.find(NodeKind::Name); }

// Peels nested groups one level per turn, so a Path inside a TypeGroup inside an Invisible is
// reached in two steps. The result is nullptr for a null input or when a group has no node as its
// first child.
const Node* through_fragments(const Node* node) {
  while (node && (node->kind == NodeKind::Invisible || node->kind == NodeKind::TypeGroup ||
                  node->kind == NodeKind::ExprGroup || node->kind == NodeKind::PatGroup)) {
    node = node->node_at(0);
  }
  return node;
}

Node* through_fragments(Node* node) {
  // The cast only restores what the caller had: the walk began from a non-const node.
  return const_cast<Node*>(through_fragments(static_cast<const Node*>(node)));
}

bool is_ident_path(const Node& path, Str name) {
  const Node* plain = through_fragments(&path);
  // One child rules out longer paths such as `a::pin`, and the same test on the segment rules out
  // arguments, as in `pin<T>`. The final is_name also accepts the raw spelling `r#pin`.
  if (!plain || plain->kind != NodeKind::Path || plain->children.size() != 1) return false;
  const Node* segment = plain->node_at(0);
  return segment && segment->kind == NodeKind::PathSegment && segment->children.size() == 1 &&
         segment->token_at(0) && segment->token_at(0)->is_name(name);
}

const Node& MetaView::content() const {
  const Node* meta = through_fragments(node);
  if (!meta) internal_error("an empty fragment group where a meta item stands");
  return *meta;
}

const Node& MetaView::path() const {
  // The path is the first child; in a fragment group it may be one of its own (`$p:path`).
  const Node* path = content().node_at(0);
  if (!path) internal_error("a meta item without a path");
  return *path;
}

const TokenTree* MetaView::arguments() const {
  const Node* tokens = content().find(NodeKind::AttributeTokens);
  return tokens ? tokens->token_at(0) : nullptr;
}

const TokenTree* MetaView::eq() const { return content().find_punct('='); }

MetaView AttributeView::meta() const {
  const Node* body = node->find(NodeKind::AttributeBody);
  if (!body) internal_error("an attribute without a body");
  // `#[$m]`: the body holds the fragment's group, which holds a Meta.
  const Node* first = body->node_at(0);
  // Any other body is itself the meta item: content() finds no group to peel and returns it
  // unchanged.
  return MetaView{first && first->kind == NodeKind::Invisible ? first : body};
}

}  // namespace lk
