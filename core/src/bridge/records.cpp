// Reading token streams from the bridge's flat records and writing them back. Both walks keep an
// explicit stack: the input may nest far deeper than the machine stack would take.
#include "bridge/records.h"

#include <limits>
#include <utility>

#include "syntax/str.h"
#include "syntax/vec.h"

namespace lk::bridge {
namespace {

Text fault_at(Str what, size_t word) { return Text(what) + " at word " + decimal(word); }

// Each distinct text read so far, of each kind, with the first tree made of it: repeats of an
// identifier share that tree's payload. Open addressing in a power-of-two table at most half full,
// which at -Og costs far less than a node-based map (and its header, in the build).
class TextTable {
 public:
  // The tree for `text` of `kind`, and whether it is new (its tree then still to be made).
  std::pair<TokenTree*, bool> find_or_add(uint8_t kind, Str text) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    size_t at = hash(kind, text) & (slots_.size() - 1);
    while (slots_[at].used) {
      if (slots_[at].kind == kind && slots_[at].text == text) return {&slots_[at].tree, false};
      at = (at + 1) & (slots_.size() - 1);
    }
    Slot& slot = slots_[at];
    slot.used = true;
    slot.kind = kind;
    slot.text = text;
    ++used_;
    return {&slot.tree, true};
  }

 private:
  struct Slot {
    Str text;
    uint8_t kind = 0;
    bool used = false;
    TokenTree tree;
  };

  static size_t hash(uint8_t kind, Str text) {
    uint64_t h = 1469598103934665603ull ^ kind;  // FNV-1a
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }

  void grow() {
    Vec<Slot> old = std::move(slots_);
    slots_ = Vec<Slot>(old.empty() ? 16 : 2 * old.size());
    for (Slot& slot : old) {
      if (!slot.used) continue;
      size_t at = hash(slot.kind, slot.text) & (slots_.size() - 1);
      while (slots_[at].used) at = (at + 1) & (slots_.size() - 1);
      slots_[at] = std::move(slot);
    }
  }

  Vec<Slot> slots_;
  size_t used_ = 0;
};

// The characters the host accepts as punctuation.
bool is_punct_char(uint32_t ch) {
  constexpr Str kPuncts = "=<>!~+-*/%^&|@.,;:#$?'";
  return ch < 0x80 && ch != 0 && kPuncts.find(static_cast<char>(ch)) != Str::npos;
}

// A group whose children are still being read: they are the reader's pending trees from `first`.
struct OpenGroup {
  Delimiter delimiter = Delimiter::None;
  Span span, open, close;
  int32_t host = kFresh;
  size_t first = 0;
};

class Reader {
 public:
  explicit Reader(const lk_stream& stream) : stream_(stream) {}

