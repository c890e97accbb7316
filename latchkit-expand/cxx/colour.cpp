// Highlighting a formatting of the printed output: both texts are lexed and walked side by side,
// so each token of the formatted text takes the class of the printed token it stands for. A
// formatter changes the layout and, of the tokens, only trailing commas; past any other
// difference the rest stays plain.
#include <string>
#include <vector>

#include "syntax/str.h"
#include "syntax/token.h"
#include "testing/lexer.h"
#include "tool_api.h"

namespace lkx {
namespace {

using lk::TokenTree;
using lk::TokenVec;

// A token as the two texts are compared: a leaf, or one delimiter of a group.
struct Flat {
  lk::TokenKind kind;
  std::string text;  // ident (with `r#`), literal, punct character, or the delimiter
  uint32_t handle;   // its span in the lexer's positions
};

void flatten(const TokenVec& tokens, std::vector<Flat>& out) {
  static constexpr const char* kOpen[] = {"(", "{", "[", ""};
  static constexpr const char* kClose[] = {")", "}", "]", ""};
  for (const TokenTree& token : tokens) {
    switch (token.kind()) {
      case lk::TokenKind::Group: {
        const auto d = static_cast<int>(token.delimiter());
        out.push_back({token.kind(), kOpen[d], token.span_open().lo});
        flatten(token.stream(), out);
        out.push_back({token.kind(), kClose[d], token.span_close().lo});
        break;
      }
      case lk::TokenKind::Punct:
        out.push_back({token.kind(), std::string(1, token.punct_char()), token.span().lo});
        break;
      default:
        out.push_back({token.kind(), (token.is_raw() ? "r#" : "") + std::string(token.text()),
                       token.span().lo});
    }
  }
}

bool same(const Flat& a, const Flat& b) { return a.kind == b.kind && a.text == b.text; }
bool is_comma(const Flat& f) { return f.kind == lk::TokenKind::Punct && f.text == ","; }

// Byte offsets of a line:column position (columns in characters).
class Offsets {
 public:
  explicit Offsets(lk::Str text) : text_(text) {
    starts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(i + 1);
    }
  }
  size_t at(uint32_t line, uint32_t column) const {
    if (line == 0 || line > starts_.size()) return text_.size();
    size_t i = starts_[line - 1];
    for (uint32_t c = 0; c < column && i < text_.size(); ++c) {
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
  }

 private:
  lk::Str text_;
  std::vector<size_t> starts_;
};

const char* code_of(char kind) {
  switch (kind) {
    case LKX_USER:
      return "\x1b[36m";
    case LKX_GENERATED:
      return "\x1b[1;35m";
    default:
      return nullptr;
  }
}

}  // namespace

std::string colour(lk::Str plain, lk::Str classes, lk::Str text, lk::Edition edition) {
  lk::Vec<lk::SpanInfo> plain_positions;
  lk::Vec<lk::SpanInfo> positions;
  lk::Result<TokenVec> printed = lk::lex(plain, plain_positions, edition);
  lk::Result<TokenVec> formatted = lk::lex(text, positions, edition);
  if (!printed || !formatted) return std::string(text);
  std::vector<Flat> want;
  std::vector<Flat> have;
  flatten(*printed, want);
  flatten(*formatted, have);
  if (want.size() != classes.size()) return std::string(text);

  std::string out;
  const Offsets offsets(text);
  size_t copied = 0;
  const char* open = nullptr;  // the colour of the run being written, not yet reset
  auto close = [&] {
    if (open) out += "\x1b[0m";
    open = nullptr;
  };
  size_t i = 0;
  for (size_t j = 0; j < have.size() && i < want.size(); ++j) {
    if (!same(want[i], have[j])) {
      if (is_comma(have[j])) continue;
      if (is_comma(want[i]) && i + 1 < want.size() && same(want[i + 1], have[j])) {
        ++i;
      } else {
        break;
      }
    }
    const char* code = code_of(classes[i++]);
    if (!code || have[j].handle >= positions.size()) continue;
    const lk::SpanInfo& at = positions[have[j].handle];
    const size_t start = offsets.at(at.line, at.column);
    const size_t end = offsets.at(at.end_line, at.end_column);
    if (start < copied || end < start) continue;
    // A run of one colour goes on over the blanks between its tokens, not over other text.
    lk::Str gap = text.substr(copied, start - copied);
    bool blank = true;
    for (const char c : gap) blank = blank && c == ' ';
    if (open != code || !blank) close();
    out.append(gap.data(), gap.size());
    if (!open) out += code;
    open = code;
    out.append(text.data() + start, end - start);
    copied = end;
    if (j + 1 < have.size() && code_of(i < classes.size() ? classes[i] : LKX_FIXED) != code) {
      close();
    }
  }
  close();
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

}  // namespace lkx
