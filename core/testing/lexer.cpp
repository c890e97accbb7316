// The lexer: one pass over the text, groups built on an explicit stack. Where the host compiler
// rejects text while lexing (bad escapes, unknown prefixes, stray characters), so does this, with
// the compiler's wording.
#include "testing/lexer.h"

#include <cstring>
#include <optional>
#include <utility>

#include "syntax/vec.h"

namespace lk {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Fills the buffer from its end, lowest nibble first, so the digits come out in reading order with
// no leading zeros: 0x1F stores `f`, then `1` before it, giving `1f`. Eight places hold any 32-bit
// value, and the do-while writes one digit even for 0.
Text hex(uint32_t value) {
  char digits[8];
  size_t at = sizeof digits;
  do {
    digits[--at] = kHexDigits[value & 0xf];
    value >>= 4;
  } while (value != 0);
  return Text(Str(digits + at, sizeof digits - at));
}

// Picks the sequence length from the value's range and spreads its bits over a lead byte and
// six-bit continuation bytes: 0xE9 becomes C3 A9. It does not check its input, so the caller must
// pass a code point no greater than 0x10FFFF.
void append_utf8(Text& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Characters the compiler's escaping shows as `\u{…}` rather than as themselves: controls,
// spaces other than ' ', invisible formatting characters, combining marks, private-use and
// unassigned planes. The compiler asks Unicode's full tables; these ranges cover the blocks that
// turn up in source text.
bool shown_escaped(uint32_t cp) {
  struct Range {
    uint32_t first;
    uint32_t last;
  };
  // clang-format off
  static constexpr Range kEscaped[] = {
      {0x0000, 0x001F}, {0x007F, 0x00A0}, {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0378, 0x0379},
      {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
      {0x05C7, 0x05C7}, {0x0600, 0x0605}, {0x0610, 0x061A}, {0x061C, 0x061C}, {0x064B, 0x065F},
      {0x0670, 0x0670}, {0x06D6, 0x06DD}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
      {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x1680, 0x1680}, {0x180E, 0x180E},
      {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x206F},
      {0x20D0, 0x20F0}, {0x3000, 0x3000}, {0xE000, 0xF8FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x323B0, 0x10FFFF},
  };
  // clang-format on
  for (const Range& r : kEscaped) {
    // The table is sorted and its ranges do not overlap, so the first range starting past `cp`
    // ends the search: for 0x41 the scan stops at the second range. A range added out of order
    // would hide the ones after it.
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

// A character as the compiler's messages quote it.
Text display(uint32_t cp) {
  switch (cp) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (shown_escaped(cp)) return "\\u{" + hex(cp) + "}";
  Text out;
  append_utf8(out, cp);
  return out;
}

// The compiler writes a doc comment's text as a plain string literal, escaping each character as
// `char::escape_debug` does.
Text doc_literal(Str text) {
  Text out = "\"";
  // Room for the text and its two quotes; escapes can make the result longer.
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    size_t len = 1;
    // The lead byte gives the length and the first bits of the code point. Reading `text[i + k]`
    // below without a bounds check relies on whole characters, which holds because `run` rejects
    // malformed UTF-8 and doc text is cut only next to ASCII characters.
    if (c >= 0xF0) {
      cp = c & 0x07, len = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F, len = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F, len = 2;
    }
    for (size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    switch (cp) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        if (shown_escaped(cp)) {
          out += "\\u{" + hex(cp) + "}";
        } else {
          // Copies the character's own bytes, so there is no need to encode `cp` again.
          out += text.substr(i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

// Drops the `\r` of every `\r\n`, as the compiler does to a whole file before lexing it.
Text without_crlf(Str text) {
  Text out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a `\r` directly before a `\n` goes; any other stays. `a\r\r\nb` becomes `a\r\nb`,
    // because the first `\r` is followed by another `\r`.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Characters that make a Punct token; a punct followed right away by one of them is joint.
bool is_punct_char(unsigned char c) {
  // `Lexer::at` answers 0 past the end of the text, so 0 is ruled out before the search. The quote
  // `'` is not in the set, so the `&` of `&'a` is not joint.
  return c != 0 && Str("=<>!~+-*/%^&|@.,;:#$?").find(static_cast<char>(c)) != Str::npos;
}

// Setting bit 0x20 folds upper case onto lower case, so one range check serves both. The
// neighbours stay out: `@` maps to a backquote, `[` to `{`, and bytes from 0x80 up lie above `z`.
bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// The argument must already have passed `is_hex_digit`; other bytes give a meaningless number. `F`
// folds to `f` and gives 15.
int hex_value(unsigned char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Non-ASCII whitespace of the language (Pattern_White_Space).
bool is_unicode_space(uint32_t cp) {
  return cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029;
}

// Identifiers take any non-ASCII character except these blocks of spaces, punctuation, symbols
// and emoji, which the compiler reports as an unknown start of token. This approximates Unicode's
// XID classes without carrying their tables.
// The connector punctuation of General Punctuation (‿ ⁀ ⁔) continues an identifier, as `_`
// does, but starts none.
bool is_connector_punctuation(uint32_t cp) { return cp == 0x203F || cp == 0x2040 || cp == 0x2054; }

bool is_non_identifier(uint32_t cp) {
  // In this block only ª, µ, · and º count as identifier characters. The rest, `«` and `»` among
  // them, are refused, which is why a placeholder ends an identifier standing right before it.
  if (cp >= 0xA0 && cp <= 0xBF) return cp != 0xAA && cp != 0xB5 && cp != 0xB7 && cp != 0xBA;
  return cp == 0xD7 || cp == 0xF7 ||
         (cp >= 0x2000 && cp <= 0x206F && cp != 0x200C && cp != 0x200D) ||
         (cp >= 0x2190 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x3003) || cp == 0xFEFF ||
         cp == 0xFFFD || (cp >= 0x1F000 && cp <= 0x1FAFF);
}

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
size_t first_invalid_utf8(Str s) {
  // Checks strictly, since `char_len` and `code_point` later trust the lead byte alone. The offset
  // returned is that of the sequence's lead byte, even when a later byte is the bad one.
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t min;
    uint32_t cp;
    // C0 and C1 could only start overlong two-byte forms, so the range begins at C2. They, stray
    // continuation bytes and F5 upwards all fall to the final `return i`.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Catches what the byte patterns let through: overlong forms (E0 80 80 decodes to 0, below
    // 0x800), surrogates (ED A0 80 decodes to 0xD800) and values past Unicode's end.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return Str::npos;
}

// How the body of a quoted literal is checked.
enum class Quoted { Char, Byte, Str, ByteStr, CStr, RawStr, RawByteStr, RawCStr };

bool is_byte_kind(Quoted q) {
  return q == Quoted::Byte || q == Quoted::ByteStr || q == Quoted::RawByteStr;
}
bool is_c_kind(Quoted q) { return q == Quoted::CStr || q == Quoted::RawCStr; }

// Turns one source text into a token tree and is used for a single `run`, which moves the result
// or the error out. `next_token` looks at the byte at `pos_` and hands over to one scanner, which
// pushes its tokens into the innermost open group and moves `pos_` past them. Quoted literals are
// first delimited, then checked by `check_body`, then pushed by `literal`. Scanners report trouble
// by setting `error_` and returning false, which ends the run.
class Lexer {
 public:
  Lexer(Str source, Vec<SpanInfo>* positions, Span fixed, bool placeholders,
        Edition edition = Edition::E2021)
      : src_(source),
        positions_(positions),
        fixed_(fixed),
        placeholders_(placeholders),
        edition_(edition) {
    // A table that already has entries is kept and appended to, so spans handed out earlier still
    // index the right entries.
    if (positions_ != nullptr && positions_->empty()) positions_->emplace_back();  // call site
  }

  Result<TokenVec> run();

 private:
  // A group whose closing delimiter has not been reached: its opening delimiter's span, for error
  // messages and the finished group, and the tokens gathered so far.
  struct Frame {
    Delimiter delimiter;
    Span open;
    TokenVec tokens;
  };
  // Lines count from 1 and columns from 0, in characters rather than bytes.
  struct Point {
    uint32_t line;
    uint32_t column;
  };

  // Giving 0 past the end lets the scanners look ahead without bounds checks. A NUL in the text
  // looks the same, so code that must tell the two apart also compares the index with
  // `src_.size()`.
  unsigned char at(size_t i) const {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
  }
  // `i` must be at the start of a character; a continuation byte would be taken for a two-byte
  // lead. The result is 0 at the end of the text, so a loop that advances by it needs its own end
  // check.
  size_t char_len(size_t i) const {
    const unsigned char c = at(i);
    if (i >= src_.size()) return 0;
    return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  }
  uint32_t code_point(size_t i) const;
  bool is_id_start(size_t i) const;
  size_t eat_id_continue(size_t i) const;
  bool is_placeholder_open(size_t i) const {
    // C2 AB is the UTF-8 form of `«`; the closing `»` is C2 BB.
    return placeholders_ && at(i) == 0xC2 && at(i + 1) == 0xAB;
  }

  Point locate(size_t offset);
  Span span(size_t start, size_t end);
  // In this mode a span is an index into `positions_`, so the table must stay with the tokens for
  // their spans to mean anything. The index is the new entry's, hence the size minus one after the
  // push.
  Span add_position(const SpanInfo& info) {
    positions_->push_back(info);
    return Span::at(static_cast<uint32_t>(positions_->size() - 1));
  }
  bool fail(size_t start, size_t end, Text message);
  bool fail_at(Span span, Text message);
  // While a group is open its tokens collect in its frame; `top_` receives only what stands
  // outside all groups, finished groups included.
  void push(TokenTree token) {
    (stack_.empty() ? top_ : stack_.back().tokens).push_back(std::move(token));
  }
  Spacing spacing_before(size_t next) const;

  void skip_shebang();
  // The bool members from here down return false only after `error_` is set; `run` dereferences it
  // without a check, so a new scanner must keep to this.
  bool next_token();
  bool punct();
  bool open_group(Delimiter delimiter);
  bool close_group(Delimiter delimiter);
  bool identifier();
  bool raw_identifier();
  bool placeholder();
  bool line_comment();
  bool block_comment();
  void doc_attribute(size_t start, size_t end, Str text, bool inner);
  bool lifetime_or_char();
  // For the three quoted scanners `start` is the literal's first byte, prefix included. Here and
  // in `string_literal`, `body` is the byte after the opening quote; in `raw_string_literal`,
  // `hashes` is where the run of `#` begins, or the quote if there is none.
  bool char_literal(size_t start, size_t body, Quoted kind);
  bool string_literal(size_t start, size_t body, Quoted kind);
  bool raw_string_literal(size_t start, size_t hashes, Quoted kind);
  bool number();
  bool literal(size_t start, size_t end);
  bool check_body(size_t begin, size_t end, Quoted kind);
  // On success `i` is moved past the whole escape, so `check_body` goes on from there; on failure
  // it stays on the backslash.
  bool check_escape(size_t& i, size_t end, Quoted kind);

  Str src_;
  size_t pos_ = 0;
  Vec<SpanInfo>* positions_;  // nullptr: every span is `fixed_`
  Span fixed_;
  bool placeholders_;
  Edition edition_;
  std::optional<Error> error_;
  Vec<Frame> stack_;
  TokenVec top_;
  // Position cursor: lines and columns are counted forward from the last position asked for.
  size_t located_ = 0;
  Point point_{1, 0};
};

uint32_t Lexer::code_point(size_t i) const {
  const size_t len = char_len(i);
  const unsigned char c = at(i);
  if (len <= 1) return c;
  uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (at(i + k) & 0x3F);
  return cp;
}

bool Lexer::is_id_start(size_t i) const {
  const unsigned char c = at(i);
  if (c < 0x80) return c == '_' || is_ascii_alpha(c);
  if (i >= src_.size()) return false;
  const uint32_t cp = code_point(i);
  return !is_unicode_space(cp) && !is_non_identifier(cp);
}

// Returns the offset of the first byte that cannot continue an identifier, which is `i` itself if
// none can. It does not test the first character differently, so callers step over the start
// character themselves.
size_t Lexer::eat_id_continue(size_t i) const {
  while (i < src_.size()) {
    const unsigned char c = at(i);
    if (c < 0x80) {
      if (c != '_' && !is_ascii_alpha(c) && !is_digit(c)) break;
      ++i;
    } else {
      if (!is_id_start(i) && !is_connector_punctuation(code_point(i))) break;
      i += char_len(i);
    }
  }
  return i;
}

Lexer::Point Lexer::locate(size_t offset) {
  if (offset < located_) {  // only on the way to an error; count again from the top
    located_ = 0;
    point_ = {1, 0};
  }
  // Each byte is passed once as long as offsets are asked for in rising order, which keeps the
  // whole run linear.
  for (; located_ < offset; ++located_) {
    const unsigned char c = at(located_);
    if (c == '\n') {
      ++point_.line;
      // The character after a newline has column 0. Continuation bytes do not add to the column,
      // so in `é=` the `=` is at byte 2 but column 1.
      point_.column = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++point_.column;
    }
  }
  return point_;
}

Span Lexer::span(size_t start, size_t end) {
  if (positions_ == nullptr) return fixed_;
  // The start must be located before the end: the cursor only moves forward, and the other order
  // would recount from the top of the text for each token.
  const Point a = locate(start);
  const Point b = locate(end);
  return add_position({a.line, a.column, b.line, b.column});
}

bool Lexer::fail(size_t start, size_t end, Text message) {
  return fail_at(span(start, end), std::move(message));
}

bool Lexer::fail_at(Span span, Text message) {
  // Returning false here lets a scanner write `return fail(...)` to record the error and stop in
  // one step.
  error_ = Error::at(span, std::move(message));
  return false;
}

// `next` is the offset right after the punct. In `+= ` the `+` is joint because `=` follows, and
// the `=` is alone because a space does. In a template a punct directly before a slot is joint
// too.
Spacing Lexer::spacing_before(size_t next) const {
  const unsigned char c = at(next);
  if (is_punct_char(c)) {
    // `//` and `/*` start comments, which separate like whitespace.
    const bool comment = c == '/' && (at(next + 1) == '/' || at(next + 1) == '*');
    return comment ? Spacing::Alone : Spacing::Joint;
  }
  return is_placeholder_open(next) ? Spacing::Joint : Spacing::Alone;
}

Result<TokenVec> Lexer::run() {
  // This comes before any decoding. The span for the error can still be worked out, since `locate`
  // looks at single bytes and decodes nothing.
  if (const size_t bad = first_invalid_utf8(src_); bad != Str::npos) {
    fail(bad, bad + 1, "stream did not contain valid UTF-8");
    return std::move(*error_);
  }
  // Must happen before any offset is taken, so that positions count from the first real character
  // and `skip_shebang` finds `#!` at offset 0. Left in place, the mark would be reported as an
  // unknown start of token.
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") src_.remove_prefix(3);
  if (!placeholders_) skip_shebang();  // a template is no file
  while (pos_ < src_.size()) {
    if (!next_token()) return std::move(*error_);
  }
  if (!stack_.empty()) {
    // With several groups open, the innermost one is named, at its opening delimiter.
    fail_at(stack_.back().open, "this file contains an unclosed delimiter");
    return std::move(*error_);
  }
  return std::move(top_);
}

// `#!` on the first line starts a shebang unless what follows (past whitespace and plain
// comments) is `[`, which makes it an inner attribute.
void Lexer::skip_shebang() {
  if (src_.substr(0, 2) != "#!") return;
  // The scan only looks ahead; `pos_` moves at the very end. `#!/usr/bin/env x` stops at `/u`,
  // which is not `[`, so the line is skipped. `#! // note` with `[attr]` on the next line reaches
  // `[`, so all of it is lexed as tokens. A doc comment stops the scan too, so it makes the line a
  // shebang.
  size_t i = 2;
  for (;;) {
    const unsigned char c = at(i);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else if (c >= 0x80 && is_unicode_space(code_point(i))) {
      i += char_len(i);
    } else if (c == '/' && at(i + 1) == '/' &&
               !(at(i + 2) == '!' || (at(i + 2) == '/' && at(i + 3) != '/'))) {
      while (i < src_.size() && at(i) != '\n') ++i;
    } else if (c == '/' && at(i + 1) == '*' &&
               !(at(i + 2) == '!' || (at(i + 2) == '*' && at(i + 3) != '*' && at(i + 3) != '/'))) {
      size_t depth = 1;
      i += 2;
      while (i < src_.size() && depth > 0) {
        if (at(i) == '/' && at(i + 1) == '*') {
          ++depth, i += 2;
        } else if (at(i) == '*' && at(i + 1) == '/') {
          --depth, i += 2;
        } else {
          ++i;
        }
      }
    } else {
      break;
    }
  }
  if (at(i) == '[' && i < src_.size()) return;
  const size_t newline = src_.find('\n');
  // Stops on the newline rather than after it; `next_token` skips it as whitespace.
  pos_ = newline == Str::npos ? src_.size() : newline;
}

bool Lexer::next_token() {
  const unsigned char c = at(pos_);
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      ++pos_;
      return true;
    case '/':
      // Comments are tested before `punct`, or `//` would come out as two slashes.
      if (at(pos_ + 1) == '/') return line_comment();
      if (at(pos_ + 1) == '*') return block_comment();
      return punct();
    case '(':
      return open_group(Delimiter::Parenthesis);
    case '[':
      return open_group(Delimiter::Bracket);
    case '{':
      return open_group(Delimiter::Brace);
    case ')':
      return close_group(Delimiter::Parenthesis);
    case ']':
      return close_group(Delimiter::Bracket);
    case '}':
      return close_group(Delimiter::Brace);
    case '\'':
      return lifetime_or_char();
    case '"':
      return string_literal(pos_, pos_ + 1, Quoted::Str);
    case 'r':
      // `r#name` has to be tried before raw strings, as both begin with `r#`. In `r#"a"#` the byte
      // after `#` is a quote and starts no identifier, so it goes on to the raw string; so does
      // `r#1`, which is reported there.
      if (at(pos_ + 1) == '#' && is_id_start(pos_ + 2)) return raw_identifier();
      if (at(pos_ + 1) == '#' || at(pos_ + 1) == '"') {
        return raw_string_literal(pos_, pos_ + 1, Quoted::RawStr);
      }
      return identifier();
    case 'b':
      // The known prefixes are taken here, before `identifier`, which would refuse `b"` or `b'` as
      // an unknown prefix from edition 2021 on.
      if (at(pos_ + 1) == '\'') return char_literal(pos_, pos_ + 2, Quoted::Byte);
      if (at(pos_ + 1) == '"') return string_literal(pos_, pos_ + 2, Quoted::ByteStr);
      if (at(pos_ + 1) == 'r' && (at(pos_ + 2) == '"' || at(pos_ + 2) == '#')) {
        return raw_string_literal(pos_, pos_ + 2, Quoted::RawByteStr);
      }
      return identifier();
    case 'c':
      // C strings came with edition 2021; before it `c"…"` is an identifier and a string.
      if (edition_ < Edition::E2021) return identifier();
      if (at(pos_ + 1) == '"') return string_literal(pos_, pos_ + 2, Quoted::CStr);
      if (at(pos_ + 1) == 'r' && (at(pos_ + 2) == '"' || at(pos_ + 2) == '#')) {
        return raw_string_literal(pos_, pos_ + 2, Quoted::RawCStr);
      }
      return identifier();
    default:
      break;
  }
  if (is_digit(c)) return number();
  if (is_punct_char(c)) return punct();
  if (c >= 0x80) {
    const uint32_t cp = code_point(pos_);
    if (is_unicode_space(cp)) {
      pos_ += char_len(pos_);
      return true;
    }
    // Outside a template this test fails, and `«` goes on to the error below, since `is_id_start`
    // refuses it.
    if (is_placeholder_open(pos_)) return placeholder();
  }
  if (is_id_start(pos_)) return identifier();
  const uint32_t cp = code_point(pos_);
  const bool plain = cp > 0x20 && cp < 0x7F;
  Text shown;
  if (plain) {
    shown += static_cast<char>(cp);
  } else {
    shown = "\\u{" + hex(cp) + "}";
  }
  return fail(pos_, pos_ + char_len(pos_), "unknown start of token: " + shown);
}

bool Lexer::punct() {
  // `pos_` moves first so that the spacing looks at the following byte. Operators of several
  // characters come out one punct at a time: `->` is a joint `-` and then `>`.
  const size_t start = pos_++;
  push(TokenTree::punct(src_[start], spacing_before(pos_), span(start, pos_)));
  return true;
}

bool Lexer::open_group(Delimiter delimiter) {
  // Tested before the push, so no more than `kMaxNesting` groups are open at once.
  if (stack_.size() >= kMaxNesting) {
    error_ = Error::too_deep(span(pos_, pos_ + 1));
    return false;
  }
  stack_.push_back(Frame{delimiter, span(pos_, pos_ + 1), {}});
  ++pos_;
  return true;
}

bool Lexer::close_group(Delimiter delimiter) {
  const char ch = src_[pos_];
  if (stack_.empty()) {
    return fail(pos_, pos_ + 1, Text("unexpected closing delimiter: `") + ch + "`");
  }
  const Span close = span(pos_, pos_ + 1);
  ++pos_;
  Frame& frame = stack_.back();
  if (frame.delimiter != delimiter) {
    error_ = Error::between(frame.open, close, Text("mismatched closing delimiter: `") + ch + "`");
    return false;
  }
  Span whole = fixed_;
  if (positions_ != nullptr) {
    // The two entries are copied out because `add_position` pushes to the same table, which may
    // move its storage. The group's span runs from the start of the opening delimiter to the end
    // of the closing one, and takes its own entry besides those two.
    const SpanInfo first = (*positions_)[frame.open.lo];
    const SpanInfo last = (*positions_)[close.lo];
    whole = add_position({first.line, first.column, last.end_line, last.end_column});
  }
  // The order matters: `frame` refers into `stack_`, so its tokens are moved out before the pop,
  // and the group is pushed after the pop so that it lands in the parent and not in itself.
  TokenTree group = TokenTree::group(delimiter, std::move(frame.tokens), whole, frame.open, close);
  stack_.pop_back();
  push(std::move(group));
  return true;
}

bool Lexer::identifier() {
  const size_t start = pos_;
  // The first character is taken without a test; callers have already seen that it starts an
  // identifier.
  const size_t end = eat_id_continue(pos_ + char_len(pos_));
  const Str text = src_.substr(start, end - start);
  // Edition 2021 reserves every `prefix#`, `prefix"…"` and `prefix'…'` for future literal forms;
  // before it `#a#b` (in `quote!`) is four tokens.
  const unsigned char next = at(end);
  if (edition_ >= Edition::E2021 && (next == '#' || next == '"' || next == '\'')) {
    return fail(start, end, "prefix `" + Text(text) + "` is unknown");
  }
  push(TokenTree::ident(text, span(start, end)));
  pos_ = end;
  return true;
}

bool Lexer::raw_identifier() {
  const size_t start = pos_;
  const size_t end = eat_id_continue(pos_ + 2 + char_len(pos_ + 2));
  // The token's text leaves out `r#`, which lives on only in the raw flag, while the span covers
  // it.
  const Str name = src_.substr(start + 2, end - start - 2);
  if (name == "_" || name == "crate" || name == "self" || name == "super" || name == "Self") {
    return fail(start, end, "`" + Text(name) + "` cannot be a raw identifier");
  }
  push(TokenTree::ident(name, span(start, end), /*raw=*/true));
  pos_ = end;
  return true;
}

bool Lexer::placeholder() {
  const size_t start = pos_;
  size_t i = pos_ + 2;
  // Stepping by bytes is enough: C2 is only a lead byte in UTF-8, so the closing mark cannot be
  // found in the middle of another character. A slot must close on its own line and before another
  // one opens.
  while (i < src_.size() && at(i) != '\n' && !(at(i) == 0xC2 && at(i + 1) == 0xBB)) {
    if (is_placeholder_open(i)) break;
    ++i;
  }
  // Besides a missing `»`, this refuses the empty slot `«»`, where `i` is still just past the
  // opening mark.
  if (at(i) != 0xC2 || at(i + 1) != 0xBB || i == start + 2) {
    return fail(start, start + 2, "unterminated placeholder");
  }
  pos_ = i + 2;
  // The identifier's text keeps both marks, so the slot `x` arrives as `«x»` and cannot be
  // mistaken for a plain identifier `x`.
  push(TokenTree::ident(src_.substr(start, pos_ - start), span(start, pos_)));
  return true;
}

bool Lexer::line_comment() {
  const size_t start = pos_;
  const unsigned char third = at(start + 2);
  const bool inner = third == '!';
  // `///` opens a doc comment, but `////` is a plain one.
  const bool outer = third == '/' && at(start + 3) != '/';
  const size_t newline = src_.find('\n', start);
  size_t end = newline == Str::npos ? src_.size() : newline;
  pos_ = end;
  if (!inner && !outer) return true;
  // With CRLF line ends the `\r` belongs to the line break. Left in, it would trip the bare CR
  // check below.
  if (end > start && newline != Str::npos && at(end - 1) == '\r') --end;
  const Str text = src_.substr(start + 3, end - start - 3);
  if (const size_t cr = text.find('\r'); cr != Str::npos) {
    const size_t at_cr = start + 3 + cr;
    return fail(at_cr, at_cr + 1, "bare CR not allowed in doc-comment");
  }
  doc_attribute(start, end, text, inner);
  return true;
}

bool Lexer::block_comment() {
  const size_t start = pos_;
  const unsigned char third = at(start + 2);
  const bool inner = third == '!';
  const bool outer = third == '*' && at(start + 3) != '*' && at(start + 3) != '/';
  size_t depth = 1;
  size_t i = start + 2;
  while (i < src_.size()) {
    const unsigned char c = at(i);
    if (c == '/' && at(i + 1) == '*') {
      ++depth, i += 2;
    } else if (c == '*' && at(i + 1) == '/') {
      i += 2;
      if (--depth == 0) break;
    } else {
      ++i;
    }
  }
  if (depth > 0) {
    return fail(start, start + 2,
                inner || outer ? "unterminated block doc-comment" : "unterminated block comment");
  }
  pos_ = i;
  if (!inner && !outer) return true;
  const Str text = src_.substr(start + 3, i - 2 - (start + 3));
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n')) {
      return fail(start + 3 + k, start + 4 + k, "bare CR not allowed in block doc-comment");
    }
  }
  doc_attribute(start, i, without_crlf(text), inner);
  return true;
}

// `/// text` reaches a macro as `#[doc = " text"]` (`//!` as `#![…]`), every token spanned to
// the whole comment.
void Lexer::doc_attribute(size_t start, size_t end, Str text, bool inner) {
  // One position entry serves all the tokens made here.
  const Span s = span(start, end);
  push(TokenTree::punct('#', Spacing::Alone, s));
  if (inner) push(TokenTree::punct('!', Spacing::Alone, s));
  TokenVec content;
  content.reserve(3);
  content.push_back(TokenTree::ident("doc", s));
  content.push_back(TokenTree::punct('=', Spacing::Alone, s));
  content.push_back(TokenTree::literal(doc_literal(text), s));
  push(TokenTree::group(Delimiter::Bracket, std::move(content), s, s, s));
}

// `'a` is a lifetime or label: a joint `'` and the identifier, both spanned to the whole.
// `'a'` is a character literal.
bool Lexer::lifetime_or_char() {
  const size_t start = pos_;
  const size_t first = start + 1;
  // Only the quote is consumed; the slot itself is left for the next call of `next_token`.
  if (is_placeholder_open(first)) {  // `'«name»` in a template: a lifetime named by the slot
    ++pos_;
    push(TokenTree::punct('\'', Spacing::Joint, span(start, pos_)));
    return true;
  }
  const size_t first_len = char_len(first);
  // In `'a'` a quote follows the one character, so it is a literal; in `'ab` none does, so it may
  // be a lifetime. Digits are let in here only so that `'1a` can get its own message below. An
  // escape or a sign such as `'+'` goes to `char_literal`.
  const bool can_be_lifetime =
      at(first + first_len) != '\'' && (is_id_start(first) || is_digit(at(first)));
  if (!can_be_lifetime) return char_literal(start, first, Quoted::Char);

  if (at(first) == 'r' && at(first + 1) == '#' && is_id_start(first + 2)) {
    const size_t end = eat_id_continue(first + 2 + char_len(first + 2));
    const Str name = src_.substr(first + 2, end - first - 2);
    if (name == "_") return fail(start, end, "`_` cannot be a raw lifetime");
    const Span s = span(start, end);
    push(TokenTree::punct('\'', Spacing::Joint, s));
    push(TokenTree::ident(name, s, /*raw=*/true));
    pos_ = end;
    return true;
  }
  const bool starts_with_number = is_digit(at(first));
  const size_t end = eat_id_continue(first + first_len);
  if (at(end) == '\'') return char_literal(start, first, Quoted::Char);  // `'ab'`: reported there
  if (at(end) == '#' && !starts_with_number && edition_ >= Edition::E2021) {
    return fail(start, end, "prefix `" + Text(src_.substr(start, end - start)) + "` is unknown");
  }
  if (starts_with_number) return fail(start, end, "lifetimes cannot start with a number");
  const Span s = span(start, end);
  push(TokenTree::punct('\'', Spacing::Joint, s));
  push(TokenTree::ident(src_.substr(first, end - first), s));
  pos_ = end;
  return true;
}

bool Lexer::char_literal(size_t start, size_t body, Quoted kind) {
  size_t i = body;
  bool terminated = false;
  const size_t first_len = char_len(body);
  // The common case: one character and then a quote. It also takes `'''`, whose middle quote
  // `check_body` then reports as needing an escape, where the loop below would see an empty
  // literal.
  if (at(body) != '\\' && first_len > 0 && at(body + first_len) == '\'') {
    i = body + first_len;
    terminated = true;
  } else {
    while (i < src_.size()) {
      const unsigned char c = at(i);
      if (c == '\'') {
        terminated = true;
        break;
      }
      // Stopping at a slash or a line break keeps a stray quote from swallowing the text after it.
      // A newline directly before a quote is let through, so that `check_body` can report on the
      // contents.
      if (c == '/' || (c == '\n' && at(i + 1) != '\'')) break;
      // A backslash takes the next character with it, so the escaped quote in `'\''` does not end
      // the literal.
      i += c == '\\' ? 1 + char_len(i + 1) : char_len(i);
    }
  }
  if (!terminated) {
    return fail(
        start, body,
        kind == Quoted::Byte ? "unterminated byte constant" : "unterminated character literal");
  }
  if (!check_body(body, i, kind)) return false;
  return literal(start, i + 1);
}

bool Lexer::string_literal(size_t start, size_t body, Quoted kind) {
  size_t i = body;
  for (;;) {
    if (i >= src_.size()) {
      const char* message = kind == Quoted::ByteStr ? "unterminated double quote byte string"
                            : kind == Quoted::CStr  ? "unterminated C string"
                                                    : "unterminated double quote string";
      return fail(start, body, message);
    }
    const unsigned char c = at(i);
    if (c == '"') break;
    // Only these two escapes matter for finding the end: `"a\\"` ends at its last quote, because
    // the second backslash is skipped with the first. Stepping by one byte elsewhere works, since
    // quotes and backslashes do not occur inside a multi-byte character.
    i += (c == '\\' && (at(i + 1) == '\\' || at(i + 1) == '"')) ? 2 : 1;
  }
  if (!check_body(body, i, kind)) return false;
  return literal(start, i + 1);
}

bool Lexer::raw_string_literal(size_t start, size_t hashes, Quoted kind) {
  size_t i = hashes;
  while (at(i) == '#' && i < src_.size()) ++i;
  const size_t count = i - hashes;
  if (count > 255) {
    return fail(start, i,
                "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, but "
                "found " +
                    decimal(count));
  }
  if (i >= src_.size()) return fail(start, i, "unterminated raw string");
  if (at(i) != '"') {
    return fail(start, i + char_len(i),
                "found invalid character; only `#` is allowed in raw string delimitation: " +
                    display(code_point(i)));
  }
  const size_t body = i + 1;
  size_t close = body;
  for (;;) {
    close = src_.find('"', close);
    if (close == Str::npos) return fail(start, body, "unterminated raw string");
    // A quote with fewer than `count` hashes after it is content: in `r##"a"#b"##` the quote after
    // `a` has one hash, so the search goes on to the next. Hashes beyond `count` are left for
    // later tokens.
    size_t k = 0;
    while (k < count && at(close + 1 + k) == '#') ++k;
    if (k == count) break;
    ++close;
  }
  if (!check_body(body, close, kind)) return false;
  return literal(start, close + 1 + count);
}

bool Lexer::number() {
  const size_t start = pos_;
  size_t i = pos_ + 1;
  int base = 10;
  // Moves `i` over digits and underscores and tells whether there was a real digit, so `0x_` still
  // counts as having none.
  auto eat_digits = [&](bool hex_digits) {
    bool any = false;
    for (;; ++i) {
      const unsigned char c = at(i);
      if (c == '_') continue;
      if (hex_digits ? !is_hex_digit(c) : !is_digit(c)) break;
      any = true;
    }
    return any;
  };
  size_t digits = i;
  bool just_zero = false;
  if (at(start) == '0') {
    const unsigned char c = at(i);
    if (c == 'b' || c == 'o' || c == 'x') {
      base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
      digits = ++i;
      // Binary and octal accept all decimal digits at this point, so that `0b12` is read whole and
      // the check near the end can point at the `2`.
      if (!eat_digits(base == 16)) {
        // Takes in the letters that follow, so the error for `0xg` covers all three characters.
        const size_t end = is_id_start(i) ? eat_id_continue(i) : i;
        return fail(start, end, "no valid digits found for number");
      }
    } else if (is_digit(c) || c == '_') {
      eat_digits(false);
    } else if (c != '.' && c != 'e' && c != 'E') {
      // A lone `0`, perhaps with a suffix as in `0u8`, cannot have a fraction or exponent, so the
      // float part is passed over.
      just_zero = true;
    }
  } else {
    eat_digits(false);
  }
  const size_t digits_end = i;
  bool is_float = false;
  if (!just_zero) {
    const unsigned char c = at(i);
    auto exponent = [&]() {
      ++i;
      if (at(i) == '+' || at(i) == '-') ++i;
      if (!eat_digits(false)) return fail(start, i, "expected at least one digit in exponent");
      return true;
    };
    // `1..2` and `1.max(2)` leave the dot alone; `1.`, `1.5` and `x.0.1`'s `0.1` are floats.
    if (c == '.' && at(i + 1) != '.' && !is_id_start(i + 1)) {
      is_float = true;
      ++i;
      if (is_digit(at(i))) {
        eat_digits(false);
        if ((at(i) == 'e' || at(i) == 'E') && !exponent()) return false;
      }
    } else if (c == 'e' || c == 'E') {
      // An `e` straight after the digits is an exponent and not the start of a suffix, so `1em`
      // fails for want of a digit. Hex literals do not get here with an `e`, which `eat_digits`
      // has already taken.
      is_float = true;
      if (!exponent()) return false;
    }
  }
  // Tested after the whole float is read, so the error covers all of it: `0b1e3` is reported as
  // one binary float.
  if (is_float && base != 10) {
    return fail(start, i,
                base == 2   ? "binary float literal is not supported"
                : base == 8 ? "octal float literal is not supported"
                            : "hexadecimal float literal is not supported");
  }
  if (base == 2 || base == 8) {
    // The range leaves out the two-character prefix and any suffix, so only digits and underscores
    // are compared with the base.
    for (size_t k = digits; k < digits_end; ++k) {
      if (at(k) != '_' && at(k) - '0' >= base) {
        return fail(k, k + 1, "invalid digit for a base " + decimal(base) + " literal");
      }
    }
  }
  return literal(start, i);
}

// A literal ends with an optional suffix: `1u8`, `"a"suffix`.
bool Lexer::literal(size_t start, size_t end) {
  if (is_id_start(end)) end = eat_id_continue(end + char_len(end));
  const Str text = src_.substr(start, end - start);
  const Span s = span(start, end);
  // The token's text loses the `\r` of each `\r\n`, while its span, worked out before, still
  // covers the source as written.
  if (text.find('\r') != Str::npos) {
    push(TokenTree::literal(without_crlf(text), s));
  } else {
    push(TokenTree::literal(text, s));
  }
  pos_ = end;
  return true;
}

// The checks the compiler makes when it reads a literal's value.
bool Lexer::check_body(size_t begin, size_t end, Quoted kind) {
  const bool single = kind == Quoted::Char || kind == Quoted::Byte;
  const bool raw = kind == Quoted::RawStr || kind == Quoted::RawByteStr || kind == Quoted::RawCStr;
  if (single && begin == end) {
    return fail(begin - 1, end + 1,
                kind == Quoted::Byte ? "empty byte literal" : "empty character literal");
  }
  size_t units = 0;
  for (size_t i = begin; i < end;) {
    const unsigned char c = at(i);
    // Counts characters and escapes alike, so `'\n'` is one unit. A `Char` or `Byte` fails as soon
    // as a second begins, before that one is looked at.
    ++units;
    if (single && units > 1) {
      return fail(begin - 1, end + 1,
                  kind == Quoted::Byte ? "byte literal may only contain one byte"
                                       : "character literal may only contain one codepoint");
    }
    if (c == '\\' && !raw) {
      if (!check_escape(i, end, kind)) return false;
      continue;
    }
    const size_t len = char_len(i);
    if (single && (c == '\'' || c == '\n' || c == '\r' || c == '\t')) {
      return fail(i, i + 1,
                  Text(kind == Quoted::Byte ? "byte" : "character") +
                      " constant must be escaped: `" + display(c) + "`");
    }
    // `\r\n` is allowed in strings, as `literal` removes its `\r`. Single-character literals have
    // already been refused above for any `\r`.
    if (c == '\r' && at(i + 1) != '\n') {
      const char* message = raw ? "bare CR not allowed in raw string"
                            : kind == Quoted::ByteStr
                                ? "bare CR not allowed in byte string, use `\\r` instead"
                                : "bare CR not allowed in string, use `\\r` instead";
      return fail(i, i + 1, message);
    }
    if (c >= 0x80 && is_byte_kind(kind)) {
      const char* message = kind == Quoted::Byte ? "non-ASCII character in byte literal"
                            : kind == Quoted::ByteStr
                                ? "non-ASCII character in byte string literal"
                                : "non-ASCII character in raw byte string literal";
      return fail(i, i + len, message);
    }
    // Finds a NUL written directly in the text; `check_escape` refuses the escaped spellings.
    if (c == 0 && is_c_kind(kind)) {
      return fail(i, i + 1, "null characters in C string literals are not supported");
    }
    i += len;
  }
  return true;
}

bool Lexer::check_escape(size_t& i, size_t end, Quoted kind) {
  const size_t start = i;
  const unsigned char e = at(i + 1);
  const bool single = kind == Quoted::Char || kind == Quoted::Byte;
  switch (e) {
    case 'n':
    case 'r':
    case 't':
    case '\\':
    case '0':
    case '\'':
    case '"':
      if (e == '0' && is_c_kind(kind)) {
        return fail(start, start + 2, "null characters in C string literals are not supported");
      }
      i += 2;
      return true;
    case 'x': {
      for (size_t k = i + 2; k < i + 4; ++k) {
        // The body's end is the limit, so in `"\x4"` the closing quote is not tried as a second
        // digit and the message says too short.
        if (k >= end) return fail(start, k, "numeric character escape is too short");
        if (!is_hex_digit(at(k))) {
          return fail(
              k, k + char_len(k),
              "invalid character in numeric character escape: `" + display(code_point(k)) + "`");
        }
      }
      const int value = hex_value(at(i + 2)) * 16 + hex_value(at(i + 3));
      // Strings and characters may name only ASCII this way, since `\xff` there would not be a
      // character. Byte and C strings hold raw bytes and take it as 255.
      if (value > 0x7F && !is_byte_kind(kind) && !is_c_kind(kind)) {
        return fail(start, i + 4, "out of range hex escape");
      }
      if (value == 0 && is_c_kind(kind)) {
        return fail(start, i + 4, "null characters in C string literals are not supported");
      }
      i += 4;
      return true;
    }
    case 'u': {
      if (i + 2 >= end || at(i + 2) != '{') {
        return fail(start, i + 2, "incorrect unicode escape sequence");
      }
      size_t k = i + 3;
      uint32_t value = 0;
      int count = 0;
      for (;; ++k) {
        if (k >= end) return fail(start, k, "unterminated unicode escape");
        const unsigned char d = at(k);
        if (d == '}') break;
        if (d == '_') {
          if (count == 0) return fail(k, k + 1, "invalid start of unicode escape: `_`");
          continue;
        }
        if (!is_hex_digit(d)) {
          return fail(k, k + char_len(k),
                      "invalid character in unicode escape: `" + display(code_point(k)) + "`");
        }
        // Six hex digits need 24 bits, so `value` cannot overflow; later digits are counted but
        // not added, and the count then gives the overlong error.
        if (++count <= 6) value = value * 16 + hex_value(d);
      }
      if (count == 0) return fail(start, k + 1, "empty unicode escape");
      if (count > 6) return fail(start, k + 1, "overlong unicode escape");
      // Comes after the braces are read, so a malformed escape in a byte string is reported for
      // its form first.
      if (is_byte_kind(kind)) return fail(start, k + 1, "unicode escape in byte string");
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return fail(start, k + 1, "invalid unicode character escape");
      }
      if (value == 0 && is_c_kind(kind)) {
        return fail(start, k + 1, "null characters in C string literals are not supported");
      }
      i = k + 1;
      return true;
    }
    case '\n':
    case '\r':
      // A line continuation skips the line break and the leading whitespace of the next line.
      if (!single && (e == '\n' || at(i + 2) == '\n')) {
        // For `\r\n` this steps past the backslash and the `\r` only; the loop below then skips
        // the `\n` along with the indentation and any blank lines.
        i += 2;
        while (i < end && (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r')) ++i;
        return true;
      }
      break;
    default:
      break;
  }
  return fail(start, i + 1 + char_len(i + 1),
              "unknown character escape: `" + display(code_point(i + 1)) + "`");
}

}  // namespace

Result<TokenVec> lex(Str source, Vec<SpanInfo>& positions, Edition edition) {
  // The spans in the result index `positions`, which is appended to even when lexing fails,
  // because the error's span needs an entry too.
  return Lexer(source, &positions, Span::call_site(), false, edition).run();
}

// For text with no positions of its own: every token and error carries `span`. The edition is the
// constructor's default, 2021, and a leading shebang is still skipped.
Result<TokenVec> lex_at(Str source, Span span) { return Lexer(source, nullptr, span, false).run(); }

Result<TokenVec> lex_with_slots(Str source, Span span) {
  // The `true` turns on `«name»` slots and turns off shebang skipping, so a template may begin
  // with `#!`.
  return Lexer(source, nullptr, span, true).run();
}

}  // namespace lk
