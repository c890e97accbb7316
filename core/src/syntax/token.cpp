// Construction, comparison and display of token trees.
#include "syntax/token.h"

#include <cstdint>
#include <new>

namespace lk {

// Immutable, so sharing them holds no state; and never destroyed: a static with a destructor
// registers it with the C++ runtime, which would run it inside the compiler's process at exit.
const TokenVec& TokenTree::empty_stream() {
  static const TokenVec& kEmpty = *new TokenVec();
  return kEmpty;
}

TokenTree::TokenTree(TokenTree&& other) noexcept {
  fields_of(other);
  other.clear_fields();
}

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this != &other) {
    release();
    fields_of(other);
    other.clear_fields();
  }
  return *this;
}

// Payloads live in the call's arena where there is one (syntax/arena.h), as vectors do.
void TokenTree::destroy() {
  if (kind_ == TokenKind::Group) {
    auto* group = static_cast<detail::GroupPayload*>(payload_);
    group->~GroupPayload();
    block_free(group, sizeof(detail::GroupPayload));
  } else {
    auto* text = static_cast<detail::TextPayload*>(payload_);
    const size_t bytes = sizeof(detail::TextPayload) + text->size;
    text->~TextPayload();
    block_free(text, bytes);
  }
  payload_ = nullptr;
}

namespace {

// Same leaf or same group header, not looking inside groups; groups inside must be the very same
// trees for `regroup` to give back the original, which holds when their own regroup did.
bool same_leaf_or_header(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  switch (a.kind()) {
    case TokenKind::Group:
      return a.delimiter() == b.delimiter() && a.span_open() == b.span_open() &&
             a.span_close() == b.span_close();
    case TokenKind::Ident:
      return a.is_raw() == b.is_raw() && a.text() == b.text();
    case TokenKind::Punct:
      return a.punct_char() == b.punct_char() && a.spacing() == b.spacing();
    case TokenKind::Literal:
      return a.text() == b.text();
  }
  return false;
}

bool same_shallow(const TokenTree& a, const TokenTree& b) {
  // Every empty group's content counts as one and the same.
  return a.host() == b.host() && same_leaf_or_header(a, b) &&
         (!a.is_group() || &a.stream() == &b.stream() ||
          (a.stream().empty() && b.stream().empty()));
}

// A text payload: its bytes follow it in the same block.
detail::TokenPayload* make_text(Str text) {
  void* block = block_alloc(sizeof(detail::TextPayload) + text.size());
  auto* payload = new (block) detail::TextPayload();
  payload->size = text.size();
  if (!text.empty()) copy_bytes(payload + 1, text.data(), text.size());
  return payload;
}

}  // namespace

TokenTree TokenTree::ident(Str text, Span span, bool raw) {
  TokenTree t;
  t.kind_ = TokenKind::Ident;
  t.flags_ = raw ? kRaw : 0;
  t.span_ = span;
  t.payload_ = make_text(text);
  return t;
}

TokenTree TokenTree::punct(char ch, Spacing spacing, Span span) {
  TokenTree t;
  t.kind_ = TokenKind::Punct;
  t.punct_ = ch;
  t.set_spacing(spacing);
  t.span_ = span;
  return t;
}

TokenTree TokenTree::literal(Str text, Span span) {
  TokenTree t;
  t.kind_ = TokenKind::Literal;
  t.span_ = span;
  t.payload_ = make_text(text);
  return t;
}

TokenTree TokenTree::group(Delimiter delimiter, TokenVec stream, Span span) {
  return group(delimiter, std::move(stream), span, span, span);
}

TokenTree TokenTree::group(Delimiter delimiter, TokenVec stream, Span span, Span open, Span close) {
  TokenTree t;
  t.kind_ = TokenKind::Group;
  t.delimiter_ = delimiter;
  t.span_ = span;
  // Nothing below throws once the block is there: the stream moves.
  t.payload_ = new (block_alloc(sizeof(detail::GroupPayload)))
      detail::GroupPayload(open, close, std::move(stream));
  return t;
}

