// Reading token streams from the bridge's flat records and writing them back as frames. Both walks
// keep an explicit stack: the input may nest far deeper than the machine stack would take.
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

// Writes the output as frames, innermost group first (see records.h), straight into the output's
// own block: each level of the walk first goes down into its fresh groups, whose frames must come
// before its own, and then writes its own frame in a second pass over its trees, a reference for
// each of those groups. So no record is copied again once written, and no level keeps more than
// where it is. Each word goes through a pointer into room made ahead, a frame's worth at a time: a
// push per word was the largest single cost of writing the derive's output at -Og, where each
// push is a call.
class Writer {
 public:
  explicit Writer(Records& out) : out_(out), at_(out.words.data() + out.words.size()), end_(at_) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool write(const TokenVec& tokens) {
    // Where the walk left each level around the current one, innermost last; the current level
    // is kept in locals. `group` is null for the top level.
    struct Level {
      const TokenTree* group;
      const TokenTree* begin;
      const TokenTree* at;
      const TokenTree* end;
    };
    Vec<Level> outer;
    const TokenTree* group = nullptr;
    const TokenTree* begin = tokens.begin();
    const TokenTree* at = begin;
    const TokenTree* end = tokens.end();
    for (;;) {
      if (at == end) {
        if (!frame(group, begin, end, tokens.size())) return false;
        if (outer.empty()) break;
        const Level& up = outer.back();
        group = up.group;
        begin = up.begin;
        at = up.at;
        end = up.end;
        outer.pop_back();
        continue;
      }
      const TokenTree& t = as_written(*at++);
      if (t.is_group() && t.host() == kFresh) {
        outer.push_back({group, begin, at, end});
        group = &t;
        begin = at = t.stream().begin();
        end = t.stream().end();
      }
    }
    count_written();
    return true;
  }

 private:
  // A `$l:literal` fragment goes back to the compiler as its literal: rustc reads an invisible
  // group that a macro returns as a group of unknown content, which it refuses after `-` in a
  // const argument (`N<-$l>`). A single literal needs no group to keep its precedence; a fragment
  // of `-1` keeps its group (`⟦-1⟧.abs()`).
  LK_INLINE static const TokenTree& as_written(const TokenTree& t) {
    return t.is_group(Delimiter::None) ? single_literal(t) : t;
  }
  static const TokenTree& single_literal(const TokenTree& t) {
    const TokenTree* inner = &t;
    while (inner->is_group(Delimiter::None) && inner->stream().size() == 1) {
      inner = &inner->stream()[0];
    }
    return inner->is_literal() ? *inner : t;
  }

  // The frame of `group` (null for the top level), whose trees are [begin, end) and whose fresh
  // groups' frames are written already; false when a count or the text outgrows 32 bits.
  bool frame(const TokenTree* group, const TokenTree* begin, const TokenTree* end,
             size_t top_level) {
    const size_t trees = static_cast<size_t>(end - begin);
    if (trees > std::numeric_limits<uint32_t>::max()) return false;
    // No record is longer than an identifier's.
    room(kFrameWords + kIdentWords * trees, top_level);
    uint32_t* header = at_;
    if (group != nullptr) {
      header[0] = kFrame | static_cast<uint32_t>(group->delimiter()) << 8;
      header[1] = group->span().lo;
      header[2] = group->span().hi;
    } else {
      header[0] = kFrame | kTopLevel << 8;
      header[1] = 0;
      header[2] = 0;
    }
    header[3] = static_cast<uint32_t>(trees);
    at_ += kFrameWords;
    uint32_t groups = 0;
    for (const TokenTree* child = begin; child != end; ++child) {
      const TokenTree& t = as_written(*child);
      if (t.is_group() && t.host() == kFresh) {
        *at_++ = kGroupRef;
        ++groups;
      } else if (!put(t)) {
        return false;
      }
    }
    header[4] = groups;
    return true;
  }

  // Counts the words written past the output's end as its own.
  void count_written() {
    out_.words.extend_raw(static_cast<size_t>(at_ - (out_.words.data() + out_.words.size())));
  }

  // Room for `words` at `at_`, past the output's counted words: resizing would zero the new
  // words, one at a time at -Og. The first room takes a guess from the top-level count.
  void room(size_t words, size_t top_level) {
    if (static_cast<size_t>(end_ - at_) >= words) return;
    count_written();
    Vec<uint32_t>& out = out_.words;
    const size_t used = out.size();
    const size_t guess = 8 * top_level > 1024 ? 8 * top_level : size_t{1024};
    size_t more = used > guess ? used : guess;
    if (more < words) more = words;
    out.reserve(used + more);
    at_ = out.data() + used;
    end_ = out.data() + out.capacity();
  }

  // One leaf record (a host group among them) at `at_`, which has room for it; false when the
  // text would outgrow the 32-bit offsets.
  LK_INLINE bool put(const TokenTree& t) {
    uint32_t* w = at_;
    switch (t.kind()) {
      case TokenKind::Group:
        w[0] = kHostGroup;
        spans_and_host(w, t);
        at_ += kHostGroupWords;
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

  LK_INLINE static void spans_and_host(uint32_t* w, const TokenTree& t) {
    w[1] = t.span().lo;
    w[2] = t.span().hi;
    w[3] = t.host() == kFresh ? kFreshHost : static_cast<uint32_t>(t.host());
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
