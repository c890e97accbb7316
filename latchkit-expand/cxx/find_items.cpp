// The attribute paths that reach the macros are collected from the file's `use` items first
// (scopes are not followed: an alias anywhere in the file counts), then every item is matched.
#include "find_items.h"

#include <algorithm>
#include <utility>

namespace lkx {
namespace {

using lk::Node;
using lk::NodeKind;
using lk::TokenTree;

// The names under which the file can reach the crate and its two macros.
struct MacroNames {
  std::vector<std::string> crates{"latchkit"};
  std::vector<std::string> latchkit{"latchkit"};
  std::vector<std::string> pinned_drop{"pinned_drop"};
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool add(std::vector<std::string>& names, const std::string& name) {
  if (name == "_" || contains(names, name)) return false;
  names.push_back(name);
  return true;
}

std::string ident_text(const TokenTree& token) { return std::string(token.text()); }

// `latchkit::latchkit` as its segments; false for a path with generic arguments.
bool path_segments(const Node& path, std::vector<std::string>& segments, bool& leading) {
  leading = false;
  for (const lk::Child& child : path.children) {
    const Node* segment = child.node();
    if (!segment) {
      if (segments.empty() && child.token().is_punct()) leading = true;
      continue;
    }
    if (segment->kind != NodeKind::PathSegment || segment->children.size() != 1) return false;
    const TokenTree* ident = segment->token_at(0);
    if (!ident || !ident->is_ident()) return false;
    segments.push_back(ident_text(*ident));
  }
  return !segments.empty();
}

// Records what one use tree makes of the crate or its macros, given the segments before it.
bool learn_use_tree(const Node& tree, std::vector<std::string> prefix, MacroNames& names) {
  bool changed = false;
  std::vector<std::string> path = std::move(prefix);
  std::string alias;
  bool renamed = false;
  for (const lk::Child& child : tree.children) {
    if (const Node* node = child.node()) {
      if (node->kind == NodeKind::UseGroup) {
        for (const Node* inner : node->find_all(NodeKind::UseTree)) {
          changed |= learn_use_tree(*inner, path, names);
        }
        return changed;
      }
      if (node->kind == NodeKind::Name && renamed && node->token_at(0)) {
        alias = ident_text(*node->token_at(0));
      }
      continue;
    }
    const TokenTree& token = child.token();
    if (!token.is_ident()) continue;
    if (token.is_ident("as")) {
      renamed = true;
    } else if (renamed) {
      alias = ident_text(token);  // `as _`
    } else {
      path.push_back(ident_text(token));
    }
  }
  if (!path.empty() && path.back() == "self") path.pop_back();
  if (path.empty()) return false;
  if (alias.empty()) alias = path.back();
  if (path.size() == 1 && contains(names.crates, path[0])) return add(names.crates, alias);
  if (path.size() == 2 && contains(names.crates, path[0])) {
    if (path[1] == "latchkit") return add(names.latchkit, alias);
    if (path[1] == "pinned_drop") return add(names.pinned_drop, alias);
  }
  return false;
}

void collect_aliases(const Node& node, std::vector<const Node*>& found) {
  if (node.kind == NodeKind::ItemUse || node.kind == NodeKind::ItemExternCrate) {
    found.push_back(&node);
  }
  for (const lk::Child& child : node.children) {
    if (const Node* inner = child.node()) collect_aliases(*inner, found);
  }
}

// `extern crate latchkit as lk;`
bool learn_extern_crate(const Node& item, MacroNames& names) {
  std::vector<const TokenTree*> idents;
  for (const lk::Child& child : item.children) {
    if (const Node* name = child.node()) {
      if (name->kind == NodeKind::Name && name->token_at(0)) idents.push_back(name->token_at(0));
    }
  }
  if (idents.size() != 2 || !contains(names.crates, ident_text(*idents[0]))) return false;
  return add(names.crates, ident_text(*idents[1]));
}

MacroNames macro_names(const Node& file) {
  MacroNames names;
  std::vector<const Node*> items;
  collect_aliases(file, items);
  // An alias of the crate may come after a use that goes through it.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Node* item : items) {
      if (item->kind == NodeKind::ItemExternCrate) {
        changed |= learn_extern_crate(*item, names);
      } else if (const Node* tree = item->find(NodeKind::UseTree)) {
        changed |= learn_use_tree(*tree, {}, names);
      }
    }
  }
  return names;
}

// Which macro an outer attribute invokes, if one of ours; its argument group in `args`.
bool invoked_macro(const Node& attribute, const MacroNames& names, MacroKind& kind,
                   const TokenTree*& args) {
  if (attribute.find_punct('!')) return false;  // an inner attribute
  const Node* body = attribute.find(NodeKind::AttributeBody);
  const Node* path = body ? body->find(NodeKind::Path) : nullptr;
  if (!path || body->find_punct('=')) return false;
  std::vector<std::string> segments;
  bool leading = false;
  if (!path_segments(*path, segments, leading)) return false;
  if (segments.size() == 1 && !leading) {
    if (contains(names.latchkit, segments[0])) {
      kind = MacroKind::Latchkit;
    } else if (contains(names.pinned_drop, segments[0])) {
      kind = MacroKind::PinnedDrop;
    } else {
      return false;
    }
  } else if (segments.size() == 2 && contains(names.crates, segments[0])) {
    if (segments[1] == "latchkit") {
      kind = MacroKind::Latchkit;
    } else if (segments[1] == "pinned_drop") {
      kind = MacroKind::PinnedDrop;
    } else {
      return false;
    }
  } else {
    return false;
  }
  const Node* tokens = body->find(NodeKind::AttributeTokens);
  args = tokens ? tokens->token_at(0) : nullptr;
  return true;
}

bool names_derive(const Node& attribute) {
  const Node* body = attribute.find(NodeKind::AttributeBody);
  const Node* path = body ? body->find(NodeKind::Path) : nullptr;
  std::vector<std::string> segments;
  bool leading = false;
  return path && path_segments(*path, segments, leading) && !leading && segments.size() == 1 &&
         segments[0] == "derive";
}

// The last identifier of a type's path: `Foo` for `Foo<T>` and `a::Foo`.
std::string type_name(const Node& type) {
  const Node* path = type.find(NodeKind::Path);
  if (!path) return "";
  const Node* last = nullptr;
  for (const lk::Child& child : path->children) {
    if (child.node() && child.node()->kind == NodeKind::PathSegment) last = child.node();
  }
  const TokenTree* ident = last ? last->token_at(0) : nullptr;
  return ident && ident->is_ident() ? ident_text(*ident) : "";
}

std::string item_name(const Node& item) {
  if (item.kind == NodeKind::ItemImpl) {
    // The self type is the last type child: `impl<T> PinnedDrop for Foo<T>`.
    const Node* self_type = nullptr;
    for (const lk::Child& child : item.children) {
      if (child.node() && lk::is_type(child.node()->kind)) self_type = child.node();
    }
    return self_type ? type_name(*self_type) : "";
  }
  const Node* name = item.find(NodeKind::Name);
  if (!name) {
    if (const Node* signature = item.find(NodeKind::Signature))
      name = signature->find(NodeKind::Name);
  }
  const TokenTree* ident = name ? name->token_at(0) : nullptr;
  return ident && ident->is_ident() ? ident_text(*ident) : "";
}

// The item as rustc hands it to the attribute at `invoking`: without that attribute, and without
// the derives before it, which rustc takes aside to run after the attribute.
lk::TokenVec attribute_input(const Node& item, size_t invoking) {
  lk::TokenVec out;
  for (size_t i = 0; i < item.children.size(); ++i) {
    const lk::Child& child = item.children[i];
    if (const Node* node = child.node()) {
      if (i == invoking) continue;
      if (i < invoking && node->kind == NodeKind::Attribute && names_derive(*node)) continue;
      lk::print(*node, out);
    } else {
      out.push_back(child.token());
    }
  }
  return out;
}

void find_in(const Node& node, const MacroNames& names, std::vector<Invocation>& found) {
  if (lk::is_item(node.kind)) {
    for (size_t i = 0; i < node.children.size(); ++i) {
      const Node* attribute = node.children[i].node();
      if (!attribute || attribute->kind != NodeKind::Attribute) break;
      MacroKind kind;
      const TokenTree* args = nullptr;
      if (!invoked_macro(*attribute, names, kind, args)) continue;
      Invocation invocation{kind, &node, attribute, {}, attribute_input(node, i), item_name(node)};
      if (args) invocation.args = args->stream();
      found.push_back(std::move(invocation));
      break;  // rustc expands the first; what it makes of the rest is that expansion's output
    }
  }
  for (const lk::Child& child : node.children) {
    if (const Node* inner = child.node()) find_in(*inner, names, found);
  }
}

}  // namespace

std::vector<Invocation> find_invocations(const Node& file) {
  const MacroNames names = macro_names(file);
  std::vector<Invocation> found;
  find_in(file, names, found);
  return found;
}

}  // namespace lkx
