// The syntax tree: a node has a kind and an ordered list of children, each a token or a node, and
// keeps every token it was read from, so printing a node gives back exactly its tokens and spans.
// A node that is one delimited group of the source (a block, an argument list…) also keeps that
// group, whose delimiters and spans it prints around its children.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/keywords.h"
#include "syntax/str.h"
#include "syntax/token.h"
#include "syntax/vec.h"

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

// At namespace scope, not in the function: a local array is built on every call at the level the
// core is compiled at.
inline constexpr NodeCategory kNodeCategories[] = {
#define LK_NODE(name, snake, category, shape) NodeCategory::category,
#include "syntax/node_kinds.def"
#undef LK_NODE
};

constexpr NodeCategory category(NodeKind kind) {
  return kNodeCategories[static_cast<size_t>(kind)];
}

// is_type(kind), is_expr(kind), is_pat(kind), is_item(kind)…
#define LK_CATEGORY(name, snake) \
  constexpr bool is_##snake(NodeKind kind) { return category(kind) == NodeCategory::name; }
#include "syntax/node_categories.def"
#undef LK_CATEGORY

// "ExprPath" for NodeKind::ExprPath.
Str kind_name(NodeKind kind);

struct Node;

// The owner of a node: the part of std::unique_ptr the tree uses. Not std::unique_ptr itself, as
// <memory> about doubles the standard headers each translation unit of the core parses (0.24 of
// 0.48 s at -Og), and every unit includes this header.
class NodePtr {
 public:
  constexpr NodePtr() noexcept = default;
  constexpr NodePtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  explicit NodePtr(Node* node) noexcept : node_(node) {}
  NodePtr(NodePtr&& other) noexcept : node_(other.release()) {}
  NodePtr& operator=(NodePtr&& other) noexcept {
    reset(other.release());
    return *this;
  }
  NodePtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }
  NodePtr(const NodePtr&) = delete;
  NodePtr& operator=(const NodePtr&) = delete;
  ~NodePtr() { destroy(node_); }

  Node* get() const noexcept { return node_; }
  Node& operator*() const noexcept { return *node_; }
  Node* operator->() const noexcept { return node_; }
  explicit operator bool() const noexcept { return node_ != nullptr; }
  Node* release() noexcept {
    Node* node = node_;
    node_ = nullptr;
    return node;
  }
  // Takes `node` before freeing the old one, as std::unique_ptr does.
  void reset(Node* node = nullptr) noexcept {
    Node* old = node_;
    node_ = node;
    destroy(old);
  }

  friend bool operator==(const NodePtr& p, std::nullptr_t) noexcept { return !p; }
  friend bool operator==(std::nullptr_t, const NodePtr& p) noexcept { return !p; }
  friend bool operator!=(const NodePtr& p, std::nullptr_t) noexcept { return bool(p); }
  friend bool operator!=(std::nullptr_t, const NodePtr& p) noexcept { return bool(p); }

 private:
  friend class Child;

  // Out of line in node.cpp, so that each owner's destructor is a call, as unique_ptr's is at
  // -Og: inlined, the null check alone added 5 % to the grammar's object code.
  static void destroy(Node* node) noexcept;

  Node* node_ = nullptr;
};

template <>
inline constexpr bool kRelocatable<NodePtr> = true;

// An empty punctuation token, for a child or node that has no token of the sort asked for.
const TokenTree& no_token();

