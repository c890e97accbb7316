// The keyword check, generated from keywords.def.
#include "syntax/keywords.h"

namespace lk {
namespace {

constexpr std::string_view kKeywords[] = {
#define LK_KEYWORD(name, text) text,
#define LK_WORD(name, text)
#include "syntax/keywords.def"
#undef LK_WORD
#undef LK_KEYWORD
};

}  // namespace

bool is_keyword(std::string_view text) {
  for (const std::string_view keyword : kKeywords) {
    if (keyword == text) return true;
  }
  return false;
}

}  // namespace lk
