// Filling token templates, and comparing and dumping token trees for tests.
#include "syntax/quote.h"

#include <utility>
#include <vector>

#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/node.h"
#include "syntax/text.h"

namespace lk {
namespace {

constexpr std::string_view kOpenSlot = "\xC2\xAB";  // «
constexpr size_t kSlotMarks = 4;                    // the bytes of « and »

bool is_slot(const TokenTree& t) {
  return t.is_ident() && t.text().size() > kSlotMarks && starts_with(t.text(), kOpenSlot);
}

std::string_view slot_name(const TokenTree& t) {
  return std::string_view(t.text()).substr(2, t.text().size() - kSlotMarks);
}

// A slot's name and how it repeats: `«name»`, `«name*»`, `«name,*»`.
struct SlotSpec {
  std::string_view name;
  enum class Repeat : uint8_t { None, Concatenated, CommaSeparated } repeat = Repeat::None;
};

SlotSpec slot_spec(std::string_view text) {
  if (text.size() > 2 && ends_with(text, ",*")) {
    return {text.substr(0, text.size() - 2), SlotSpec::Repeat::CommaSeparated};
  }
  if (text.size() > 1 && text.back() == '*') {
    return {text.substr(0, text.size() - 1), SlotSpec::Repeat::Concatenated};
  }
  return {text};
}

struct Filling {
  std::initializer_list<QuoteArg> args;
  Span span;
  std::vector<bool> used;

  const QuoteArg* find(std::string_view name) const {
    for (const QuoteArg& arg : args) {
      if (arg.name() == name) return &arg;
    }
    return nullptr;
  }

  const QuoteArg& take(std::string_view name) {
    size_t i = 0;
    for (const QuoteArg& arg : args) {
      if (arg.name() == name) {
        used[i] = true;
        return arg;
      }
      ++i;
    }
    internal_error("token template has no argument for «" + std::string(name) + "»");
  }

  void fill_slot(const SlotSpec& slot, TokenVec& out) {
    const QuoteArg& arg = take(slot.name);
    if ((slot.repeat == SlotSpec::Repeat::None) != (arg.pieces() == nullptr)) {
      internal_error(std::string("token template ") + (arg.pieces() ? "list «" : "slot «") +
                     std::string(slot.name) + "» " +
                     (arg.pieces() ? "fills a slot that does not repeat" : "repeats a non-list"));
    }
    if (!arg.pieces()) {
      out.insert(out.end(), arg.begin(), arg.end());
      return;
    }
    bool first = true;
    for (const TokenVec& piece : *arg.pieces()) {
      if (!first && slot.repeat == SlotSpec::Repeat::CommaSeparated) {
        out.push_back(TokenTree::punct(',', Spacing::Alone, span));
      }
      first = false;
      out.insert(out.end(), piece.begin(), piece.end());
    }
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
      filling.fill_slot(slot_spec(slot_name(t)), out);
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
      const QuoteArg* arg = filling.find(slot_spec(slot_name(tokens[i + 1])).name);
      out.back().set_spacing(spacing_before_slot(t.punct_char(), arg));
    }
  }
}

}  // namespace

QuoteArg::QuoteArg(std::string_view name, const Node& node) : name_(name) { print(node, owned_); }

QuoteArg::QuoteArg(std::string_view name, const Node* node) : name_(name) {
  if (node) print(*node, owned_);
}

TokenVec quote(Span span, std::string_view text, std::initializer_list<QuoteArg> args) {
  for (auto a = args.begin(); a != args.end(); ++a) {
    for (auto b = args.begin(); b != a; ++b) {
      if (a->name() == b->name()) {
        internal_error("token template argument «" + std::string(a->name()) + "» is given twice");
      }
    }
  }
  Result<TokenVec> tokens = lex_template(text, span);
  if (!tokens) internal_error("token template does not lex: " + tokens.error().text());
  Filling filling{args, span, std::vector<bool>(args.size())};
  TokenVec out;
  out.reserve(tokens->size());
  fill(*tokens, out, filling);
  size_t i = 0;
  for (const QuoteArg& arg : args) {
    if (!filling.used[i++]) {
      internal_error("token template has no slot «" + std::string(arg.name()) +
                     "» for its argument");
    }
  }
  return out;
}

TokenVec join_with(const std::vector<TokenVec>& pieces, char separator, Span span) {
  TokenVec out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back(TokenTree::punct(separator, Spacing::Alone, span));
    out.insert(out.end(), pieces[i].begin(), pieces[i].end());
  }
  return out;
}

TokenTree ident_at(std::string_view text, Span span) {
  if (starts_with(text, "r#")) return TokenTree::ident(text.substr(2), span, /*raw=*/true);
  return TokenTree::ident(text, span);
}

}  // namespace lk
