// Node queries, copying and printing.
#include "syntax/node.h"

#include <new>

#include "syntax/error.h"

namespace lk {

Str kind_name(NodeKind kind) {
  static constexpr Str kNames[] = {
#define LK_NODE(name, snake, category, shape) #name,
#include "syntax/node_kinds.def"
#undef LK_NODE
  };
  return kNames[static_cast<size_t>(kind)];
}

void let_go(NodePtr&& node) {
  if (in_call_arena()) node.release();
}

namespace {

// The fewest children a shape of node_kinds.def allows: a sequence adds, a choice takes the least,
// `?` and `*` allow none, and a token or a node is one. The compiler evaluates this for every kind
// in every build, so it is one loop over plain characters with a stack of open parentheses:
// written as a recursive reader over `Str`, its evaluation took 40 % of this file's compile.
constexpr uint8_t least_children(const char* shape) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  constexpr int kMaxDepth = 8;
  // For each open parenthesis (level 0 is the whole shape): the least of its alternatives so
  // far, and the total of the one being read.
  size_t least[kMaxDepth] = {kNone};
  size_t total[kMaxDepth] = {};
  int depth = 0;
  size_t at = 0;
  for (;;) {
    const char c = shape[at];
    size_t item = 1;
    if (c == ' ') {
      ++at;
      continue;
    } else if (c == '(') {
      ++at;
      ++depth;
      least[depth] = kNone;
      total[depth] = 0;
      continue;
    } else if (c == '|' || c == ')' || c == '\0') {
      if (total[depth] < least[depth]) least[depth] = total[depth];
      total[depth] = 0;
      if (c == '|') {
        ++at;
        continue;
      }
      if (c == '\0' || depth == 0) break;
      ++at;
      item = least[depth--];
    } else if (c == '`') {
      ++at;
      while (shape[at] != '`' && shape[at] != '\0') ++at;
      if (shape[at] == '`') ++at;
    } else {
      item = c == '@' ? 0 : 1;
      while (shape[at] != '\0' && shape[at] != ' ' && shape[at] != '?' && shape[at] != '*' &&
             shape[at] != '+' && shape[at] != ')' && shape[at] != '|') {
        ++at;
      }
    }
    if (shape[at] == '?' || shape[at] == '*') {
      item = 0;
      ++at;
    } else if (shape[at] == '+') {
      ++at;
    }
    total[depth] += item;
  }
  return static_cast<uint8_t>(least[0] < 1 ? 1 : least[0]);
}

static_assert(least_children("Attribute* Expr `as` Type") == 3);
static_assert(least_children("`#` `!`? AttributeBody") == 2);
static_assert(least_children("Attribute+ (ExprGroup | Invisible)") == 2);
static_assert(least_children("@paren (Expr `,`)* Expr?") == 1, "none, and at least one");
static_assert(least_children("`|` (Pat `,`)* `||` Expr | `move` `|` Pat `|` Expr") == 3);
static_assert(least_children("Path (AttributeTokens | `=` Expr)?") == 1);
static_assert(least_children("`..` Expr+ `*`") == 3);

constexpr uint8_t kFirstRoom[] = {
#define LK_NODE(name, snake, category, shape) least_children(shape),
#include "syntax/node_kinds.def"
#undef LK_NODE
};

}  // namespace

void Node::grow_children() {
  const size_t size = children.size();
  children.reserve(size == 0  ? kFirstRoom[static_cast<size_t>(kind)]
                   : size < 4 ? size + 1
                              : size + size / 2);
}

const TokenTree& no_token() {
  static const TokenTree& kNone = *new TokenTree();
  return kNone;
}

void NodePtr::destroy(Node* node) noexcept {
  if (node == nullptr) return;
  node->~Node();
  block_free(node, sizeof(Node));
}

namespace {

// A node built in a block of its own; the block goes back if building throws.
template <class... Args>
NodePtr new_node(Args&&... args) {
  void* block = block_alloc(sizeof(Node));
  try {
    return NodePtr(new (block) Node(std::forward<Args>(args)...));
  } catch (...) {
    block_free(block, sizeof(Node));
    throw;
  }
}

}  // namespace

NodePtr make_node(NodeKind kind) { return new_node(kind); }
NodePtr make_node(NodeKind kind, const TokenTree& group) { return new_node(kind, group); }

TokenTree* Node::copy_group(const TokenTree& g) {
  return new (block_alloc(sizeof(TokenTree))) TokenTree(g);
}

void Node::free_group(TokenTree* group) noexcept {
  if (group == nullptr) return;
  group->~TokenTree();
  block_free(group, sizeof(TokenTree));
}

Node::~Node() { free_group(group_); }

