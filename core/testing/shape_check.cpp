// The shapes of node_kinds.def read as small regular expressions over a node's children, matched
// with sets of positions so that no choice is tried twice.
#include "testing/shape_check.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "syntax/vec.h"

namespace lk {
namespace {

// Checks a node tree against shape texts, one for each node kind. The texts are parsed once into
// alternatives made of nested patterns, and later checks share that table. A check goes down from
// the root: the node's delimiter is compared first, then the pattern runs over its children from
// position 0, carrying the set of positions reachable so far. The node fits when the position
// after its last child is in that set. A text that cannot be parsed records a fault, which is
// reported before the tree is looked at.
struct Pattern {
  enum class Op : uint8_t {
    Seq,       // items in order
    Alt,       // one of items
    Opt,       // items[0]?
    Star,      // items[0]*
    Plus,      // items[0]+
    Tokens,    // the identifier or punctuation `text`
    Kind,      // a node of `kind`
    Category,  // a node of `category`
    Ident,
    Literal,
    Group,
    AnyToken,
    AnyNode,
  };
  Op op = Op::Seq;
  // Operands of the first five ops; Opt, Star and Plus hold exactly one and read items[0]
  // unchecked.
  lk::Vec<Pattern> items;
  // Set for Tokens only and then not empty, since the reader refuses an empty pair of backticks;
  // match_tokens relies on that when it reads text[0].
  std::string text;
  NodeKind kind{};
  NodeCategory category{};
};

// One top-level choice of a shape: the delimiter the node is (none when it is no group) and
// what its children are.
struct Alternative {
  // `No` refuses a delimited node, which differs from `Exactly` with Delimiter::None: that one
  // asks for a group whose delimiter is none.
  enum class Delimited : uint8_t { No, Any, Exactly };
  Delimited delimited = Delimited::No;
  Delimiter delimiter = Delimiter::None;
  Pattern children;
};

struct Shape {
  std::string text;
  lk::Vec<Alternative> alternatives;
  std::string fault;  // why the text does not read, or ""
};

// A text's index is the value of its NodeKind. shapes() keeps this order and check_node looks
// shapes up by it.
constexpr std::string_view kShapeTexts[] = {
#define LK_NODE(name, snake, category, shape) shape,
#include "syntax/node_kinds.def"
#undef LK_NODE
};

std::optional<NodeKind> kind_named(std::string_view name) {
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    if (kind_name(static_cast<NodeKind>(k)) == name) return static_cast<NodeKind>(k);
  }
  return std::nullopt;
}

std::optional<NodeCategory> category_named(std::string_view name) {
#define LK_CATEGORY(cname, snake) \
  if (name == #cname) return NodeCategory::cname;
#include "syntax/node_categories.def"
#undef LK_CATEGORY
  return std::nullopt;
}

// Recursive descent over one text, for a single read(). A suffix binds tighter than a sequence and
// a sequence tighter than `|`, so `A B* | C` is either A and any number of B, or C.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view text) : text_(text) {}

  Shape read() {
    Shape shape;
    shape.text = std::string(text_);
    while (true) {
      Alternative alternative;
      skip_spaces();
      if (pos_ < text_.size() && text_[pos_] == '@') {
        ++pos_;
        const std::string_view word = word_at();
        if (word == "group") {
          alternative.delimited = Alternative::Delimited::Any;
        } else {
          alternative.delimited = Alternative::Delimited::Exactly;
          if (word == "paren") {
            alternative.delimiter = Delimiter::Parenthesis;
          } else if (word == "brace") {
            alternative.delimiter = Delimiter::Brace;
          } else if (word == "bracket") {
            alternative.delimiter = Delimiter::Bracket;
          } else if (word == "none") {
            alternative.delimiter = Delimiter::None;
          } else {
            fail("unknown delimiter @" + std::string(word));
          }
        }
      }
      alternative.children = sequence();
      shape.alternatives.push_back(std::move(alternative));
      skip_spaces();
      // Top-level choices are split here and not in choice(), because each may open with its own
      // `@` delimiter.
      if (pos_ < text_.size() && text_[pos_] == '|') {
        ++pos_;
        continue;
      }
      break;
    }
    skip_spaces();
    // sequence() also stops at `)`, so one without a partner is caught here. After an earlier
    // fault the position is already at the end and this stays quiet.
    if (pos_ != text_.size()) fail("unexpected `" + std::string(1, text_[pos_]) + "`");
    shape.fault = fault_;
    return shape;
  }

 private:
  // Keeps the first fault only. Moving to the end makes every reading loop stop, so callers can
  // return what they have without passing an error up.
  void fail(std::string message) {
    if (fault_.empty()) fault_ = std::move(message) + " at offset " + std::to_string(pos_);
    pos_ = text_.size();
  }
  void skip_spaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  std::string_view word_at() {
    const size_t start = pos_;
    // The cast matters: std::isalnum is undefined for a negative char.
    while (pos_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // alt := seq ('|' seq)*
  Pattern choice() {
    Pattern alt{Pattern::Op::Alt, {}, {}, {}, {}};
    alt.items.push_back(sequence());
    skip_spaces();
    while (pos_ < text_.size() && text_[pos_] == '|') {
      ++pos_;
      alt.items.push_back(sequence());
      skip_spaces();
    }
    // A single choice is returned bare, so `(A B)` becomes a plain Seq without an Alt around it.
    return alt.items.size() == 1 ? std::move(alt.items[0]) : std::move(alt);
  }

  // seq := term*, up to `|`, `)` or the end
  Pattern sequence() {
    Pattern seq{Pattern::Op::Seq, {}, {}, {}, {}};
    while (true) {
      skip_spaces();
      // The result may be empty. An empty Seq leaves the positions as they are, so a shape without
      // terms fits only a node without children.
      if (pos_ == text_.size() || text_[pos_] == '|' || text_[pos_] == ')') return seq;
      Pattern atom = this->atom();
      // The suffix must touch its atom and there can be one only: in `A *` or `A?*` the star is
      // read as a new atom and becomes a fault.
      if (pos_ < text_.size() && (text_[pos_] == '?' || text_[pos_] == '*' || text_[pos_] == '+')) {
        const char c = text_[pos_++];
        Pattern wrapped{c == '?'   ? Pattern::Op::Opt
                        : c == '*' ? Pattern::Op::Star
                                   : Pattern::Op::Plus,
                        {},
                        {},
                        {},
                        {}};
        wrapped.items.push_back(std::move(atom));
        atom = std::move(wrapped);
      }
      seq.items.push_back(std::move(atom));
    }
  }

  // Expects a character at the position; sequence() has ruled out the end, `|` and `)` before the
  // call.
  Pattern atom() {
    Pattern p;
    const char c = text_[pos_];
    if (c == '(') {
      ++pos_;
      p = choice();
      // choice() stops only at `)` or at the end, so anything but `)` here means the text ran out
      // or a fault inside moved the position there.
      if (pos_ >= text_.size() || text_[pos_] != ')') {
        fail("missing `)`");
        return p;
      }
      ++pos_;
      return p;
    }
    if (c == '`') {
      const size_t end = text_.find('`', pos_ + 1);
      if (end == std::string_view::npos || end == pos_ + 1) {
        fail("unterminated token");
        return p;
      }
      p.op = Pattern::Op::Tokens;
      // With the opening backtick at 5 and the closing one at 8, this takes the 2 characters from
      // 6, and reading goes on at 9.
      p.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return p;
    }
    const std::string_view word = word_at();
    if (word.empty()) {
      fail("unexpected `" + std::string(1, c) + "`");
      return p;
    }
    // The order settles clashes: token classes come first, then kinds, then categories, so a name
    // that is both a kind and a category means the kind.
    if (word == "ident") {
      p.op = Pattern::Op::Ident;
    } else if (word == "literal") {
      p.op = Pattern::Op::Literal;
    } else if (word == "group") {
      p.op = Pattern::Op::Group;
    } else if (word == "token") {
      p.op = Pattern::Op::AnyToken;
    } else if (word == "node") {
      p.op = Pattern::Op::AnyNode;
    } else if (std::optional<NodeKind> kind = kind_named(word)) {
      p.op = Pattern::Op::Kind;
      p.kind = *kind;
    } else if (std::optional<NodeCategory> category = category_named(word)) {
      p.op = Pattern::Op::Category;
      p.category = *category;
    } else {
      std::string message = "`";
      message += word;
      message += "` is no kind, category or token class";
      fail(std::move(message));
    }
    return p;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string fault_;
};

const lk::Vec<Shape>& shapes() {
  // Read once per process; tests and tools only, never the macro crate.
  static const lk::Vec<Shape>* const kShapes = [] {
    auto* all = new lk::Vec<Shape>;
    for (const std::string_view text : kShapeTexts) all->push_back(ShapeReader(text).read());
    return all;
  }();
  return *kShapes;
}

// Positions in a child list (i: after i children), sorted, each once: sparse, so that a long
// list costs time in its length, not its square.
using Positions = lk::Vec<size_t>;

// Union of two sorted lists in one pass; a position in both is taken once, so {0, 2} and {2, 3}
// give {0, 2, 3}. match() needs its inputs in this form.
Positions merged(const Positions& a, const Positions& b) {
  Positions out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i] < b[j])) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j] < a[i]) {
      out.push_back(b[j++]);
    } else {
      out.push_back(a[i++]);
      ++j;
    }
  }
  return out;
}

