// Reading token streams from the bridge's flat records and writing them back. Both walks keep an
// explicit stack: the input may nest far deeper than the machine stack would take.
#include "bridge/records.h"

#include <charconv>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace lk::bridge {
namespace {

std::string fault_at(std::string_view what, size_t word) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, word).ptr;
  std::string out(what);
  out += " at word ";
  out.append(digits, end);
  return out;
}

// The characters the host accepts as punctuation.
bool is_punct_char(uint32_t ch) {
  constexpr std::string_view kPuncts = "=<>!~+-*/%^&|@.,;:#$?'";
  return ch < 0x80 && ch != 0 && kPuncts.find(static_cast<char>(ch)) != std::string_view::npos;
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
    std::vector<OpenGroup> open(1);  // open[0] is the top level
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
          std::string_view text;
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
          std::string_view text;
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
  static TokenVec take_pending(TokenVec& pending, size_t first) {
    const auto from = pending.begin() + static_cast<ptrdiff_t>(first);
    TokenVec trees(std::make_move_iterator(from), std::make_move_iterator(pending.end()));
    pending.erase(from, pending.end());
    return trees;
  }

  static Decoded fault(std::string_view what, size_t word = 0) {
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
  bool text_at(size_t at, std::string_view& out) const {
    const size_t offset = stream_.words[at];
    const size_t length = stream_.words[at + 1];
    if (length == 0 || offset > stream_.text_len || length > stream_.text_len - offset) {
      return false;
    }
    out = std::string_view(reinterpret_cast<const char*>(stream_.text) + offset, length);
    return true;
  }

  enum TextKind { kIdentText, kRawIdentText, kLiteralText };

  // Leaves of the same kind and text share one payload: an input repeats a few names, keywords
  // and numbers many times, and the payload holds nothing else.
  TokenTree leaf(TextKind kind, std::string_view text, Span span) {
    auto [it, fresh] = texts_[kind].try_emplace(text);
    if (fresh) {
      it->second = kind == kLiteralText ? TokenTree::literal(text, span)
                                        : TokenTree::ident(text, span, kind == kRawIdentText);
    }
    TokenTree tree = it->second;
    tree.set_span(span);
    return tree;
  }

  const lk_stream& stream_;
  size_t pos_ = 0;
  std::unordered_map<std::string_view, TokenTree> texts_[3];  // by TextKind
};

class Writer {
 public:
  explicit Writer(Records& out) : out_(out) {}

  bool write(const TokenVec& tokens) {
    struct Cursor {
      const TokenVec* trees;
      size_t next;
    };
    std::vector<Cursor> stack{{&tokens, 0}};
    while (!stack.empty()) {
      Cursor& top = stack.back();
      if (top.next == top.trees->size()) {
        stack.pop_back();
        if (!stack.empty()) out_.words.push_back(kEnd);
        continue;
      }
      const TokenTree& t = single_literal((*top.trees)[top.next++]);
      switch (t.kind()) {
        case TokenKind::Group:
          if (t.host() != kFresh) {
            words({kHostGroup, t.span().lo, t.span().hi, host(t)});
            break;
          }
          words({kGroup | static_cast<uint32_t>(t.delimiter()) << 8, t.span().lo, t.span().hi,
                 t.span_open().lo, t.span_open().hi, t.span_close().lo, t.span_close().hi,
                 host(t)});
          stack.push_back({&t.stream(), 0});  // `top` is not used past this point
          break;
        case TokenKind::Ident:
          words(
              {kIdent | static_cast<uint32_t>(t.is_raw()) << 8, t.span().lo, t.span().hi, host(t)});
          if (!text(t.text())) return false;
          break;
        case TokenKind::Punct:
          words({kPunct | static_cast<uint32_t>(t.spacing()) << 8 |
                     static_cast<uint32_t>(static_cast<unsigned char>(t.punct_char())) << 16,
                 t.span().lo, t.span().hi, host(t)});
          break;
        case TokenKind::Literal:
          words({kLiteral, t.span().lo, t.span().hi, host(t)});
          if (!text(t.text())) return false;
          break;
      }
    }
    return true;
  }

 private:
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

  static uint32_t host(const TokenTree& t) {
    return t.host() == kFresh ? kFreshHost : static_cast<uint32_t>(t.host());
  }

  // One push each: a range insert from the list costs several times as much per record, most of
  // all unoptimised, and records are written for every output token.
  void words(std::initializer_list<uint32_t> list) {
    for (const uint32_t word : list) out_.words.push_back(word);
  }

  // Appends `text` and its offset and length words; false when offsets would outgrow 32 bits.
  bool text(const std::string& text) {
    constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
    if (out_.text.size() > kLimit || text.size() > kLimit - out_.text.size()) return false;
    words({static_cast<uint32_t>(out_.text.size()), static_cast<uint32_t>(text.size())});
    out_.text += text;
    return true;
  }

  Records& out_;
};

}  // namespace

Decoded decode(const lk_stream* stream) {
  if (stream == nullptr) return Decoded{};
  return Reader(*stream).read();
}

bool encode(const TokenVec& tokens, Records& out) { return Writer(out).write(tokens); }

}  // namespace lk::bridge
