// The token model: the same trees the host compiler hands a procedural macro (groups, identifiers,
// punctuation, literals), with spans as small handles into the host's span table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
using TokenVec = std::vector<TokenTree>;

// Marks a tree as a copy of the host's original token so the bridge can hand back the very same
// object (exact spans, hygiene, literal kind). Any change of text or content clears it.
inline constexpr int32_t kFresh = -1;

class TokenTree {
 public:
  static TokenTree ident(std::string_view text, Span span, bool raw = false);
  static TokenTree punct(char ch, Spacing spacing, Span span);
  static TokenTree literal(std::string_view text, Span span);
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
  const std::string& text() const { return text_; }
  bool is_raw() const { return raw_; }
  char punct_char() const { return punct_; }
  Spacing spacing() const { return spacing_; }
  Delimiter delimiter() const { return delimiter_; }
  const TokenVec& stream() const;

  bool is_ident(std::string_view text) const {
    return kind_ == TokenKind::Ident && !raw_ && text_ == text;
  }
  bool is_punct(char ch) const { return kind_ == TokenKind::Punct && punct_ == ch; }
  bool is_group(Delimiter delimiter) const {
    return kind_ == TokenKind::Group && delimiter_ == delimiter;
  }

  Span span() const { return span_; }
  Span span_open() const { return open_; }
  Span span_close() const { return close_; }
  // Sets the whole span; for a group also both delimiters, as the host's set-span does.
  void set_span(Span span);
  void set_spacing(Spacing spacing) { spacing_ = spacing; }

  int32_t host() const { return host_; }
  void set_host(int32_t host) { host_ = host; }

  // Same token as far as the output can tell: kind, text, spacing, delimiter and spans; groups
  // compare their content deeply.
  friend bool operator==(const TokenTree& a, const TokenTree& b);

 private:
  TokenKind kind_ = TokenKind::Punct;
  Delimiter delimiter_ = Delimiter::None;
  Spacing spacing_ = Spacing::Alone;
  bool raw_ = false;
  char punct_ = 0;
  int32_t host_ = kFresh;
  Span span_, open_, close_;
  std::string text_;
  std::shared_ptr<const TokenVec> stream_;  // groups only; shared so copies stay cheap
};

// Appends all of `tail` to `out`.
void extend(TokenVec& out, const TokenVec& tail);

// Rust source text of the tokens, spaced as a human would read it; for tests and messages.
std::string to_string(const TokenVec& tokens);
std::string to_string(const TokenTree& token);

}  // namespace lk