  Decoded read() {
    if ((stream_.word_count != 0 && stream_.words == nullptr) ||
        (stream_.text_len != 0 && stream_.text == nullptr)) {
      return fault("null buffer with a non-zero length");
    }
    Vec<OpenGroup> open(1);  // open[0] is the top level
    // The children of every open group, in order: a group's own vector is made when it closes,
    // at its exact size, where one grown a tree at a time may take up to twice what it holds.
    TokenVec pending;
    while (pos_ < stream_.word_count) {
      const size_t start = pos_;
      const uint32_t head = stream_.words[pos_];
      const uint32_t payload = head >> 8;
      switch (head & 0xFF) {
        case kGroup: {
          if (!take(kGroupWords)) return fault("truncated group record", start);
          if (payload > static_cast<uint32_t>(Delimiter::None)) {
            return fault("bad delimiter", start);
          }
          OpenGroup group;
          group.delimiter = static_cast<Delimiter>(payload);
          group.span = span(start + 1);
          group.open = span(start + 3);
          group.close = span(start + 5);
          if (!host(start + 7, group.host)) return fault("bad host index", start);
          group.first = pending.size();
          if (open.size() > kMaxDepth) {
            Decoded out;
            out.tokens = Error::too_deep(group.open);
            return out;
          }
          open.push_back(std::move(group));
          break;
        }
        case kEnd: {
          ++pos_;
          if (payload != 0) return fault("bad end record", start);
          if (open.size() == 1) return fault("end record without an open group", start);
          const OpenGroup done = open.back();
          open.pop_back();
          TokenTree tree = TokenTree::group(done.delimiter, take_pending(pending, done.first),
                                            done.span, done.open, done.close);
          tree.set_host(done.host);
          pending.push_back(std::move(tree));
          break;
        }
        case kIdent: {
          if (!take(kIdentWords)) return fault("truncated ident record", start);
          if (payload > 1) return fault("bad raw flag", start);
          int32_t host_index;
          Str text;
          if (!host(start + 3, host_index)) return fault("bad host index", start);
          if (!text_at(start + 4, text)) return fault("ident text out of range", start);
          TokenTree tree = leaf(payload == 1 ? kRawIdentText : kIdentText, text, span(start + 1));
          tree.set_host(host_index);
          pending.push_back(std::move(tree));
          break;
        }
        case kPunct: {
          if (!take(kPunctWords)) return fault("truncated punct record", start);
          const uint32_t spacing = payload & 0xFF;
          const uint32_t ch = payload >> 8;
          if (spacing > 1) return fault("bad spacing", start);
          if (!is_punct_char(ch)) return fault("bad punctuation character", start);
          int32_t host_index;
          if (!host(start + 3, host_index)) return fault("bad host index", start);
          TokenTree tree = TokenTree::punct(static_cast<char>(ch), static_cast<Spacing>(spacing),
                                            span(start + 1));
          tree.set_host(host_index);
          pending.push_back(std::move(tree));
          break;
        }
        case kLiteral: {
          if (!take(kLiteralWords)) return fault("truncated literal record", start);
          if (payload != 0) return fault("bad literal record", start);
          int32_t host_index;
          Str text;
          if (!host(start + 3, host_index)) return fault("bad host index", start);
          if (!text_at(start + 4, text)) return fault("literal text out of range", start);
          TokenTree tree = leaf(kLiteralText, text, span(start + 1));
          tree.set_host(host_index);
          pending.push_back(std::move(tree));
          break;
        }
        default:
          return fault("bad record tag", start);
      }
    }
    if (open.size() != 1) return fault("group without an end record", pos_);
    Decoded out;
    out.tokens = take_pending(pending, 0);
    return out;
  }

 private:
  // The trees move as their bytes, the whole run at once.
  static TokenVec take_pending(TokenVec& pending, size_t first) {
    TokenVec trees;
    const size_t count = pending.size() - first;
    if (count == 0) return trees;
    trees.reserve(count);
    copy_bytes(trees.extend_raw(count), pending.data() + first, count * sizeof(TokenTree));
    pending.forget_from(first);
    return trees;
  }

  static Decoded fault(Str what, size_t word = 0) {
    Decoded out;
    out.fault = fault_at(what, word);
    return out;
  }

  // Consumes a record of `words` words if the stream holds that many.
  bool take(uint32_t words) {
    if (stream_.word_count - pos_ < words) return false;
    pos_ += words;
    return true;
  }

  Span span(size_t at) const { return {stream_.words[at], stream_.words[at + 1]}; }