TokenTree TokenTree::regroup(const TokenTree& original, TokenVec stream) {
  const TokenVec& old = original.stream();
  if (old.size() == stream.size()) {
    bool same = true;
    for (size_t i = 0; i < old.size() && same; ++i) same = same_shallow(old[i], stream[i]);
    if (same) return original;
  }
  return group(original.delimiter_, std::move(stream), original.span_, original.span_open(),
               original.span_close());
}

void TokenTree::set_span(Span span) {
  span_ = span;
  const detail::GroupPayload* group = group_payload();
  if (!group || (group->open == span && group->close == span)) return;
  auto* own = static_cast<detail::GroupPayload*>(payload_);
  if (load_acquire(own->refs) == 1) {
    own->open = own->close = span;
    return;
  }
  // The delimiters' spans live in the payload, which copies share: this tree takes its own.
  TokenTree respanned = TokenTree::group(delimiter_, group->stream, span);
  respanned.host_ = host_;
  *this = std::move(respanned);
}

bool operator==(const TokenTree& a, const TokenTree& b) {
  return same_leaf_or_header(a, b) && (!a.is_group() || a.stream() == b.stream());
}

void extend(TokenVec& out, const TokenVec& tail) { extend(out, tail.begin(), tail.end()); }

// A tree's value is its fields and its payload's count: the bytes of a run copy every field at
// once, where a copy per tree was two calls at the level the core is compiled at.
void extend(TokenVec& out, const TokenTree* first, const TokenTree* last) {
  const auto count = static_cast<size_t>(last - first);
  if (count == 0) return;
  // Growing may move the block the run lies in.
  const auto from = reinterpret_cast<uintptr_t>(first) - reinterpret_cast<uintptr_t>(out.data());
  const bool own = from < out.size() * sizeof(TokenTree);
  TokenTree* to = out.extend_raw(count);
  const void* source =
      own ? reinterpret_cast<const char*>(out.data()) + from : static_cast<const void*>(first);
  copy_bytes(to, source, count * sizeof(TokenTree));
  for (TokenTree *t = to, *end = to + count; t != end; ++t) {
    if (t->payload_) count_up(t->payload_->refs);
  }
}

// The trees move as their bytes (`kRelocatable`), the whole run at once.
void extend(TokenVec& out, TokenVec&& tail) {
  if (out.empty()) {
    out = std::move(tail);
    return;
  }
  if (tail.empty()) return;  // its block may be null, which no byte copy may be given
  copy_bytes(out.extend_raw(tail.size()), tail.data(), tail.size() * sizeof(TokenTree));
  tail.forget_from(0);
}

void let_go(TokenVec&& tokens) {
  if (in_call_arena()) tokens.forget_from(0);
}

namespace {

void append_text(Text& out, const TokenVec& tokens);

void append_text(Text& out, const TokenTree& t, bool& glue) {
  if (!out.empty() && !glue && out.back() != ' ') out += ' ';
  glue = false;
  switch (t.kind()) {
    case TokenKind::Ident:
      if (t.is_raw()) out += "r#";
      out += t.text();
      break;
    case TokenKind::Literal:
      out += t.text();
      break;
    case TokenKind::Punct:
      out += t.punct_char();
      glue = t.spacing() == Spacing::Joint;
      break;
    case TokenKind::Group: {
      static constexpr const char* kOpen[] = {"(", "{", "[", ""};
      static constexpr const char* kClose[] = {")", "}", "]", ""};
      const auto d = static_cast<int>(t.delimiter());
      out += kOpen[d];
      append_text(out, t.stream());
      out += kClose[d];
      break;
    }
  }
}

void append_text(Text& out, const TokenVec& tokens) {
  bool glue = true;  // no space right after an opening delimiter
  for (const TokenTree& t : tokens) append_text(out, t, glue);
}

}  // namespace

Text to_string(const TokenVec& tokens) {
  Text out;
  append_text(out, tokens);
  return out;
}

Text to_string(const TokenTree& token) { return to_string(TokenVec{token}); }

}  // namespace lk
