// The token model: the same trees the host compiler hands a procedural macro (groups, identifiers,
// punctuation, literals), with spans as small handles into the host's span table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "syntax/portable.h"
#include "syntax/str.h"
#include "syntax/text.h"
#include "syntax/vec.h"

namespace lk {

// A span handle. `lo == hi` is one span the host gave us (0 is `Span::call_site()`); `lo != hi`
// asks the bridge for the host's join of the two, which falls back to `lo` where joining is not
// offered. Joining never needs a table, so a span stays a plain value.
struct Span {
  uint32_t lo = 0;
  uint32_t hi = 0;

  static constexpr Span call_site() { return {}; }
  static constexpr Span at(uint32_t handle) { return {handle, handle}; }
  constexpr bool is_joined() const { return lo != hi; }
  friend constexpr bool operator==(Span a, Span b) { return a.lo == b.lo && a.hi == b.hi; }
  friend constexpr bool operator!=(Span a, Span b) { return !(a == b); }
};

// The span of several tokens taken together: from the first one's start to the last one's end.
constexpr Span join(Span first, Span last) { return {first.lo, last.hi}; }

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };
enum class Spacing : uint8_t { Alone, Joint };
enum class TokenKind : uint8_t { Group, Ident, Punct, Literal };

class TokenTree;
using TokenVec = Vec<TokenTree>;

// Marks a tree as a copy of the host's original token so the bridge can hand back the very same
// object (exact spans, hygiene, literal kind). Any change of text or content clears it.
inline constexpr int32_t kFresh = -1;

namespace detail {

// What a token keeps beyond its kind, span and host: the text of an identifier or literal, the
// delimiters' spans and content of a group. Copies of a token share it, counted here; a shared
// payload is never changed in place.
struct TokenPayload {
  size_t refs = 1;
};
// The bytes follow the header in the same block, so that a token's text is one allocation.
struct TextPayload : TokenPayload {
  size_t size = 0;
  const char* chars() const { return reinterpret_cast<const char*>(this + 1); }
  Str text() const { return {chars(), size}; }
};
struct GroupPayload;

}  // namespace detail

class TokenTree {
 public:
  TokenTree() = default;
  TokenTree(const TokenTree& other) {
    fields_of(other);
    retain();
  }
  // Moves are calls (token.cpp) rather than a copy in every unit of the macro crate's build: the
  // level the core is compiled at calls them, inline or not.
  // A tree moved from is an empty punctuation tree.
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(const TokenTree& other) {
    other.retain();  // first: `other` may be this very tree
    release();
    fields_of(other);
    return *this;
  }
  TokenTree& operator=(TokenTree&& other) noexcept;
  ~TokenTree() { release(); }

  static TokenTree ident(Str text, Span span, bool raw = false);
  static TokenTree punct(char ch, Spacing spacing, Span span);
  static TokenTree literal(Str text, Span span);
  // A group's span is its whole extent; open and close are the delimiters' own spans.
  static TokenTree group(Delimiter delimiter, TokenVec stream, Span span);
  static TokenTree group(Delimiter delimiter, TokenVec stream, Span span, Span open, Span close);
  // A group with new content in the place of `original`: when `stream` is the original content
  // token for token, the original (and so the host's group) comes back.
  static TokenTree regroup(const TokenTree& original, TokenVec stream);

  TokenKind kind() const { return kind_; }
  bool is_group() const { return kind_ == TokenKind::Group; }
  bool is_ident() const { return kind_ == TokenKind::Ident; }
  bool is_punct() const { return kind_ == TokenKind::Punct; }
  bool is_literal() const { return kind_ == TokenKind::Literal; }

  // Identifier text without any `r#`, literal text as written, empty for punctuation and groups.
  Str text() const {
    return has_text() ? static_cast<const detail::TextPayload*>(payload_)->text() : Str();
  }
  bool is_raw() const { return (flags_ & kRaw) != 0; }
  char punct_char() const { return punct_; }
  Spacing spacing() const { return (flags_ & kJoint) != 0 ? Spacing::Joint : Spacing::Alone; }
  Delimiter delimiter() const { return delimiter_; }
  const TokenVec& stream() const;

  // Sizes first, then the bytes: most identifiers differ from a keyword in length, and at the
  // core's -Og a string comparison is a chain of calls.
  bool is_ident(Str text) const {
    if (kind_ != TokenKind::Ident || is_raw()) return false;
    const auto* own = static_cast<const detail::TextPayload*>(payload_);
    return own->size == text.size() && bytes_equal(own->chars(), text.data(), text.size());
  }
  // An identifier that names `text`, written raw or not: `r#pin` is the name `pin`, as rustc
  // reads it. Keywords are never raw, so `is_ident` is the test for them.
  bool is_name(Str text) const { return kind_ == TokenKind::Ident && this->text() == text; }
  bool is_punct(char ch) const { return kind_ == TokenKind::Punct && punct_ == ch; }
  bool is_group(Delimiter delimiter) const {
    return kind_ == TokenKind::Group && delimiter_ == delimiter;
  }