  bool host(size_t at, int32_t& out) const {
    const uint32_t word = stream_.words[at];
    if (word == kFreshHost) {
      out = kFresh;
      return true;
    }
    if (word > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(word);
    return true;
  }

  // Identifiers and literals are never empty.
  bool text_at(size_t at, Str& out) const {
    const size_t offset = stream_.words[at];
    const size_t length = stream_.words[at + 1];
    if (length == 0 || offset > stream_.text_len || length > stream_.text_len - offset) {
      return false;
    }
    out = Str(reinterpret_cast<const char*>(stream_.text) + offset, length);
    return true;
  }

  enum TextKind { kIdentText, kRawIdentText, kLiteralText };

  // Leaves of the same kind and text share one payload: an input repeats a few names, keywords
  // and numbers many times, and the payload holds nothing else.
  TokenTree leaf(TextKind kind, Str text, Span span) {
    auto [first, fresh] = texts_.find_or_add(kind, text);
    if (fresh) {
      *first = kind == kLiteralText ? TokenTree::literal(text, span)
                                    : TokenTree::ident(text, span, kind == kRawIdentText);
    }
    TokenTree tree = *first;
    tree.set_span(span);
    return tree;
  }

  const lk_stream& stream_;
  size_t pos_ = 0;
  TextTable texts_;
};

// Stores each word through a pointer into room made ahead, a record's worth at a time: a push per
// word was the largest single cost of writing the derive's output at -Og, where each push is a
// call. The room is the output's own block, past the words it counts, so that the records are
// not copied again once written.
class Writer {
 public:
  explicit Writer(Records& out) : out_(out), at_(out.words.data() + out.words.size()), end_(at_) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool write(const TokenVec& tokens) {
    // Where the walk left each group around the current one, innermost last; the current run of
    // trees is kept in locals.
    struct Run {
      const TokenTree* at;
      const TokenTree* end;
    };
    Vec<Run> outer;
    const TokenTree* at = tokens.begin();
    const TokenTree* end = tokens.end();
    bool ok = true;
    while (ok) {
      if (at == end) {
        if (outer.empty()) break;
        if (end_ - at_ < static_cast<ptrdiff_t>(kEndWords)) grow(tokens.size());
        *at_++ = kEnd;
        at = outer.back().at;
        end = outer.back().end;
        outer.pop_back();
        continue;
      }
      const TokenTree& next = *at++;
      const TokenTree& t = next.is_group(Delimiter::None) ? single_literal(next) : next;
      if (end_ - at_ < static_cast<ptrdiff_t>(kGroupWords)) grow(tokens.size());
      ok = put(t);
      if (t.is_group() && t.host() == kFresh) {
        outer.push_back({at, end});
        const TokenVec& inner = t.stream();
        at = inner.begin();
        end = inner.end();
      }
    }
    count_written();
    return ok;
  }

 private:
  // Counts the words written past the output's end as its own.
  void count_written() {
    out_.words.extend_raw(static_cast<size_t>(at_ - (out_.words.data() + out_.words.size())));
  }

  // Room for the largest record at `at_`, past the output's counted words: resizing would zero
  // the new words, one at a time at -Og. The first room takes a guess from the top-level count.
  void grow(size_t top_level) {
    count_written();
    Vec<uint32_t>& words = out_.words;
    const size_t used = words.size();
    const size_t guess = 8 * top_level > 1024 ? 8 * top_level : size_t{1024};
    words.reserve(used + (used > guess ? used : guess));
    at_ = words.data() + used;
    end_ = words.data() + words.capacity();
  }

  // One record at `at_`, which has room for the largest; false when the text would outgrow the
  // 32-bit offsets.
  LK_INLINE bool put(const TokenTree& t) {
    uint32_t* w = at_;
    switch (t.kind()) {
      case TokenKind::Group:
        if (t.host() != kFresh) {
          w[0] = kHostGroup;
          spans_and_host(w, t);
          at_ += kHostGroupWords;
          return true;
        }
        w[0] = kGroup | static_cast<uint32_t>(t.delimiter()) << 8;
        w[1] = t.span().lo;
        w[2] = t.span().hi;
        w[3] = t.span_open().lo;
        w[4] = t.span_open().hi;
        w[5] = t.span_close().lo;
        w[6] = t.span_close().hi;
        w[7] = host(t);
        at_ += kGroupWords;
        return true;
      case TokenKind::Ident:
        w[0] = kIdent | static_cast<uint32_t>(t.is_raw()) << 8;
        spans_and_host(w, t);
        at_ += kIdentWords;
        return text(w + 4, t.text());
      case TokenKind::Punct:
        w[0] = kPunct | static_cast<uint32_t>(t.spacing()) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(t.punct_char())) << 16;
        spans_and_host(w, t);
        at_ += kPunctWords;
        return true;
      case TokenKind::Literal:
        w[0] = kLiteral;
        spans_and_host(w, t);
        at_ += kLiteralWords;
        return text(w + 4, t.text());
    }
    return true;
  }

