// The derive's model of one item: what it read (`SourceType`), the names, lifetime, generics and
// visibility of the projection types (`ProjectedType`), the parsed arguments, and the collector of
// output pieces (`GenerateTokens`). Every generator of the derive reads a `Context`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "latchkit/args.h"
#include "syntax/node.h"
#include "syntax/vec.h"
#include "utils/generics.h"

namespace lk {

enum class TypeKind : uint8_t { Struct, Enum };

// The three projections, each a type and a method: `project` (mutable), `project_ref` (shared)
// and `project_replace` (owned).
enum class Projection : uint8_t { Mut, Ref, Owned };
constexpr size_t kProjections = 3;
constexpr size_t index_of(Projection which) { return static_cast<size_t>(which); }

// A borrowed view of the user's item, which the derive owns for the whole expansion. `Self` has
// already been replaced by the item's type in the generics, the where clause and the body.
struct SourceType {
  const Node* item = nullptr;
  Vec<const Node*> attributes;  // outer attributes, in source order
  const Node* visibility = nullptr;
  const TokenTree* name = nullptr;
  const Node* generics = nullptr;      // Generics, or nullptr when none are written
  const Node* where_clause = nullptr;  // never null; may hold no predicate
  // The three forms of the generics for every `impl` and function over the item:
  //   impl «impl_generics» Trait for Name «type_generics» «where_clause» {}
  SplitGenerics split;
};

struct ProjectedType {
  NodePtr visibility;  // the item's, with plain `pub` lowered to `pub(crate)`
  TokenTree mut_name;
  TokenTree ref_name;
  TokenTree owned_name;
  NodePtr lifetime;      // Lifetime node: `'pin`, lengthened until it clashes with none
  NodePtr generics;      // the item's parameters with the lifetime first (never null)
  NodePtr where_clause;  // the item's predicates, then `Item<…>: 'pin` (never null)

  const TokenTree& name(Projection which) const {
    return which == Projection::Mut ? mut_name : which == Projection::Ref ? ref_name : owned_name;
  }
};

// A `#[pin]` field: its declared type (a node of the item) and how a pattern reaches it: the
// variant of an enum (nullptr in a struct) and the member, a name or an index.
struct PinnedField {
  const Node* type;
  const TokenTree* variant;
  TokenTree member;
};

struct Context {
  SourceType source;
  ProjectedType projected;
  bool project_named = false;
  bool project_ref_named = false;
  ProjReplace replace;
  TypeKind kind = TypeKind::Struct;
  std::optional<Span> pinned_drop_span;
  UnpinPolicy unpin_policy;
  std::optional<TokenVec> crate_path;  // `crate = path`, else the runtime crate is `::latchkit`
  // The `#[pin]` fields in the order the field walk meets them (variant by variant for an enum).
  Vec<PinnedField> pinned_fields;
  // The empty where clause that stands in for an item that wrote none.
  NodePtr owned_where_clause;

  // Whether the user named the projection's type: it then stands beside the item, where the
  // user's code can name it, instead of inside the constant scope.
  bool named(Projection which) const {
    switch (which) {
      case Projection::Mut:
        return project_named;
      case Projection::Ref:
        return project_ref_named;
      case Projection::Owned:
        return replace.kind == ProjReplace::Kind::WithName;
    }
    return false;
  }
  // Whether the item gets the projection at all. A struct gets the mutable and shared ones, and
  // the owned one with `project_replace`; an enum's projection types exist only when named, since
  // the user's code is their only reader, and each method goes with its type.
  bool emits(Projection which) const {
    if (which == Projection::Owned && replace.kind == ProjReplace::Kind::Absent) return false;
    return kind == TypeKind::Struct || named(which);
  }
};

// Output pieces: `exposed` ones are emitted beside the item (projection types the user named),
// `scoped` ones inside the anonymous constant scope.
struct GenerateTokens {
  TokenVec exposed;
  TokenVec scoped;

  void extend(bool expose, TokenVec&& tokens) {
    lk::extend(expose ? exposed : scoped, std::move(tokens));
  }
};

}  // namespace lk