bool node_fits(const Pattern& p, const Node& node);

bool node_fits_directly(const Pattern& p, const Node& node) {
  switch (p.op) {
    case Pattern::Op::Kind:
      return node.kind == p.kind;
    case Pattern::Op::Category:
      return category(node.kind) == p.category;
    case Pattern::Op::AnyNode:
      return true;
    default:
      return false;
  }
}

// `node` is what `p` asks for, or an Invisible group holding it.
bool node_fits(const Pattern& p, const Node& node) {
  // Tried before unwrapping, so that a shape can also ask for the Invisible node itself.
  if (node_fits_directly(p, node)) return true;
  if (node.kind != NodeKind::Invisible || node.children.size() != 1) return false;
  const Node* inner = node.node_at(0);
  return inner != nullptr && node_fits(p, *inner);
}

// The end positions of `text` (one token per identifier, one per punctuation char, all but the
// last joint) read from `at`, or npos.
size_t match_tokens(const std::string& text, const lk::Vec<Child>& children, size_t at) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  // The first character decides for the whole text: a letter or underscore makes it one
  // identifier, anything else a run of punctuation.
  const bool word = std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_';
  if (word) {
    const bool fits =
        at < children.size() && children[at].is_token() && children[at].token().is_ident(text);
    return fits ? at + 1 : kNone;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (at + i >= children.size() || !children[at + i].is_token()) return kNone;
    const TokenTree& t = children[at + i].token();
    if (!t.is_punct(text[i])) return kNone;
    // The last character's spacing is left open, so `=` also matches the first half of a joint
    // `==`. For `=>` read from 2, the `=` must be joint, and the result is 4.
    if (i + 1 < text.size() && t.spacing() != Spacing::Joint) return kNone;
  }
  return at + text.size();
}

