// One pass over a template's text, groups built on an explicit stack. Each form is read as
// narrowly as the generators write it, and what a form leaves after itself is checked, so that
// anything the full lexer would read differently (a suffix, a float, a prefix, a character
// literal) is refused here instead of lexed another way.
#include "syntax/template_lexer.h"

#include <cstring>
#include <utility>

#include "syntax/error.h"
#include "syntax/text.h"
#include "syntax/vec.h"

namespace lk {
namespace {

constexpr size_t kMaxTemplateNesting = 128;

bool starts_name(unsigned char c) { return c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
bool is_decimal_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool continues_name(unsigned char c) { return starts_name(c) || is_decimal_digit(c); }
bool is_template_punct(unsigned char c) {
  return c != 0 && std::strchr("=<>!~+-*/%^&|@.,;:#$?", c) != nullptr;
}

class TemplateLexer {
 public:
  TemplateLexer(Str text, Span span) : text_(text), span_(span) {}

  TokenVec run() {
    while (pos_ < text_.size()) next_token();
    if (!open_.empty()) fail("unclosed delimiter", open_.back().at);
    return std::move(top_);
  }

 private:
  struct Open {
    Delimiter delimiter;
    size_t at;
    TokenVec tokens;
  };

  unsigned char at(size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }
  bool slot_opens(size_t i) const { return at(i) == 0xC2 && at(i + 1) == 0xAB; }
  bool slot_closes(size_t i) const { return at(i) == 0xC2 && at(i + 1) == 0xBB; }
  TokenVec& out() { return open_.empty() ? top_ : open_.back().tokens; }

  [[noreturn]] void fail(const char* what, size_t where) const {
    internal_error("token template does not lex: " + Text(what) + " at byte " + decimal(where));
  }
  // Refuses a name that runs into one of `chars`: the full lexer reads the two as one token of a
  // form templates do not hold (a raw identifier, a prefixed literal, a character literal).
  void refuse_prefix(const char* chars) const {
    if (at(pos_) != 0 && std::strchr(chars, at(pos_)) != nullptr) fail("a prefix", pos_);
  }
  size_t ident_end(size_t i) const {
    while (continues_name(at(i))) ++i;
    return i;
  }

  void next_token();
  void slot();
  void close(Delimiter delimiter);

  Str text_;
  Span span_;
  size_t pos_ = 0;
  Vec<Open> open_;  // the groups around `pos_`, innermost last
  TokenVec top_;
};

void TemplateLexer::next_token() {
  const unsigned char c = at(pos_);
  const size_t start = pos_;
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      ++pos_;
      return;
    case '(':
    case '[':
    case '{':
      if (open_.size() >= kMaxTemplateNesting) fail("groups nested too deep", pos_);
      open_.push_back({c == '('   ? Delimiter::Parenthesis
                       : c == '[' ? Delimiter::Bracket
                                  : Delimiter::Brace,
                       pos_,
                       {}});
      ++pos_;
      return;
    case ')':
      return close(Delimiter::Parenthesis);
    case ']':
      return close(Delimiter::Bracket);
    case '}':
      return close(Delimiter::Brace);
    case '\'':
      // A lifetime: a joint `'` and its name, or the slot that names it.
      ++pos_;
      out().push_back(TokenTree::punct('\'', Spacing::Joint, span_));
      if (slot_opens(pos_)) return;
      if (!starts_name(at(pos_))) fail("a `'` before no name", start);
      pos_ = ident_end(pos_);
      out().push_back(TokenTree::ident(text_.substr(start + 1, pos_ - start - 1), span_));
      return refuse_prefix("'#");
    default:
      break;
  }
  if (starts_name(c)) {
    pos_ = ident_end(pos_);
    out().push_back(TokenTree::ident(text_.substr(start, pos_ - start), span_));
    return refuse_prefix("#\"'");  // a raw identifier, a prefixed literal
  }
  if (is_decimal_digit(c)) {
    while (is_decimal_digit(at(pos_))) ++pos_;
    if (continues_name(at(pos_)) || at(pos_) == '.')
      fail("a literal other than a plain integer", start);
    out().push_back(TokenTree::literal(text_.substr(start, pos_ - start), span_));
    return;
  }
  if (slot_opens(pos_)) return slot();
  if (is_template_punct(c)) {
    if (c == '/' && (at(pos_ + 1) == '/' || at(pos_ + 1) == '*')) fail("a comment", pos_);
    ++pos_;
    const bool joint = is_template_punct(at(pos_)) || slot_opens(pos_);
    out().push_back(
        TokenTree::punct(static_cast<char>(c), joint ? Spacing::Joint : Spacing::Alone, span_));
    return;
  }
  fail("text that starts no template token", pos_);
}

// `«name»`, the name printable ASCII, as one identifier with its guillemets.
void TemplateLexer::slot() {
  const size_t start = pos_;
  size_t i = pos_ + 2;
  while (at(i) >= 0x20 && at(i) < 0x7F) ++i;
  if (i == start + 2 || !slot_closes(i)) fail("unterminated placeholder", start);
  pos_ = i + 2;
  out().push_back(TokenTree::ident(text_.substr(start, pos_ - start), span_));
}

void TemplateLexer::close(Delimiter delimiter) {
  if (open_.empty()) fail("unexpected closing delimiter", pos_);
  if (open_.back().delimiter != delimiter) fail("mismatched closing delimiter", pos_);
  ++pos_;
  TokenVec tokens = std::move(open_.back().tokens);
  open_.pop_back();
  out().push_back(TokenTree::group(delimiter, std::move(tokens), span_, span_, span_));
}

}  // namespace

TokenVec lex_template(Str text, Span span) { return TemplateLexer(text, span).run(); }

}  // namespace lk