// One child: a node or a token (never a group: groups are nodes). A child is no larger than a
// token, because a tree holds about 2.3 children for every token it was read from: a node child is
// the token's slot marked as holding the node's pointer instead of a payload.
class Child {
 public:
  // By reference, as Node::add: at -Og each parameter by value is one more move and destructor
  // call for every child of every tree.
  explicit Child(const TokenTree& token) : slot_(token) {}
  explicit Child(TokenTree&& token) : slot_(std::move(token)) {}
  // A null node makes an empty token child.
  inline explicit Child(NodePtr&& node);
  // A child moved from is an empty token child.
  Child(Child&& other) noexcept = default;
  Child& operator=(Child&& other) noexcept {
    if (this != &other) {
      free_node();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ~Child() { free_node(); }

  bool is_node() const { return slot_.kind_ == kNodeMark; }
  bool is_token() const { return !is_node(); }
  // The node, or nullptr for a token child.
  Node* node() const { return is_node() ? reinterpret_cast<Node*>(slot_.payload_) : nullptr; }
  // The token, or an empty punctuation token for a node child.
  const TokenTree& token() const { return is_node() ? no_token() : slot_; }
  // The token to change in place, or nullptr for a node child.
  TokenTree* token_mut() { return is_node() ? nullptr : &slot_; }

  // The node, leaving an empty token child; nullptr for a token child.
  inline NodePtr take_node();
  // Both free what the child held, after taking the new content: a node set may come from below
  // the old one.
  inline void set_node(NodePtr node);
  // Frees what the child held, leaving an empty token child.
  void clear() {
    if (is_node()) {
      free_node();
    } else {
      slot_ = TokenTree();
    }
  }
  void set_token(TokenTree token) {
    Child old(std::move(*this));
    slot_ = std::move(token);
  }

 private:
  static constexpr TokenKind kNodeMark = static_cast<TokenKind>(0xFF);

  void hold(Node* node) {
    if (!node) return;
    slot_.kind_ = kNodeMark;
    slot_.payload_ = reinterpret_cast<detail::TokenPayload*>(node);
  }
  inline void free_node();

  TokenTree slot_;
};

template <>
inline constexpr bool kRelocatable<Child> = true;

// A node's children: beyond growth, the grammar's appends and the passes' edits in the middle.
#define LK_VEC_CHILD_MEMBERS(prefix, T)                                       \
  LK_VEC_MOVE_MEMBERS(prefix, T)                                              \
  prefix Child& Vec<Child>::emplace_back<NodePtr>(NodePtr &&);                \
  prefix Child& Vec<Child>::emplace_back<TokenTree>(TokenTree &&);            \
  prefix Child& Vec<Child>::emplace_back<const TokenTree&>(const TokenTree&); \
  prefix Child* Vec<Child>::insert(const Child*, Child);                      \
  prefix Child* Vec<Child>::erase(const Child*, const Child*);                \
  prefix void Vec<Child>::rotate_last_to(size_t, size_t);

// Compiled once, in vec_instances.cpp.
LK_VEC_DECLARE_INSTANCES(LK_VEC_CHILD_MEMBERS, Child)
LK_VEC_DECLARE_INSTANCES(LK_VEC_MOVE_MEMBERS, NodePtr)
LK_VEC_DECLARE_INSTANCES(LK_VEC_MOVE_MEMBERS, Node*)

// Members are laid out largest first: a tree holds about four nodes for every three tokens, and
// 40 bytes is a size the allocator serves without rounding up. The group, which one node in a
// handful has, lives in a block of its own.
struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  Node(NodeKind k, const TokenTree& g) : group_(copy_group(g)), kind(k) {}
  Node(Node&& other) noexcept
      : children(std::move(other.children)), group_(other.group_), kind(other.kind) {
    other.group_ = nullptr;
  }
  Node& operator=(Node&& other) noexcept;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();

  Vec<Child> children;

 private:
  TokenTree* group_ = nullptr;  // owned

 public:
  NodeKind kind;

  bool delimited() const { return group_ != nullptr; }
  // The source group this node is, when delimited(): delimiter, spans, and the original content,
  // so that an unchanged group goes back to the compiler as the very same tree. An empty
  // punctuation token otherwise.
  const TokenTree& group() const;
  // Makes this node the group `g` (or an invisible group when `g` is a None-delimited group).
  void set_group(const TokenTree& g) {
    if (group_) {
      *group_ = g;
    } else {
      group_ = copy_group(g);
    }
  }

  void add(const TokenTree& token) {
    make_room();
    children.emplace_back(token);
  }
  void add(TokenTree&& token) {
    make_room();
    children.emplace_back(std::move(token));
  }
  // By reference: a node parameter by value would be a temporary at each of the grammar's
  // hundreds of `add(std::move(node))`, each with its own destructor call and unwinding path.
  void add(NodePtr&& node) {
    if (!node) return;
    make_room();
    children.emplace_back(std::move(node));
  }

  // Child nodes and tokens by position; nullptr when absent or of the other sort.
  Node* node_at(size_t i) const { return i < children.size() ? children[i].node() : nullptr; }
  const TokenTree* token_at(size_t i) const {
    return i < children.size() && children[i].is_token() ? &children[i].token() : nullptr;
  }
  // The first child node of `k`, or nullptr.
  Node* find(NodeKind k) const;
  // All child nodes of `k`, in order.
  Vec<Node*> find_all(NodeKind k) const;
  // The first child token that is the identifier `word` (not raw), or nullptr.
  const TokenTree* find_keyword(Keyword word) const;
  // The first child token that is punctuation `ch`, or nullptr.
  const TokenTree* find_punct(char ch) const;

 private:
  // Room for one more child: at first as many as the kind's shape has at the least, then growing
  // by one up to four and by half beyond. Most nodes hold one to five children, which doubling
  // would round up to 1, 2, 4, 4, 8.
  void make_room() {
    if (children.size() == children.capacity()) grow_children();
  }
  // Out of line (node.cpp): only the test for room is worth a copy at every `add`.
  void grow_children();
  // A block of its own for the group, from the call's arena as the node's is.
  static TokenTree* copy_group(const TokenTree& g);
  static void free_group(TokenTree* group) noexcept;
};

static_assert(sizeof(Child) == sizeof(TokenTree), "a child is a token's slot");
static_assert(sizeof(Node) <= 40 || sizeof(void*) != 8,
              "a node fits the allocator's 40-byte blocks");

inline const TokenTree& Node::group() const { return group_ ? *group_ : no_token(); }

inline Child::Child(NodePtr&& node) { hold(node.release()); }

inline NodePtr Child::take_node() {
  NodePtr taken(node());
  if (taken) slot_.clear_fields();
  return taken;
}

inline void Child::set_node(NodePtr node) {
  Child old(std::move(*this));
  hold(node.release());
}

inline void Child::free_node() {
  if (!is_node()) return;
  NodePtr::destroy(node());
  slot_.clear_fields();
}

// A node of `kind`, from the call's arena where there is one (syntax/arena.h); with `group`, the
// node that is that delimited group. Out of line, so that no unit of the grammar instantiates
// one per argument list.
NodePtr make_node(NodeKind kind);
NodePtr make_node(NodeKind kind, const TokenTree& group);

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

// Where the call's arena takes its blocks back whole, leaves the tree to it instead of its being
// freed node by node (`node` is then null); elsewhere `node` keeps it, for its destructor to free.
void let_go(NodePtr&& node);

// The tokens of `node`, exactly as read (or as a pass changed them).
TokenVec to_tokens(const Node& node);
void print(const Node& node, TokenVec& out);
// The same tokens from a tree no longer needed: each node is freed once printed, so the output
// grows as the tree shrinks instead of on top of it.
TokenVec into_tokens(NodePtr node);
// The tokens of each node of a list, in order (an attribute list, say).
TokenVec to_tokens(const Vec<NodePtr>& nodes);

// Spans of the first and last token of a node's printed form (call site for an empty node).
Span first_span(const Node& node);
Span last_span(const Node& node);

}  // namespace lk
