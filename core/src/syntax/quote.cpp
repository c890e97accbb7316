// Filling token templates: each lexed once per process into a flat program of fixed trees, slots
// and groups.
#include "syntax/quote.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "syntax/arena.h"
#include "syntax/error.h"
#include "syntax/node.h"
#include "syntax/template_lexer.h"
#include "syntax/text.h"
#include "syntax/vec.h"

namespace lk {
namespace {

constexpr Str kOpenSlot = "\xC2\xAB";  // «
constexpr size_t kSlotMarks = 4;       // the bytes of « and »

bool is_slot(const TokenTree& t) {
  return t.is_ident() && t.text().size() > kSlotMarks && starts_with(t.text(), kOpenSlot);
}

Str slot_name(const TokenTree& t) { return Str(t.text()).substr(2, t.text().size() - kSlotMarks); }

// A slot's name and how it repeats: `«name»`, `«name*»`, `«name,*»`, `«name,*,»`.
struct SlotSpec {
  Str name;
  enum class Repeat : uint8_t {
    None,
    Concatenated,
    CommaSeparated,
    CommaTerminated
  } repeat = Repeat::None;
  bool last = false;  // no later slot of the template names the same argument
};

SlotSpec slot_spec(Str text) {
  if (text.size() > 3 && ends_with(text, ",*,")) {
    return {text.substr(0, text.size() - 3), SlotSpec::Repeat::CommaTerminated};
  }
  if (text.size() > 2 && ends_with(text, ",*")) {
    return {text.substr(0, text.size() - 2), SlotSpec::Repeat::CommaSeparated};
  }
  if (text.size() > 1 && text.back() == '*') {
    return {text.substr(0, text.size() - 1), SlotSpec::Repeat::Concatenated};
  }
  return {text};
}

// A template as the filling reads it: lexed once, at the call site, into a flat program. A
// group without a slot stays one fixed tree, so that a template filled at the call site shares
// it instead of building it again.
struct Op {
  enum class Kind : uint8_t { Fixed, Slot, Open, Close } kind;
  // Fixed: the run's last tree is a punct whose spacing waits for the slot after it.
  bool settle = false;
  Delimiter delimiter = Delimiter::None;  // Open and Close
  uint32_t index = 0;  // Fixed: into `fixed`; Slot: into `slots`; Open: its Close's position
  uint32_t count = 1;  // Fixed: the trees of the run, copied in one piece
};

// Which argument each slot takes, for one list of argument names. A generator fills each
// template from one place, with the same names every time, so every filling after the first
// holds the names' addresses to these instead of matching each slot's name against each
// argument's. Made once a template, for its first list, and kept with it: one block of the heap,
// its arrays after it, so that making one is plain stores with nothing to undo.
struct Binding {
  size_t args;  // how many arguments the call gave
  // Then, for each argument, where its name is and its size, and for each slot, the position of
  // its argument.
  const char* const* name_data() const { return reinterpret_cast<const char* const*>(this + 1); }
  const size_t* name_sizes() const { return reinterpret_cast<const size_t*>(name_data() + args); }
  const uint32_t* arg_of() const { return reinterpret_cast<const uint32_t*>(name_sizes() + args); }
};

struct Template {
  Text text;
  TokenVec fixed;
  Vec<Text> slot_texts;  // what each placeholder holds between « and »
  Vec<SlotSpec> slots;   // read from `slot_texts`, whose strings they point into
  Vec<Op> ops;
  // Only a template kept for good in the table gets a binding, published once (from the heap).
  bool kept = false;
  mutable const Binding* binding = nullptr;
};

bool has_slot(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (is_slot(t) || (t.is_group() && has_slot(t.stream()))) return true;
  }
  return false;
}

// Templates are short texts written in the code, so their nesting is shallow and recursion safe.
void compile(const TokenVec& tokens, Template& out) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TokenTree& t = tokens[i];
    if (is_slot(t)) {
      out.ops.push_back(
          {Op::Kind::Slot, false, Delimiter::None, static_cast<uint32_t>(out.slot_texts.size())});
      out.slot_texts.emplace_back(slot_name(t));
      continue;
    }
    if (t.is_group() && has_slot(t.stream())) {
      const size_t open = out.ops.size();
      out.ops.push_back({Op::Kind::Open, false, t.delimiter(), 0});
      compile(t.stream(), out);
      out.ops[open].index = static_cast<uint32_t>(out.ops.size());
      out.ops.push_back({Op::Kind::Close, false, t.delimiter(), 0});
      continue;
    }
    // The lexer marks a punct written against a slot as joint; the filling settles it.
    const bool settle = t.is_punct() && t.spacing() == Spacing::Joint && i + 1 < tokens.size() &&
                        is_slot(tokens[i + 1]);
    const auto index = static_cast<uint32_t>(out.fixed.size());
    if (!out.ops.empty() && out.ops.back().kind == Op::Kind::Fixed &&
        out.ops.back().index + out.ops.back().count == index) {
      Op& run = out.ops.back();  // never one that settles: a slot follows that one
      ++run.count;
      run.settle = settle;
    } else {
      out.ops.push_back({Op::Kind::Fixed, settle, Delimiter::None, index});
    }
    out.fixed.push_back(t);
  }
}

