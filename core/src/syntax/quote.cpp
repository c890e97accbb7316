// Filling token templates, and comparing and dumping token trees for tests.
#include "syntax/quote.h"

#include <utility>
#include <vector>

#include "syntax/error.h"
#include "syntax/lexer.h"

namespace lk {
namespace {

constexpr std::string_view kOpenSlot = "\xC2\xAB";  // «
constexpr size_t kSlotMarks = 4;                    // the bytes of « and »

bool is_slot(const TokenTree& t) {
  return t.is_ident() && t.text().size() > kSlotMarks && t.text().starts_with(kOpenSlot);
}

std::string_view slot_name(const TokenTree& t) {
  return std::string_view(t.text()).substr(2, t.text().size() - kSlotMarks);
}

struct Filling {
  std::initializer_list<QuoteArg> args;
  std::vector<bool> used;
  std::string fault;  // the first fault found; empty while there is none

  const QuoteArg* find(std::string_view name) {
    size_t i = 0;
    for (const QuoteArg& arg : args) {
      if (arg.name() == name) {
        used[i] = true;
        return &arg;
      }
      ++i;
    }
    if (fault.empty()) fault = "token template has no argument for «" + std::string(name) + "»";
    return nullptr;
  }
};

// The spacing of a template punct written right before a slot: what the same text would lex to.
// `'` starts a lifetime; any other punct joins only a punct that begins the filling, and the
// `'` of a lifetime does not count as one.
Spacing spacing_before_slot(char ch, const QuoteArg* arg) {
  if (ch == '\'') return Spacing::Joint;
  if (arg == nullptr || arg->size() == 0 || !arg->begin()->is_punct()) return Spacing::Alone;
  const bool lifetime = arg->begin()->is_punct('\'') && arg->size() > 1 &&
                        arg->begin()->spacing() == Spacing::Joint && arg->begin()[1].is_ident();
  return lifetime ? Spacing::Alone : Spacing::Joint;
}

// Templates are short texts written in the code, so their nesting is shallow and recursion safe.
void fill(const TokenVec& tokens, TokenVec& out, Filling& filling) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (is_slot(t)) {
      if (const QuoteArg* arg = filling.find(slot_name(t)))
        out.insert(out.end(), arg->begin(), arg->end());
      continue;
    }
    if (t.is_group()) {
      TokenVec inner;
      inner.reserve(t.stream().size());
      fill(t.stream(), inner, filling);
      out.push_back(TokenTree::group(t.delimiter(), std::move(inner), t.span(), t.span_open(),
                                     t.span_close()));
      continue;
    }
    out.push_back(t);
    // The lexer marks a punct written against a slot as joint; settle it now that the filling
    // is known.
    if (t.is_punct() && t.spacing() == Spacing::Joint && i + 1 < tokens.size() &&
        is_slot(tokens[i + 1])) {
      const QuoteArg* arg = nullptr;
      for (const QuoteArg& a : filling.args) {
        if (a.name() == slot_name(tokens[i + 1])) arg = &a;
      }
      out.back().set_spacing(spacing_before_slot(t.punct_char(), arg));
    }
  }
}

TokenVec internal_error(Span span, std::string message) {
  return to_compile_errors(Error::at(span, "internal error: " + std::move(message)));
}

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

TokenVec quote(Span span, std::string_view text, std::initializer_list<QuoteArg> args) {
  for (auto a = args.begin(); a != args.end(); ++a) {
    for (auto b = args.begin(); b != a; ++b) {
      if (a->name() == b->name()) {
        return internal_error(
            span, "token template argument «" + std::string(a->name()) + "» is given twice");
      }
    }
  }
  Result<TokenVec> tokens = lex_template(text, span);
  if (!tokens) {
    return internal_error(span, "token template does not lex: " + tokens.error().text());
  }
  Filling filling{args, std::vector<bool>(args.size()), {}};
  TokenVec out;
  out.reserve(tokens->size());
  fill(*tokens, out, filling);
  if (!filling.fault.empty()) return internal_error(span, std::move(filling.fault));
  size_t i = 0;
  for (const QuoteArg& arg : args) {
    if (!filling.used[i++]) {
      return internal_error(
          span, "token template has no slot «" + std::string(arg.name()) + "» for its argument");
    }
  }
  return out;
}

TokenTree ident_at(std::string_view text, Span span) {
  if (text.starts_with("r#")) return TokenTree::ident(text.substr(2), span, /*raw=*/true);
  return TokenTree::ident(text, span);
}

bool same_tokens(const TokenTree& a, const TokenTree& b) {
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
