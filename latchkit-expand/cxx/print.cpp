// The layout is the one a reader needs to follow generated code: blocks open a line and indent,
// a statement, a braced list's element and an attribute each end one; the rest stays on one line,
// spaced as proc_macro prints tokens (none after a joint punct, none inside delimiters).
#include "print.h"

#include "punct.h"
#include "syntax/keywords.h"
#include "tool_api.h"

namespace lkx {
namespace {

using lk::Delimiter;
using lk::TokenTree;
using lk::TokenVec;

// A name the macros invent: `__FooProjection`, `__self`, the alias `_latchkit`, the lifetime
// `'pin`. The runtime's own paths (`__private`, the hidden derive) are not invented per item.
bool is_generated_name(const TokenTree& token, const TokenTree* before) {
  if (!token.is_ident()) return false;
  if (before && is_punct(*before, '\'')) return true;
  const lk::Str text = token.text();
  if (text == "_latchkit") return true;
  return text.size() > 2 && text[0] == '_' && text[1] == '_' && text != "__private" &&
         text != "__LatchkitInternalDerive";
}

class Printer {
 public:
  Printer(const SourceTokens& source, Printed& out) : source_(source), out_(out) {}

  void block(const TokenVec& tokens) { stream(tokens, true); }
  void line(const TokenVec& tokens) { stream(tokens, false); }

  void end_line() {
    if (!at_line_start_) {
      out_.text += '\n';
      at_line_start_ = true;
    }
  }

 private:
  void separate() {
    if (at_line_start_) {
      out_.text.append(4 * indent_, ' ');
    } else if (!glue_ && !tight_) {
      out_.text += ' ';
    }
    at_line_start_ = false;
    glue_ = false;
    tight_ = false;
  }

  // Pairs written without a space, as people write them: `#[`, `a.b`, `::a`, `f(x)`, `a, b`.
  static bool tight(const TokenVec& tokens, size_t i) {
    if (i == 0) return false;
    const TokenTree& token = tokens[i];
    const TokenTree& before = tokens[i - 1];
    if (is_punct(token, ',') || is_punct(token, ';')) return true;
    if (is_punct(token, ':') && token.spacing() == lk::Spacing::Joint && i + 1 < tokens.size() &&
        is_punct(tokens[i + 1], ':')) {
      return before.is_ident() || is_punct(before, '>');
    }
    // `a: T`, not the second colon of `::`.
    if (is_punct(token, ':') && token.spacing() == lk::Spacing::Alone &&
        !(is_punct(before, ':') && before.spacing() == lk::Spacing::Joint)) {
      return before.is_ident() || before.is_group();
    }
    if (is_punct(token, '.') && !before.is_literal()) return true;
    if (is_punct(before, '.') && (token.is_ident() || token.is_literal())) return true;
    if (is_punct(before, '#') && token.is_group()) return true;
    if (is_punct(before, ':') && before.spacing() == lk::Spacing::Alone && i >= 2 &&
        is_punct(tokens[i - 2], ':') && tokens[i - 2].spacing() == lk::Spacing::Joint) {
      return token.is_ident() || is_punct(token, '<');
    }
    if (before.is_ident() && token.is_group() && token.delimiter() != Delimiter::Brace) {
      if (i >= 2 && is_punct(tokens[i - 2], '\'')) return false;  // `&'a (T)`
      return !lk::is_keyword(before.text()) || before.text() == "self" || before.text() == "Self";
    }
    return false;
  }

  void leaf(const TokenTree& token, const TokenTree* before) {
    separate();
    if (token.is_ident() && token.is_raw()) out_.text += "r#";
    if (token.is_punct()) {
      out_.text += token.punct_char();
      glue_ = token.spacing() == lk::Spacing::Joint;
    } else {
      out_.text.append(token.text().data(), token.text().size());
    }
    char kind = LKX_FIXED;
    if (source_.is_own(token)) {
      kind = LKX_USER;
    } else if (is_generated_name(token, before)) {
      kind = LKX_GENERATED;
    }
    out_.classes += kind;
  }