// Returned by value: a move keeps the slots' views valid, as the strings they point into stay in
// the moved vector's block.
Template make_template(Str text) {
  const TokenVec tokens = lex_template(text, Span::call_site());
  Template made;
  made.text = Text(text);
  compile(tokens, made);
  made.slots.reserve(made.slot_texts.size());
  for (const Text& slot : made.slot_texts) made.slots.push_back(slot_spec(slot));
  for (size_t i = 0; i < made.slots.size(); ++i) {
    made.slots[i].last = true;
    for (size_t later = i + 1; later < made.slots.size(); ++later) {
      if (made.slots[later].name == made.slots[i].name) made.slots[i].last = false;
    }
  }
  return made;
}

// As `a == b`, without the calls that comparison makes at -O0.
bool same_text(Str a, Str b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The templates lexed so far, for the life of the process: a table of leaked entries, filled by
// whichever thread meets a text first (the host may expand on several threads at once). It is
// looked up by where the text is, as the generators' templates are literals, and an entry is
// taken only when its text is the same. The generators write a few dozen templates; one that
// finds the table full is lexed for its call. The slots are read and filled with the atomics of
// syntax/portable.h, as a token's count is, which spares the unit the <atomic> header.
constexpr size_t kTemplateSlots = 1024;

// From the heap, never from the arena of the call that happens to meet the text first.
const Template* lex_for_good(Str text) {
  HeapScope heap;
  auto* made = new Template(make_template(text));
  made->kept = true;
  return made;
}
const Template* g_templates[kTemplateSlots];

const Template& template_of(Str text, std::optional<Template>& local) {
  const auto at = reinterpret_cast<uintptr_t>(text.data());
  const size_t home = static_cast<size_t>((at ^ (at >> 12)) * 0x9E3779B97F4A7C15ull >> 54);
  for (size_t probe = 0; probe < kTemplateSlots; ++probe) {
    const Template** slot = &g_templates[(home + probe) % kTemplateSlots];
    const Template* found = load_acquire(*slot);
    if (found == nullptr) {
      const Template* made = lex_for_good(text);
      if (fill_empty(*slot, found, made)) {
        return *made;  // the table's for good
      }
      HeapScope heap;
      delete made;
      // Another thread filled the slot first; `found` is its template.
    }
    if (same_text(found->text, text)) return *found;
  }
  local.emplace(make_template(text));
  return *local;
}

// The spacing of a template punct written right before a slot: what the same text would lex to.
// `'` starts a lifetime; any other punct joins only a punct that begins the filling, and the
// `'` of a lifetime does not count as one.
Spacing spacing_before_slot(char ch, const QuoteArg& arg) {
  if (ch == '\'') return Spacing::Joint;
  if (arg.size() == 0 || !arg.begin()->is_punct()) return Spacing::Alone;
  const bool lifetime = arg.begin()->is_punct('\'') && arg.size() > 1 &&
                        arg.begin()[1].is_ident() && arg.begin()->spacing() == Spacing::Joint;
  return lifetime ? Spacing::Alone : Spacing::Joint;
}

// One call's arguments, bound to the template's slots in the order they stand, so that the
// faults of a generator come out as they would filling the template from left to right.
class Filling {
 public:
  Filling(const Template& tmpl, std::initializer_list<QuoteArg> args, Span span)
      : tmpl_(tmpl), span_(span) {
    const size_t slots = tmpl.slots.size();
    bound_ = slots <= kInline ? inline_ : (spill_.resize(slots), spill_.data());
    if (bind_as_before(args)) return;
    bind(args);
    if (tmpl.kept && load_acquire(tmpl.binding) == nullptr) keep_binding(args);
  }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;

  // The template's binding, when the call names its arguments as the call that made it did (the
  // very same strings) and gives each slot an argument of its sort.
  bool bind_as_before(std::initializer_list<QuoteArg> args) {
    const Binding* binding = load_acquire(tmpl_.binding);
    if (binding == nullptr || binding->args != args.size()) return false;
    const QuoteArg* first = args.begin();
    const char* const* data = binding->name_data();
    const size_t* sizes = binding->name_sizes();
    for (size_t i = 0; i < args.size(); ++i) {
      const Str name = first[i].name();
      if (name.data() != data[i] || name.size() != sizes[i]) return false;
    }
    const uint32_t* arg_of = binding->arg_of();
    for (size_t s = 0; s < tmpl_.slots.size(); ++s) {
      const QuoteArg* arg = first + arg_of[s];
      if ((tmpl_.slots[s].repeat == SlotSpec::Repeat::None) != (arg->pieces() == nullptr)) {
        return false;  // a fault, which `bind` reports
      }
      bound_[s] = arg;
    }
    return true;
  }

  // Matches each slot's name against the arguments' names, reporting the generator's faults as
  // filling the template from left to right meets them.
  void bind(std::initializer_list<QuoteArg> args) {
    for (auto a = args.begin(); a != args.end(); ++a) {
      for (auto b = args.begin(); b != a; ++b) {
        if (same_text(a->name(), b->name())) {
          internal_error("token template argument «" + Text(a->name()) + "» is given twice");
        }
      }
    }
    const size_t slots = tmpl_.slots.size();
    const Template& tmpl = tmpl_;
    uint64_t used_bits = 0;
    Vec<bool> used_more(args.size() > 64 ? args.size() : 0);
    for (size_t s = 0; s < slots; ++s) {
      const SlotSpec& slot = tmpl.slots[s];
      const QuoteArg* arg = nullptr;
      size_t i = 0;
      for (const QuoteArg& a : args) {
        if (same_text(a.name(), slot.name)) {
          arg = &a;
          if (i < 64) {
            used_bits |= uint64_t{1} << i;
          } else {
            used_more[i] = true;
          }
          break;
        }
        ++i;
      }
      if (arg == nullptr) {
        internal_error("token template has no argument for «" + Text(slot.name) + "»");
      }
      if ((slot.repeat == SlotSpec::Repeat::None) != (arg->pieces() == nullptr)) {
        internal_error(
            Text("token template ") + (arg->pieces() ? "list «" : "slot «") + Text(slot.name) +
            "» " + (arg->pieces() ? "fills a slot that does not repeat" : "repeats a non-list"));
      }
      bound_[s] = arg;
    }
    size_t i = 0;
    for (const QuoteArg& arg : args) {
      const bool used = i < 64 ? (used_bits >> i & 1) != 0 : used_more[i];
      ++i;
      if (!used) {
        internal_error("token template has no slot «" + Text(arg.name()) + "» for its argument");
      }
    }
  }

  // Publishes the binding `bind` made, for the later fillings; another thread's may be first.
  void keep_binding(std::initializer_list<QuoteArg> args) {
    const size_t count = args.size();
    const size_t slots = tmpl_.slots.size();
    void* block = ::operator new(sizeof(Binding) + count * (sizeof(const char*) + sizeof(size_t)) +
                                 slots * sizeof(uint32_t));
    auto* made = new (block) Binding{count};
    auto** data = reinterpret_cast<const char**>(made + 1);
    auto* sizes = reinterpret_cast<size_t*>(data + count);
    auto* arg_of = reinterpret_cast<uint32_t*>(sizes + count);
    for (size_t i = 0; i < count; ++i) {
      data[i] = args.begin()[i].name().data();
      sizes[i] = args.begin()[i].name().size();
    }
    for (size_t s = 0; s < slots; ++s) arg_of[s] = static_cast<uint32_t>(bound_[s] - args.begin());
    const Binding* found = nullptr;
    if (!fill_empty(tmpl_.binding, found, static_cast<const Binding*>(made))) {
      ::operator delete(block);
    }
  }

  // The tokens a slot adds.
  size_t slot_size(size_t s) const {
    const QuoteArg& arg = *bound_[s];
    if (!arg.pieces()) return arg.size();
    size_t n = 0;
    for (const TokenVec& piece : *arg.pieces()) n += piece.size() + 1;
    return n;
  }

  // The trees the ops from `begin` up to `end` add at their own level.
  size_t level_size(size_t begin, size_t end) const {
    size_t n = 0;
    for (size_t i = begin; i < end; ++i) {
      const Op& op = tmpl_.ops[i];
      if (op.kind == Op::Kind::Slot) {
        n += slot_size(op.index);
      } else if (op.kind == Op::Kind::Fixed) {
        n += op.count;
      } else {
        ++n;
        if (op.kind == Op::Kind::Open) i = op.index;  // past its Close
      }
    }
    return n;
  }

  void fill(TokenVec& out) {
    const Vec<Op>& ops = tmpl_.ops;
    out.reserve(level_size(0, ops.size()));
    // The streams of the groups open around the current position, innermost last.
    Vec<TokenVec> open;
    TokenVec* current = &out;
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      switch (op.kind) {
        case Op::Kind::Fixed:
          push_fixed_run(op, *current);
          if (op.settle) {
            const QuoteArg& arg = *bound_[ops[i + 1].index];
            current->back().set_spacing(spacing_before_slot(current->back().punct_char(), arg));
          }
          break;
        case Op::Kind::Slot:
          fill_slot(op.index, *current);
          break;
        case Op::Kind::Open:
          open.emplace_back();
          open.back().reserve(level_size(i + 1, op.index));
          current = &open.back();
          break;
        case Op::Kind::Close: {
          TokenVec inner = std::move(open.back());
          open.pop_back();
          current = open.empty() ? &out : &open.back();
          current->push_back(TokenTree::group(op.delimiter, std::move(inner), span_, span_, span_));
          break;
        }
      }
    }
  }

 private:
  static constexpr size_t kInline = 24;

  // A run of fixed trees at the call's span: as lexed when that is the call site, else rebuilt
  // with every token and delimiter at the span.
  void push_fixed_run(const Op& op, TokenVec& out) const {
    const TokenTree* first = &tmpl_.fixed[op.index];
    if (span_ == Span::call_site()) {
      extend(out, first, first + op.count);
      return;
    }
    for (uint32_t i = 0; i < op.count; ++i) push_fixed(first[i], out);
  }
  void push_fixed(const TokenTree& t, TokenVec& out) const {
    if (span_ == Span::call_site()) {
      out.push_back(t);
    } else if (!t.is_group()) {
      out.push_back(t);
      out.back().set_span(span_);
    } else {
      TokenVec inner;
      inner.reserve(t.stream().size());
      for (const TokenTree& c : t.stream()) push_fixed(c, inner);
      out.push_back(TokenTree::group(t.delimiter(), std::move(inner), span_, span_, span_));
    }
  }

  void fill_slot(size_t s, TokenVec& out) const {
    const SlotSpec& slot = tmpl_.slots[s];
    const QuoteArg& arg = *bound_[s];
    if (!arg.pieces()) {
      if (slot.last && arg.movable()) {
        extend(out, std::move(*arg.movable()));
      } else {
        extend(out, arg.begin(), arg.end());
      }
      return;
    }
    Vec<TokenVec>* movable = slot.last ? arg.movable_pieces() : nullptr;
    const size_t count = arg.pieces()->size();
    for (size_t i = 0; i < count; ++i) {
      if (i > 0 && slot.repeat == SlotSpec::Repeat::CommaSeparated) {
        out.push_back(TokenTree::punct(',', Spacing::Alone, span_));
      }
      if (movable) {
        extend(out, std::move((*movable)[i]));
      } else {
        extend(out, (*arg.pieces())[i]);
      }
      if (slot.repeat == SlotSpec::Repeat::CommaTerminated) {
        out.push_back(TokenTree::punct(',', Spacing::Alone, span_));
      }
    }
  }

  const Template& tmpl_;
  Span span_;
  const QuoteArg* inline_[kInline];
  Vec<const QuoteArg*> spill_;
  const QuoteArg** bound_;
};

