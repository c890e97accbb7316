// The words and punctuation of Rust that the grammar reads, as constants generated from
// keywords.def and puncts.def (`kw::Struct`, `punct::PathSep`): the readers take only these, so a
// misspelt keyword or operator does not compile. And whether an identifier's text is a strict or
// reserved keyword of Rust 2021.
#pragma once

#include "syntax/str.h"

namespace lk {

// A word the grammar reads by its text. Made only explicitly, never from bare text: the kw::
// constants, or a module's own words (`constexpr Keyword kUnpin{"Unpin"}`).
class Keyword {
 public:
  constexpr explicit Keyword(Str text) : text_(text) {}
  constexpr Str text() const { return text_; }

 private:
  Str text_;
};

// One to three punctuation chars read as one operator.
class Punct {
 public:
  constexpr explicit Punct(Str chars) : chars_(chars) {}
  constexpr Str chars() const { return chars_; }

 private:
  Str chars_;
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

bool is_keyword(Str text);

}  // namespace lk