  void group(const TokenTree& token) {
    static constexpr char kOpen[] = {'(', '{', '['};
    static constexpr char kClose[] = {')', '}', ']'};
    const auto d = static_cast<int>(token.delimiter());
    const char kind = source_.is_own(token) ? LKX_USER : LKX_FIXED;
    if (token.delimiter() == Delimiter::None) {
      // Invisible groups print as what they hold; the lexer would not give them back.
      stream(token.stream(), false);
      return;
    }
    separate();
    out_.text += kOpen[d];
    out_.classes += kind;
    if (token.delimiter() == Delimiter::Brace && !token.stream().empty()) {
      end_line();
      ++indent_;
      stream(token.stream(), true);
      --indent_;
      end_line();
      separate();
    } else {
      glue_ = true;
      stream(token.stream(), token.delimiter() == Delimiter::Brace);
      glue_ = true;
      separate();
    }
    out_.text += kClose[d];
    out_.classes += kind;
  }

  // Whether a line ends after `tokens[i]` in a block (a brace group's content or the top level).
  // `angles` counts the generic brackets open before it, inside which a `,` ends no line.
  static bool ends_line(const TokenVec& tokens, size_t i, int& angles) {
    const TokenTree& token = tokens[i];
    const bool arrow = i > 0 && tokens[i - 1].is_punct() &&
                       tokens[i - 1].spacing() == lk::Spacing::Joint &&
                       (is_punct(tokens[i - 1], '-') || is_punct(tokens[i - 1], '='));
    if (is_punct(token, '<')) ++angles;
    if (is_punct(token, '>') && !arrow && angles > 0) --angles;
    if (is_punct(token, ';')) {
      angles = 0;
      return true;
    }
    if (is_punct(token, ',')) return angles == 0;
    if (!token.is_group()) return false;
    if (token.delimiter() == Delimiter::Bracket) {
      // An attribute: `#[…]` or `#![…]`.
      return i > 0 && (is_punct(tokens[i - 1], '#') || is_punct(tokens[i - 1], '!'));
    }
    if (token.delimiter() != Delimiter::Brace) return false;
    if (i + 1 == tokens.size()) return true;
    const TokenTree& next = tokens[i + 1];
    if (next.is_ident("else") || next.is_ident("as")) return false;
    if (!next.is_punct()) return true;
    const char c = next.punct_char();
    return c != ',' && c != ';' && c != '.' && c != '?' && c != ')';
  }

  void stream(const TokenVec& tokens, bool is_block) {
    int angles = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
      const TokenTree& token = tokens[i];
      tight_ = tight(tokens, i);
      if (token.is_group()) {
        group(token);
      } else {
        leaf(token, i > 0 ? &tokens[i - 1] : nullptr);
      }
      if (is_block && ends_line(tokens, i, angles)) end_line();
    }
  }

  const SourceTokens& source_;
  Printed& out_;
  size_t indent_ = 0;
  bool at_line_start_ = true;
  bool glue_ = false;
  bool tight_ = false;  // no space before the next token
};

}  // namespace

SourceTokens::SourceTokens(const TokenVec& lexed) { index(lexed); }

void SourceTokens::index(const TokenVec& tokens) {
  for (const TokenTree& token : tokens) {
    const uint32_t handle = token.span().lo;
    if (handle >= by_handle_.size()) by_handle_.resize(handle + 1, nullptr);
    by_handle_[handle] = &token;
    if (token.is_group()) index(token.stream());
  }
}

bool SourceTokens::is_own(const TokenTree& token) const {
  const lk::Span span = token.span();
  if (span.lo == 0 || span.lo != span.hi || span.lo >= by_handle_.size()) return false;
  const TokenTree* original = by_handle_[span.lo];
  if (!original || original->kind() != token.kind()) return false;
  switch (token.kind()) {
    case lk::TokenKind::Group:
      return original->delimiter() == token.delimiter();
    case lk::TokenKind::Punct:
      return original->punct_char() == token.punct_char();
    case lk::TokenKind::Ident:
      return original->is_raw() == token.is_raw() && original->text() == token.text();
    case lk::TokenKind::Literal:
      return original->text() == token.text();
  }
  return false;
}

void print_tokens(const TokenVec& tokens, const SourceTokens& source, Printed& out) {
  if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
  Printer printer(source, out);
  printer.block(tokens);
  printer.end_line();
}

std::string print_inline(const TokenVec& tokens, const SourceTokens& source) {
  Printed out;
  Printer(source, out).line(tokens);
  return out.text;
}

void print_comment(lk::Str text, Printed& out) {
  if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
  out.text += "// ";
  for (const char c : text) out.text += c == '\n' || c == '\r' ? ' ' : c;
  out.text += '\n';
}

}  // namespace lkx
