// Filling token templates, and comparing and dumping token trees for tests.
#include "syntax/quote.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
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
                        arg->begin()[1].is_ident() && arg->begin()->spacing() == Spacing::Joint;
  return lifetime ? Spacing::Alone : Spacing::Joint;
}

// A template as the filling reads it: lexed once, at the call site, into a flat program. A
// group without a slot stays one fixed tree, so that a template filled at the call site shares
// it instead of building it again.
struct Op {
  enum class Kind : uint8_t { Fixed, Slot, Open, Close } kind;
  // Fixed: a punct whose spacing waits for the slot after it.
  bool settle = false;
  Delimiter delimiter = Delimiter::None;  // Open
  uint32_t index = 0;                     // Fixed: into `fixed`; Slot: into `slots`
};

struct Template {
  std::string text;
  TokenVec fixed;
  std::vector<std::string> slot_texts;  // what each placeholder holds between « and »
  std::vector<SlotSpec> slots;          // read from `slot_texts`, whose strings they point into
  std::vector<Op> ops;
  size_t top_level = 0;  // fixed trees and slots outside any group, to size the output
};

bool has_slot(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (is_slot(t) || (t.is_group() && has_slot(t.stream()))) return true;
  }
  return false;
}

// Templates are short texts written in the code, so their nesting is shallow and recursion safe.
void compile(const TokenVec& tokens, Template& out, bool top) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (top) ++out.top_level;
    if (is_slot(t)) {
      out.ops.push_back({Op::Kind::Slot, false, Delimiter::None,
                         static_cast<uint32_t>(out.slot_texts.size())});
      out.slot_texts.emplace_back(slot_name(t));
      continue;
    }
    if (t.is_group() && has_slot(t.stream())) {
      out.ops.push_back({Op::Kind::Open, false, t.delimiter(), 0});
      compile(t.stream(), out, false);
      out.ops.push_back({Op::Kind::Close, false, t.delimiter(), 0});
      continue;
    }
    // The lexer marks a punct written against a slot as joint; the filling settles it.
    const bool settle = t.is_punct() && t.spacing() == Spacing::Joint && i + 1 < tokens.size() &&
                        is_slot(tokens[i + 1]);
    out.ops.push_back(
        {Op::Kind::Fixed, settle, Delimiter::None, static_cast<uint32_t>(out.fixed.size())});
    out.fixed.push_back(t);
  }
}

// The templates lexed so far, for the life of the process: a table of leaked entries, filled by
// whichever thread meets a text first (the host may expand on several threads at once). The
// generators write a few dozen templates; one that finds the table full is lexed for its call.
constexpr size_t kTemplateSlots = 1024;
std::atomic<const Template*> g_templates[kTemplateSlots];

uint64_t text_hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) {
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return h;
}

std::unique_ptr<Template> make_template(std::string_view text) {
  Result<TokenVec> tokens = lex_template(text, Span::call_site());
  if (!tokens) internal_error("token template does not lex: " + tokens.error().text());
  auto made = std::make_unique<Template>();
  made->text = std::string(text);
  compile(*tokens, *made, true);
  made->slots.reserve(made->slot_texts.size());
  for (const std::string& slot : made->slot_texts) made->slots.push_back(slot_spec(slot));
  return made;
}

// The template of `text`, from the table or lexed now; `local` holds one the table had no room for.
const Template& template_of(std::string_view text, std::unique_ptr<Template>& local) {
  const uint64_t hash = text_hash(text);
  for (size_t probe = 0; probe < kTemplateSlots; ++probe) {
    std::atomic<const Template*>& slot = g_templates[(hash + probe) % kTemplateSlots];
    const Template* found = slot.load(std::memory_order_acquire);
    if (found == nullptr) {
      std::unique_ptr<Template> made = make_template(text);
      if (slot.compare_exchange_strong(found, made.get(), std::memory_order_acq_rel)) {
        return *made.release();  // the table's for good
      }
      // Another thread filled the slot first; `found` is its template.
    }
    if (found->text == text) return *found;
  }
  local = make_template(text);
  return *local;
}

void push_fixed(const TokenTree& t, Span span, TokenVec& out);

// A fixed tree at `span`: as lexed when that is the call site, else rebuilt with every token and
// delimiter at `span`.
void push_respanned(const TokenTree& t, Span span, TokenVec& out) {
  if (!t.is_group()) {
    out.push_back(t);
    out.back().set_span(span);
    return;
  }
  TokenVec inner;
  inner.reserve(t.stream().size());
  for (const TokenTree& c : t.stream()) push_fixed(c, span, inner);
  out.push_back(TokenTree::group(t.delimiter(), std::move(inner), span, span, span));
}

void push_fixed(const TokenTree& t, Span span, TokenVec& out) {
  if (span == Span::call_site()) {
    out.push_back(t);
  } else {
    push_respanned(t, span, out);
  }
}

void fill(const Template& tmpl, TokenVec& out, Filling& filling) {
  // The streams of the groups open around the current position, innermost last.
  std::vector<TokenVec> open;
  TokenVec* current = &out;
  const std::vector<Op>& ops = tmpl.ops;
  for (size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    switch (op.kind) {
      case Op::Kind::Fixed:
        push_fixed(tmpl.fixed[op.index], filling.span, *current);
        if (op.settle) {
          const QuoteArg* arg = filling.find(tmpl.slots[ops[i + 1].index].name);
          current->back().set_spacing(spacing_before_slot(current->back().punct_char(), arg));
        }
        break;
      case Op::Kind::Slot:
        filling.fill_slot(tmpl.slots[op.index], *current);
        break;
      case Op::Kind::Open:
        open.emplace_back();
        current = &open.back();
        break;
      case Op::Kind::Close: {
        TokenVec inner = std::move(open.back());
        open.pop_back();
        current = open.empty() ? &out : &open.back();
        current->push_back(TokenTree::group(op.delimiter, std::move(inner), filling.span,
                                            filling.span, filling.span));
        break;
      }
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
  std::unique_ptr<Template> local;
  const Template& tmpl = template_of(text, local);
  Filling filling{args, span, std::vector<bool>(args.size())};
  TokenVec out;
  out.reserve(tmpl.top_level);
  fill(tmpl, out, filling);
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
