// The syntax tree: a node has a kind and an ordered list of children, each a token or a node, and
// keeps every token it was read from, so printing a node gives back exactly its tokens and spans.
// A node that is one delimited group of the source (a block, an argument list…) also keeps that
// group, whose delimiters and spans it prints around its children.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "syntax/keywords.h"
#include "syntax/token.h"

namespace lk {

enum class NodeKind : uint16_t {
#define LK_NODE(name, snake, category, shape) name,
#include "syntax/node_kinds.def"
#undef LK_NODE
};

inline constexpr size_t kNodeKindCount = 0
#define LK_NODE(name, snake, category, shape) +1
#include "syntax/node_kinds.def"
#undef LK_NODE
    ;

// What a kind stands for in the grammar (node_categories.def): any type kind may stand where a
// type is expected, and so on. Part: a piece of such a form (a field, an argument list…).
enum class NodeCategory : uint8_t {
  Part,
#define LK_CATEGORY(name, snake) name,
#include "syntax/node_categories.def"
#undef LK_CATEGORY
};

constexpr NodeCategory category(NodeKind kind) {
  constexpr NodeCategory kCategories[] = {
#define LK_NODE(name, snake, category, shape) NodeCategory::category,
#include "syntax/node_kinds.def"
#undef LK_NODE
  };
  return kCategories[static_cast<size_t>(kind)];
}

// is_type(kind), is_expr(kind), is_pat(kind), is_item(kind)…
#define LK_CATEGORY(name, snake) \
  constexpr bool is_##snake(NodeKind kind) { return category(kind) == NodeCategory::name; }
#include "syntax/node_categories.def"
#undef LK_CATEGORY

// "ExprPath" for NodeKind::ExprPath.
std::string_view kind_name(NodeKind kind);

struct Node;
using NodePtr = std::unique_ptr<Node>;

// One child: a node when `node` is set, else the token (never a group: groups are nodes).
struct Child {
  NodePtr node;
  TokenTree token;

  bool is_node() const { return node != nullptr; }
  bool is_token() const { return node == nullptr; }
};

// Members are laid out largest first: a tree holds about four nodes for every three tokens, and
// 56 bytes is a size the allocator serves without rounding up.
struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  Node(NodeKind k, const TokenTree& group) : group(group), kind(k), delimited_(true) {}

  // The source group this node is, when delimited(): delimiter, spans, and the original content,
  // so that an unchanged group goes back to the compiler as the very same tree.
  TokenTree group;
  std::vector<Child> children;
  NodeKind kind;

  bool delimited() const { return delimited_; }
  // Makes this node the group `g` (or an invisible group when `g` is a None-delimited group).
  void set_group(const TokenTree& g) {
    group = g;
    delimited_ = true;
  }

  void add(TokenTree token) {
    make_room();
    children.push_back(Child{nullptr, std::move(token)});
  }
  void add(NodePtr node) {
    if (!node) return;
    make_room();
    children.push_back(Child{std::move(node), {}});
  }

  // Child nodes and tokens by position; nullptr when absent or of the other sort.
  Node* node_at(size_t i) const { return i < children.size() ? children[i].node.get() : nullptr; }
  const TokenTree* token_at(size_t i) const {
    return i < children.size() && children[i].is_token() ? &children[i].token : nullptr;
  }
  // The first child node of `k`, or nullptr.
  Node* find(NodeKind k) const;
  // All child nodes of `k`, in order.
  std::vector<Node*> find_all(NodeKind k) const;
  // The first child token that is the identifier `word` (not raw), or nullptr.
  const TokenTree* find_keyword(Keyword word) const;
  // The first child token that is punctuation `ch`, or nullptr.
  const TokenTree* find_punct(char ch) const;

 private:
  // Room for one more child, growing by one up to four and by half beyond: most nodes hold one
  // to five children, which doubling would round up to 1, 2, 4, 4, 8.
  void make_room() {
    const size_t size = children.size();
    if (size == children.capacity()) children.reserve(size < 4 ? size + 1 : size + size / 2);
  }

  bool delimited_ = false;
};

template <class... Args>
NodePtr make_node(Args&&... args) {
  return std::make_unique<Node>(std::forward<Args>(args)...);
}

// A deep copy.
NodePtr clone(const Node& node);

// Trims the children of every node of the tree to what they hold: reading grows them one child at
// a time, and a tree that lives on (the item a macro rewrites) need not keep the room it grew.
void shrink_to_fit(Node& node);

// Puts `replacement` (its kind, group and children) in the place of `node`; the kinds may differ.
// `node` stays the same object, so its parent's child needs no change: this is how a visitor hook
// replaces the node it was given. `replacement` may come from below `node`
// (`replace(paren, take(*paren.node_at(0)))` unwraps a parenthesised expression).
void replace(Node& node, NodePtr replacement);
// Moves the kind, group and children of `node` into a new node, leaving `node` an empty node of
// its kind, for wrapping: `NodePtr inner = take(node); wrapper->add(std::move(inner));
// replace(node, std::move(wrapper));`.
NodePtr take(Node& node);

// The tokens of `node`, exactly as read (or as a pass changed them).
TokenVec to_tokens(const Node& node);
void print(const Node& node, TokenVec& out);
// The same tokens from a tree no longer needed: each node is freed once printed, so the output
// grows as the tree shrinks instead of on top of it.
TokenVec into_tokens(NodePtr node);
// The tokens of each node of a list, in order (an attribute list, say).
TokenVec to_tokens(const std::vector<NodePtr>& nodes);

// Spans of the first and last token of a node's printed form (call site for an empty node).
Span first_span(const Node& node);
Span last_span(const Node& node);

}  // namespace lk
