// The keyword check, generated from keywords.def.
#include "syntax/keywords.h"

#include <cstddef>

namespace lk {
namespace {

constexpr Str kKeywords[] = {
#define LK_KEYWORD(name, text) text,
#define LK_WORD(name, text)
#include "syntax/keywords.def"
#undef LK_WORD
#undef LK_KEYWORD
};
constexpr size_t kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);

// Every keyword begins with a lowercase letter or is `Self`: a bucket for each letter and one for
// `S`. The parser asks about nearly every identifier it reads, so the check compares the text
// with the few keywords of its first letter only.
constexpr size_t kBuckets = 27;

constexpr size_t bucket_of(char first) {
  if (first >= 'a' && first <= 'z') return static_cast<size_t>(first - 'a');
  return first == 'S' ? 26 : kBuckets;
}

struct KeywordTable {
  size_t start[kBuckets + 1] = {};
  Str words[kKeywordCount] = {};
};

// The keywords ordered by bucket; bucket b holds words[start[b]] up to words[start[b + 1]].
constexpr KeywordTable make_table() {
  KeywordTable table;
  size_t next = 0;
  for (size_t b = 0; b < kBuckets; ++b) {
    table.start[b] = next;
    for (const Str word : kKeywords) {
      if (bucket_of(word[0]) == b) table.words[next++] = word;
    }
  }
  table.start[kBuckets] = next;
  return table;
}

constexpr KeywordTable kTable = make_table();
static_assert(kTable.start[kBuckets] == kKeywordCount,
              "every keyword begins with a lowercase letter or is Self");

}  // namespace

bool is_keyword(Str text) {
  if (text.empty()) return false;
  const size_t b = bucket_of(text[0]);
  if (b == kBuckets) return false;
  for (size_t i = kTable.start[b]; i < kTable.start[b + 1]; ++i) {
    if (kTable.words[i] == text) return true;
  }
  return false;
}

}  // namespace lk