// Fills the template of `text` with arguments `quote` has resolved.
TokenVec fill_template(Span span, Str text, std::initializer_list<QuoteArg> args) {
  std::optional<Template> local;
  Filling filling(template_of(text, local), args, span);
  TokenVec out;
  filling.fill(out);
  return out;
}

// The node arguments printed first, in place for the few a template takes, into storage that
// lives through the filling: apart, so that a call without nodes builds none of it.
TokenVec fill_printing_nodes(Span span, Str text, std::initializer_list<QuoteArg> args,
                             size_t nodes) {
  constexpr size_t kInlineNodes = 4;
  TokenVec inline_printed[kInlineNodes];
  Vec<TokenVec> spilled(nodes > kInlineNodes ? nodes : 0);
  TokenVec* printed = nodes > kInlineNodes ? spilled.data() : inline_printed;
  for (const QuoteArg& arg : args) {
    if (!arg.is_node()) continue;
    TokenVec& tokens = *printed++;
    if (arg.node()) print(*arg.node(), tokens);
    arg.bind_printed(tokens);
  }
  return fill_template(span, text, args);
}

}  // namespace

TokenVec quote(Span span, Str text, std::initializer_list<QuoteArg> args) {
  size_t nodes = 0;
  for (const QuoteArg& arg : args) {
    arg.resolve();
    if (arg.is_node()) ++nodes;
  }
  return nodes == 0 ? fill_template(span, text, args)
                    : fill_printing_nodes(span, text, args, nodes);
}

Vec<Str> lexed_templates() {
  Vec<Str> texts;
  for (const Template* const& slot : g_templates) {
    if (const Template* found = load_acquire(slot)) texts.push_back(found->text);
  }
  return texts;
}

}  // namespace lk