  // A `$l:literal` fragment goes back to the compiler as its literal: rustc reads an invisible
  // group that a macro returns as a group of unknown content, which it refuses after `-` in a
  // const argument (`N<-$l>`). A single literal needs no group to keep its precedence; a fragment
  // of `-1` keeps its group (`⟦-1⟧.abs()`).
  static const TokenTree& single_literal(const TokenTree& t) {
    const TokenTree* inner = &t;
    while (inner->is_group(Delimiter::None) && inner->stream().size() == 1) {
      inner = &inner->stream()[0];
    }
    return inner->is_literal() ? *inner : t;
  }

  LK_INLINE static uint32_t host(const TokenTree& t) {
    return t.host() == kFresh ? kFreshHost : static_cast<uint32_t>(t.host());
  }

  LK_INLINE static void spans_and_host(uint32_t* w, const TokenTree& t) {
    w[1] = t.span().lo;
    w[2] = t.span().hi;
    w[3] = host(t);
  }

  // Writes the offset and length words of `text`, appended unless a tree of the same payload
  // wrote it already; false when the text would outgrow 32 bits.
  bool text(uint32_t* w, Str text) {
    w[1] = static_cast<uint32_t>(text.size());
    Written& seen = written_[slot_of(text.data())];
    if (seen.chars == text.data()) {
      w[0] = seen.offset;
      return true;
    }
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    if (out_.text.size() > kLimit || text.size() > kLimit - out_.text.size()) return false;
    w[0] = static_cast<uint32_t>(out_.text.size());
    seen = {text.data(), w[0]};
    out_.text += text;
    return true;
  }

  // A payload's text, by where its bytes are: copies of a tree share that block, so repeats of an
  // identifier (the item's name, a template's fixed words filled again) point at the text the
  // first one wrote. A direct-mapped table of the latest: a miss only writes the text again.
  struct Written {
    const char* chars;
    uint32_t offset;
  };
  static constexpr size_t kWrittenSlots = 256;
  static size_t slot_of(const char* chars) {
    const auto at = reinterpret_cast<uintptr_t>(chars);
    return static_cast<size_t>((at >> 4) ^ (at >> 12)) & (kWrittenSlots - 1);
  }

  Records& out_;
  Written written_[kWrittenSlots] = {};
  uint32_t* at_;   // the next word to write, in the room past the output's counted words
  uint32_t* end_;  // the end of that room
};

}  // namespace

Decoded decode(const lk_stream* stream) {
  if (stream == nullptr) return Decoded{};
  return Reader(*stream).read();
}

size_t record_count(const lk_stream* stream) {
  if (stream == nullptr || stream->words == nullptr) return 0;
  const size_t words = stream->word_count;
  size_t records = 0;
  size_t at = 0;
  while (at < words) {
    size_t length = 0;
    switch (stream->words[at] & 0xFF) {
      case kGroup:
        length = kGroupWords;
        break;
      case kEnd:
        length = kEndWords;
        break;
      case kIdent:
        length = kIdentWords;
        break;
      case kPunct:
        length = kPunctWords;
        break;
      case kLiteral:
        length = kLiteralWords;
        break;
      default:
        return records + (words - at);
    }
    ++records;
    at += length;
  }
  return records;
}

bool encode(const TokenVec& tokens, Records& out) { return Writer(out).write(tokens); }

}  // namespace lk::bridge