  Span span() const { return span_; }
  Span span_open() const;  // the whole span for any other tree
  Span span_close() const;
  // Sets the whole span; for a group also both delimiters, as the host's set-span does.
  void set_span(Span span);
  void set_spacing(Spacing spacing) {
    flags_ = static_cast<uint8_t>((flags_ & ~kJoint) | (spacing == Spacing::Joint ? kJoint : 0));
  }

  int32_t host() const { return host_; }
  void set_host(int32_t host) { host_ = host; }

  // Same token as far as the output can tell: kind, text, spacing, delimiter and spans; groups
  // compare their content deeply.
  friend bool operator==(const TokenTree& a, const TokenTree& b);
  friend bool operator!=(const TokenTree& a, const TokenTree& b) { return !(a == b); }

 private:
  // A child of a syntax tree reuses a token's slot to hold a node (syntax/node.h).
  friend class Child;
  // Copies a run of trees as their bytes, then counts each payload's new owner.
  friend void extend(TokenVec& out, const TokenTree* first, const TokenTree* last);

  static constexpr uint8_t kJoint = 1;
  static constexpr uint8_t kRaw = 2;

  // Every field, the payload without counting it: the caller does.
  void fields_of(const TokenTree& other) {
    span_ = other.span_;
    host_ = other.host_;
    kind_ = other.kind_;
    delimiter_ = other.delimiter_;
    flags_ = other.flags_;
    punct_ = other.punct_;
    payload_ = other.payload_;
  }

  // The fields of an empty punctuation tree, the payload dropped without counting it: the caller
  // does. Field by field, because a temporary tree to copy from costs a construction and a
  // destruction on every move at the level the core is compiled at.
  void clear_fields() {
    span_ = Span();
    host_ = kFresh;
    kind_ = TokenKind::Punct;
    delimiter_ = Delimiter::None;
    flags_ = 0;
    punct_ = 0;
    payload_ = nullptr;
  }

  bool has_text() const { return kind_ == TokenKind::Ident || kind_ == TokenKind::Literal; }
  const detail::GroupPayload* group_payload() const;  // nullptr but for groups
  static const TokenVec& empty_stream();

  void retain() const {
    if (payload_) count_up(payload_->refs);
  }
  void release() {
    if (payload_ && count_down(payload_->refs) == 0) destroy();
  }
  void destroy();

  Span span_;
  int32_t host_ = kFresh;
  TokenKind kind_ = TokenKind::Punct;
  Delimiter delimiter_ = Delimiter::None;
  uint8_t flags_ = 0;
  char punct_ = 0;
  detail::TokenPayload* payload_ = nullptr;  // text for identifiers and literals, groups' parts
};

template <>
inline constexpr bool kRelocatable<TokenTree> = true;

// Compiled once, in vec_instances.cpp.
LK_VEC_DECLARE_INSTANCES(LK_VEC_COPY_MEMBERS, TokenTree)
LK_VEC_DECLARE_INSTANCES(LK_VEC_MOVE_MEMBERS, TokenVec)
LK_VEC_DECLARE_INSTANCES(LK_VEC_MOVE_MEMBERS, Text)

namespace detail {

struct GroupPayload : TokenPayload {
  GroupPayload(Span o, Span c, TokenVec s) : open(o), close(c), stream(std::move(s)) {}
  Span open, close;
  TokenVec stream;
};

}  // namespace detail

inline const detail::GroupPayload* TokenTree::group_payload() const {
  return kind_ == TokenKind::Group ? static_cast<const detail::GroupPayload*>(payload_) : nullptr;
}
inline const TokenVec& TokenTree::stream() const {
  const detail::GroupPayload* group = group_payload();
  return group ? group->stream : empty_stream();
}
inline Span TokenTree::span_open() const {
  const detail::GroupPayload* group = group_payload();
  return group ? group->open : span_;
}
inline Span TokenTree::span_close() const {
  const detail::GroupPayload* group = group_payload();
  return group ? group->close : span_;
}

// Appends all of `tail` to `out`; from a temporary it moves the tokens, so that
// `extend(out, quote(…))` takes the filling over instead of copying it.
void extend(TokenVec& out, const TokenVec& tail);
void extend(TokenVec& out, TokenVec&& tail);
// Appends copies of the trees [first, last), which may lie in `out` itself.
void extend(TokenVec& out, const TokenTree* first, const TokenTree* last);

// Where the call's arena takes its blocks back whole (syntax/arena.h), forgets the trees of
// `tokens`, leaving it empty, instead of their being released one by one: their payloads' counts
// stay up, which only keeps those blocks until the call ends. Elsewhere `tokens` is left as it
// is, for its destructor to free.
void let_go(TokenVec&& tokens);

// Rust source text of the tokens, spaced as a human would read it; for tests and messages.
Text to_string(const TokenVec& tokens);
Text to_string(const TokenTree& token);

}  // namespace lk
