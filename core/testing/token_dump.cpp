// The span-blind token comparison and the token dump of golden tests.
#include "testing/token_dump.h"

namespace lk {
namespace {

// Compares token trees and writes them as text, both by recursion into the streams of groups. The
// dump appends to one string throughout, so its last character tells whether a space is due: none
// at the start or after an opening delimiter, as in `group:(ident:a punct:,)`.
void append_dump(std::string& out, const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (!out.empty() && out.back() != '(' && out.back() != '[' && out.back() != '{') out += ' ';
    switch (t.kind()) {
      case TokenKind::Ident:
        out += "ident:";
        if (t.is_raw()) out += "r#";
        out += t.text();
        break;
      case TokenKind::Literal:
        out += "literal:";
        out += t.text();
        break;
      case TokenKind::Punct:
        out += "punct:";
        out += t.punct_char();
        if (t.spacing() == Spacing::Joint) out += 'J';
        break;
      case TokenKind::Group: {
        // Both tables are indexed by the delimiter's value. The opening text for none also ends in
        // `(`, so its first token gets no space either.
        static constexpr const char* kOpen[] = {"(", "{", "[", "<none>("};
        static constexpr const char* kClose[] = {")", "}", "]", ")"};
        const auto d = static_cast<int>(t.delimiter());
        out += "group:";
        out += kOpen[d];
        append_dump(out, t.stream());
        out += kClose[d];
        break;
      }
    }
  }
}

}  // namespace

bool same_tokens(const TokenTree& a, const TokenTree& b) {
  // Must come first: the switch picks accessors by the kind of `a` and uses them on both tokens.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case TokenKind::Ident:
      return a.is_raw() == b.is_raw() && a.text() == b.text();
    case TokenKind::Literal:
      return a.text() == b.text();
    case TokenKind::Punct:
      return a.punct_char() == b.punct_char() && a.spacing() == b.spacing();
    case TokenKind::Group:
      return a.delimiter() == b.delimiter() && same_tokens(a.stream(), b.stream());
  }
  return false;
}

bool same_tokens(const TokenVec& a, const TokenVec& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!same_tokens(a[i], b[i])) return false;
  }
  return true;
}

std::string dump(const TokenVec& tokens) {
  std::string out;
  append_dump(out, tokens);
  return out;
}

}  // namespace lk