Node& Node::operator=(Node&& other) noexcept {
  if (this == &other) return *this;
  // Everything of `other` first: freeing this node's children may free `other`, when it is one of
  // them (the caller's business to avoid, as with any move from a part of oneself).
  TokenTree* group = other.group_;
  other.group_ = nullptr;
  const NodeKind k = other.kind;
  children = std::move(other.children);
  free_group(group_);
  group_ = group;
  kind = k;
  return *this;
}

Node* Node::find(NodeKind k) const {
  for (const Child& c : children) {
    if (c.node() && c.node()->kind == k) return c.node();
  }
  return nullptr;
}

Vec<Node*> Node::find_all(NodeKind k) const {
  Vec<Node*> out;
  for (const Child& c : children) {
    if (c.node() && c.node()->kind == k) out.push_back(c.node());
  }
  return out;
}

const TokenTree* Node::find_keyword(Keyword word) const {
  for (const Child& c : children) {
    if (c.is_token() && c.token().is_ident(word.text())) return &c.token();
  }
  return nullptr;
}

const TokenTree* Node::find_punct(char ch) const {
  for (const Child& c : children) {
    if (c.is_token() && c.token().is_punct(ch)) return &c.token();
  }
  return nullptr;
}

NodePtr clone(const Node& node) {
  NodePtr copy = make_node(node.kind);
  if (node.delimited()) copy->set_group(node.group());
  copy->children.reserve(node.children.size());
  for (const Child& c : node.children) {
    if (c.node()) {
      copy->add(clone(*c.node()));
    } else {
      copy->add(c.token());
    }
  }
  return copy;
}

void shrink_to_fit(Node& node) {
  node.children.shrink_to_fit();
  for (Child& c : node.children) {
    if (c.node()) shrink_to_fit(*c.node());
  }
}

void replace(Node& node, NodePtr replacement) {
  if (!replacement) internal_error("a node replaced by nothing");
  // Out of the tree first: `replacement` may be owned by `node`'s own children, which the
  // assignment frees.
  Node moved = std::move(*replacement);
  replacement.reset();
  node = std::move(moved);
}

NodePtr take(Node& node) {
  NodePtr taken = new_node(std::move(node));
  node = Node(taken->kind);
  return taken;
}

void print(const Node& node, TokenVec& out) {
  if (!node.delimited()) {
    for (const Child& c : node.children) {
      if (c.node()) {
        print(*c.node(), out);
      } else {
        out.push_back(c.token());
      }
    }
    return;
  }
  TokenVec inner;
  inner.reserve(node.children.size());
  for (const Child& c : node.children) {
    if (c.node()) {
      print(*c.node(), inner);
    } else {
      inner.push_back(c.token());
    }
  }
  out.push_back(TokenTree::regroup(node.group(), std::move(inner)));
}

namespace {

void print_freeing(Node& node, TokenVec& out) {
  TokenVec inner;
  TokenVec& to = node.delimited() ? inner : out;
  if (node.delimited()) inner.reserve(node.children.size());
  for (Child& c : node.children) {
    if (c.node()) {
      print_freeing(*c.node(), to);
      c.clear();
    } else {
      to.push_back(std::move(*c.token_mut()));
    }
  }
  Vec<Child>().swap(node.children);
  if (node.delimited()) {
    out.push_back(TokenTree::regroup(node.group(), std::move(inner)));
  }
}

}  // namespace

TokenVec into_tokens(NodePtr node) {
  TokenVec out;
  if (node) print_freeing(*node, out);
  return out;
}

TokenVec to_tokens(const Vec<NodePtr>& nodes) {
  TokenVec out;
  for (const NodePtr& node : nodes) {
    if (node) print(*node, out);
  }
  return out;
}

TokenVec to_tokens(const Node& node) {
  TokenVec out;
  print(node, out);
  return out;
}

namespace {

bool prints_nothing(const Node& node) {
  if (node.delimited()) return false;
  for (const Child& c : node.children) {
    if (c.is_token() || !prints_nothing(*c.node())) return false;
  }
  return true;
}

}  // namespace

Span first_span(const Node& node) {
  if (node.delimited()) return node.group().span();
  for (const Child& c : node.children) {
    if (c.is_token()) return c.token().span();
    if (!prints_nothing(*c.node())) return first_span(*c.node());
  }
  return Span::call_site();
}

Span last_span(const Node& node) {
  if (node.delimited()) return node.group().span();
  for (size_t i = node.children.size(); i-- > 0;) {
    const Child& c = node.children[i];
    if (c.is_token()) return c.token().span();
    if (!prints_nothing(*c.node())) return last_span(*c.node());
  }
  return Span::call_site();
}

}  // namespace lk
