// The words and punctuation of Rust that the grammar reads, as constants generated from
// keywords.def and puncts.def (`kw::Struct`, `punct::PathSep`): the readers take only these, so a
// misspelt keyword or operator does not compile. And whether an identifier's text is a strict or
// reserved keyword of Rust 2021.
#pragma once

#include <string_view>

namespace lk {

// A word the grammar reads by its text. Made only explicitly, never from bare text: the kw::
// constants, or a module's own words (`constexpr Keyword kUnpin{"Unpin"}`).
class Keyword {
 public:
  constexpr explicit Keyword(std::string_view text) : text_(text) {}
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// One to three punctuation chars read as one operator.
class Punct {
 public:
  constexpr explicit Punct(std::string_view chars) : chars_(chars) {}
  constexpr std::string_view chars() const { return chars_; }

 private:
  std::string_view chars_;
};

namespace kw {
#define LK_KEYWORD(name, text) inline constexpr Keyword name{text};
#define LK_WORD(name, text) inline constexpr Keyword name{text};
#include "syntax/keywords.def"
#undef LK_WORD
#undef LK_KEYWORD
}  // namespace kw

namespace punct {
#define LK_PUNCT(name, chars) inline constexpr Punct name{chars};
#include "syntax/puncts.def"
#undef LK_PUNCT
}  // namespace punct

bool is_keyword(std::string_view text);

}  // namespace lk
