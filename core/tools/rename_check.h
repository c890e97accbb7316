// A check that the mutable visitor reaches every node: a pass renames every identifier outside
// raw-token nodes, and an independent walk of the re-parsed output finds each one renamed and the
// tree's shape unchanged. Shared by the visitor test and the corpus tool.
#pragma once

#include <string>
#include <string_view>

#include "syntax/keywords.h"
#include "syntax/node.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax/visit_mut.h"

namespace lk::rename_check {

inline constexpr std::string_view kPrefix = "x_";

// Identifiers that are keywords only in some positions (`union U {}`, `auto trait`, `default fn`,
// `macro_rules!`, `&raw const`, `safe fn` in extern blocks): the parser reads them by their
// text there, so they are renamed only where they are certainly a name.
inline bool is_contextual_keyword(std::string_view text) {
  return text == "union" || text == "auto" || text == "default" || text == "macro_rules" ||
         text == "raw" || text == "safe";
}

// Kinds whose content stays raw tokens: the visitor does not look inside, nor does the check.
inline bool is_raw_kind(NodeKind kind) {
  return kind == NodeKind::MacroTokens || kind == NodeKind::AttributeTokens ||
         kind == NodeKind::Verbatim;
}

// Whether the token, a child of a node of kind `parent`, is an identifier the pass renames.
inline bool is_renamed(NodeKind parent, const TokenTree& token) {
  if (!token.is_ident() || token.text() == "_") return false;
  if (token.is_raw()) return true;
  if (is_keyword(token.text())) return false;
  return parent == NodeKind::Name || !is_contextual_keyword(token.text());
}

inline TokenTree renamed(const TokenTree& token) {
  std::string text(kPrefix);
  text += token.text();
  return TokenTree::ident(text, token.span());
}

// The pass: overrides only the raw kinds (not entered), names (which may hold contextual
// keywords) and tokens; every other kind takes the default walk.
class RenameIdents : public VisitMut {
 public:
  void visit_macro_tokens(Node&) override {}
  void visit_attribute_tokens(Node&) override {}
  void visit_verbatim(Node&) override {}
  void visit_name(Node& node) override {
    for (Child& child : node.children) {
      if (child.is_token() && is_renamed(NodeKind::Name, child.token())) {
        child.set_token(renamed(child.token()));
      }
    }
  }
  void visit_token(TokenTree& token) override {
    if (is_renamed(NodeKind::SourceFile, token)) token = renamed(token);
  }
};

// One token of a tree in print order, with what the check needs to know about its place.
struct Leaf {
  const TokenTree* token;  // a leaf token, or the group of a delimited node (open/close)
  NodeKind parent;
  bool raw;  // inside a raw-token node
};

// Every leaf below `node`, in order, without the visitor. The shape string lists kinds only.
inline void collect(const Node& node, bool raw, lk::Vec<Leaf>& leaves, std::string& shape) {
  shape += '(';
  shape += kind_name(node.kind);
  raw = raw || is_raw_kind(node.kind);
  if (node.delimited()) leaves.push_back({&node.group(), node.kind, raw});
  for (const Child& child : node.children) {
    if (child.node()) {
      shape += ' ';
      collect(*child.node(), raw, leaves, shape);
    } else {
      leaves.push_back({&child.token(), node.kind, raw});
    }
  }
  shape += ')';
}

// Same token but for the content of groups, which the leaves compare one by one.
inline bool same_leaf(const TokenTree& a, const TokenTree& b) {
  if (a.is_group() || b.is_group()) {
    return a.is_group() && b.is_group() && a.delimiter() == b.delimiter() && a.span() == b.span() &&
           a.span_open() == b.span_open() && a.span_close() == b.span_close();
  }
  return a == b;
}

// Where the check failed: the span of the token concerned (call site for the whole file) and what.
struct Failure {
  Span span;
  std::string message;
};

// Runs `pass` (a RenameIdents, or one derived from it) over a copy of `file`, prints and
// re-parses it, and compares: the same kinds in the same shape, every renamed identifier `x_` +
// its text, every other token unchanged. Returns the failures (at most one: the first).
inline lk::Vec<Failure> check(const Node& file, VisitMut& pass) {
  NodePtr copy = clone(file);
  pass.visit(*copy);
  TokenVec printed = to_tokens(*copy);
  Result<NodePtr> reparsed = parse_file(printed);
  if (!reparsed) {
    return {{reparsed.error().messages.front().start,
             "renamed output does not parse: " + reparsed.error().text()}};
  }
  lk::Vec<Leaf> before, after;
  std::string shape_before, shape_after;
  collect(file, false, before, shape_before);
  collect(**reparsed, false, after, shape_after);
  if (shape_before != shape_after) {
    // Find the first leaf where the shapes part, for a position.
    size_t at = 0;
    while (at < shape_before.size() && at < shape_after.size() &&
           shape_before[at] == shape_after[at]) {
      ++at;
    }
    std::string context = shape_after.substr(at > 40 ? at - 40 : 0, 80);
    return {{Span::call_site(), "renamed output parses to another tree near: " + context}};
  }
  if (before.size() != after.size()) {
    return {{Span::call_site(), "renamed output has another number of tokens"}};
  }
  for (size_t i = 0; i < before.size(); ++i) {
    const Leaf& a = before[i];
    const Leaf& b = after[i];
    if (!a.raw && is_renamed(a.parent, *a.token)) {
      if (!b.token->is_ident() ||
          b.token->text() != std::string(kPrefix) + std::string(a.token->text())) {
        return {{a.token->span(), "identifier `" + std::string(a.token->text()) +
                                      "` not renamed (found `" + to_string(*b.token) + "`)"}};
      }
    } else if (!same_leaf(*a.token, *b.token)) {
      return {{a.token->span(),
               "token `" + to_string(*a.token) + "` changed to `" + to_string(*b.token) + "`"}};
    }
  }
  return {};
}

inline lk::Vec<Failure> check(const Node& file) {
  RenameIdents pass;
  return check(file, pass);
}

}  // namespace lk::rename_check