// Returns each position where `p` can end when started from any position in `from`; an empty
// result means no match. Keeping all ends at once replaces backtracking: after `A?`, both the
// skipped and the taken case go on.
Positions match(const Pattern& p, const lk::Vec<Child>& children, const Positions& from) {
  const size_t n = children.size();
  switch (p.op) {
    case Pattern::Op::Seq: {
      Positions at = from;
      for (const Pattern& item : p.items) {
        if (at.empty()) break;
        at = match(item, children, at);
      }
      return at;
    }
    case Pattern::Op::Alt: {
      Positions out;
      for (const Pattern& item : p.items) out = merged(out, match(item, children, from));
      return out;
    }
    case Pattern::Op::Opt:
      return merged(from, match(p.items[0], children, from));
    case Pattern::Op::Star:
    case Pattern::Op::Plus: {
      // Each position enters the frontier once.
      Positions frontier = p.op == Pattern::Op::Star ? from : match(p.items[0], children, from);
      std::set<size_t> seen(frontier.begin(), frontier.end());
      while (!frontier.empty()) {
        Positions next;
        for (const size_t i : match(p.items[0], children, frontier)) {
          // Also what ends the loop when the item can match nothing, as in `(A?)*`: a position
          // already seen does not come back.
          if (seen.insert(i).second) next.push_back(i);
        }
        frontier = std::move(next);
      }
      return Positions(seen.begin(), seen.end());
    }
    default:
      break;
  }
  Positions out;
  for (const size_t i : from) {
    if (p.op == Pattern::Op::Tokens) {
      const size_t end = match_tokens(p.text, children, i);
      if (end != static_cast<size_t>(-1)) out.push_back(end);
      continue;
    }
    // The ops below take exactly one child, and none is left here. Tokens can take several and
    // checks the bounds itself.
    if (i == n) continue;
    const Child& c = children[i];
    bool fits = false;
    switch (p.op) {
      case Pattern::Op::Ident:
        fits = c.is_token() && c.token().is_ident();
        break;
      case Pattern::Op::Literal:
        fits = c.is_token() && c.token().is_literal();
        break;
      case Pattern::Op::Group:
        fits = c.is_token() && c.token().is_group();
        break;
      case Pattern::Op::AnyToken:
        fits = c.is_token();
        break;
      default:
        fits = c.is_node() && node_fits(p, *c.node());
        break;
    }
    if (fits) out.push_back(i + 1);
  }
  // Token runs of different lengths from sorted starts may end out of order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool fits_alternative(const Alternative& a, const Node& node) {
  switch (a.delimited) {
    case Alternative::Delimited::No:
      if (node.delimited()) return false;
      break;
    case Alternative::Delimited::Any:
      if (!node.delimited()) return false;
      break;
    case Alternative::Delimited::Exactly:
      if (!node.delimited() || !node.group().is_group(a.delimiter)) return false;
      break;
  }
  const Positions ends = match(a.children, node.children, Positions{0});
  // The ends are sorted, so the last is the furthest. With 3 children, {1, 3} fits and {1, 2} does
  // not, as a child would be left over.
  return !ends.empty() && ends.back() == node.children.size();
}

std::string describe_children(const Node& node) {
  std::string out = std::string(kind_name(node.kind));
  if (node.delimited()) {
    // Indexed by the delimiter's value, so the order must stay parenthesis, brace, bracket, none.
    static constexpr const char* kDelimiters[] = {"@paren", "@brace", "@bracket", "@none"};
    out += ' ';
    out += kDelimiters[static_cast<int>(node.group().delimiter())];
  }
  out += " (";
  bool first = true;
  for (const Child& c : node.children) {
    if (!first) out += ' ';
    first = false;
    if (c.node()) {
      out += kind_name(c.node()->kind);
    } else if (c.token().is_group()) {
      // Puncts are listed one by one, so `=>` shows as two entries although a shape writes it as
      // one.
      out += "group";
    } else if (c.token().is_punct()) {
      out += '`';
      out += c.token().punct_char();
      out += '`';
    } else {
      out += '`';
      out += c.token().text();
      out += '`';
    }
  }
  return out + ")";
}

// The node is tested before its children and the children in order, which makes the fault found
// the first in print order. The fault points into the tree, so the tree must outlive it.
std::optional<ShapeFault> check_node(const Node& node) {
  const Shape& shape = shapes()[static_cast<size_t>(node.kind)];
  bool fits = false;
  for (const Alternative& a : shape.alternatives) {
    if (fits_alternative(a, node)) {
      fits = true;
      break;
    }
  }
  if (!fits) return ShapeFault{&node, describe_children(node) + " is not " + shape.text};
  for (const Child& c : node.children) {
    if (!c.node()) continue;
    if (std::optional<ShapeFault> fault = check_node(*c.node())) return fault;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ShapeFault> check_shapes(const Node& root) {
  // A faulty shape was cut short while being read and would blame sound nodes, so no node is
  // checked until all shapes read.
  if (std::string fault = shape_grammar_fault(); !fault.empty()) {
    return ShapeFault{&root, "the shapes do not read: " + fault};
  }
  return check_node(root);
}

std::string shape_grammar_fault() {
  for (size_t k = 0; k < kNodeKindCount; ++k) {
    const Shape& shape = shapes()[k];
    if (!shape.fault.empty()) {
      return std::string(kind_name(static_cast<NodeKind>(k))) + ": " + shape.fault;
    }
  }
  return "";
}

}  // namespace lk
