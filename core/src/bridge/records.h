// The flat records in which token streams cross between the Rust bridge and the core, and the C
// structs of the entry point. latchkit-bridge/src/bridge.rs mirrors every number here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "syntax/error.h"
#include "syntax/token.h"
#include "syntax/vec.h"

// Two semver-incompatible copies of the macro crate can share one compiler process, each with its
// own core: build.rs passes a tag made from the crate's version, which the entry points' link names
// carry (latchkit-macros/src/lib.rs names them the same way), so that no copy's symbols can ever
// stand for another's. Builds outside cargo (CMake: the tests, fuzzers and benchmarks) keep the
// plain names.
#ifdef LATCHKIT_ABI_TAG
#define LK_ABI_PASTE2(name, tag) name##_##tag
#define LK_ABI_PASTE(name, tag) LK_ABI_PASTE2(name, tag)
#define latchkit_expand LK_ABI_PASTE(latchkit_expand, LATCHKIT_ABI_TAG)
#define latchkit_output_free LK_ABI_PASTE(latchkit_output_free, LATCHKIT_ABI_TAG)
#endif

// A stream as records: `words` holds the records, `text` the UTF-8 texts they point into.
// Either pointer may be null when its count is zero.
extern "C" {

struct lk_stream {
  const uint32_t* words;
  size_t word_count;
  const uint8_t* text;
  size_t text_len;
};

// The core's answer. Status 0: `words`/`text` are the output stream. Any other status: `text` is
// the message of an internal failure and `words` is empty. `owner` is the core's storage behind
// both; hand the struct to `latchkit_output_free` exactly once.
struct lk_output {
  const uint32_t* words;
  size_t word_count;
  const uint8_t* text;
  size_t text_len;
  void* owner;
};

// Expands one macro call: `entry` 0 is `#[latchkit]`, 1 `#[pinned_drop]`, 2 the derive (whose
// `args` is ignored). Never throws; a user error is output tokens, not a status.
int32_t latchkit_expand(uint32_t entry, const lk_stream* args, const lk_stream* item,
                        lk_output* out) noexcept;
// Frees the storage behind `out` and empties it; safe on an emptied or zeroed struct.
void latchkit_output_free(lk_output* out) noexcept;

}  // extern "C"

namespace lk::bridge {

// The low byte of a record's first word is its tag; the rest of that word is the tag's payload.
// The host writes a stream in order, a group's children between its own record and an end:
//   Group:      [kGroup | delimiter<<8, whole.lo, whole.hi, open.lo, open.hi, close.lo, close.hi,
//                host] children... [kEnd]
//   Ident:      [kIdent | raw<<8, span.lo, span.hi, host, text_offset, text_len]  (no `r#`)
//   Punct:      [kPunct | spacing<<8 | char<<16, span.lo, span.hi, host]
//   Literal:    [kLiteral, span.lo, span.hi, host, text_offset, text_len]
// The core answers in frames, one a fresh group and the last the top level, each a group's own
// children after a header, a group as soon as its content is done (innermost first):
//   Frame:      [kFrame | delimiter<<8, whole.lo, whole.hi, trees, groups] trees records
//               (delimiter kTopLevel, spans 0, for the last frame)
//   Group ref:  [kGroupRef]  (the group of a frame before, as a child of this one)
//   Host group: [kHostGroup, whole.lo, whole.hi, host]  (the host's group as it was, content
//               included, re-spanned when `whole` is not its own span)
// and leaves as above. The host makes every group from its children and so has no stack: a
// frame's `groups` references take, in order, the last `groups` groups made and not yet taken.
// `host` indexes the host's table of original trees, or is kFreshHost for a token the core made.
inline constexpr uint32_t kGroup = 1;
inline constexpr uint32_t kEnd = 2;
inline constexpr uint32_t kIdent = 3;
inline constexpr uint32_t kPunct = 4;
inline constexpr uint32_t kLiteral = 5;
inline constexpr uint32_t kHostGroup = 6;
inline constexpr uint32_t kFrame = 7;
inline constexpr uint32_t kGroupRef = 8;

inline constexpr uint32_t kGroupWords = 8;
inline constexpr uint32_t kEndWords = 1;
inline constexpr uint32_t kIdentWords = 6;
inline constexpr uint32_t kPunctWords = 4;
inline constexpr uint32_t kLiteralWords = 6;
inline constexpr uint32_t kHostGroupWords = 4;
inline constexpr uint32_t kFrameWords = 5;
inline constexpr uint32_t kGroupRefWords = 1;

// The delimiter word of the top level's frame, past every `Delimiter`.
inline constexpr uint32_t kTopLevel = 4;

inline constexpr uint32_t kFreshHost = 0xFFFF'FFFF;

// The syntax layer reads groups recursively; deeper input is refused before it gets there. As deep
// as the lexer's limit: rustc hands a macro token trees 10,000 groups deep.
inline constexpr size_t kMaxDepth = 16384;

// The `entry` argument of `latchkit_expand`.
inline constexpr uint32_t kEntryLatchkit = 0;
inline constexpr uint32_t kEntryPinnedDrop = 1;
inline constexpr uint32_t kEntryDerive = 2;

// Status of `latchkit_expand`.
inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusInternal = 1;

// Records the core writes, owned as the storage behind an `lk_output`.
struct Records {
  Vec<uint32_t> words;
  Text text;
};

// A stream read from records. A non-empty `fault` means the records themselves are malformed,
// which only a bug in the bridge can cause; otherwise `tokens` holds the stream, or the user
// error to report (input nested too deeply).
struct Decoded {
  Text fault;
  Result<TokenVec> tokens = TokenVec{};
};

// A null stream decodes as the empty stream.
Decoded decode(const lk_stream* stream);
// How many records `stream` holds (a null stream none), by their tags alone. Past a tag the
// decoder would refuse, every word left counts as a record: an answer never below the truth.
size_t record_count(const lk_stream* stream);
// Appends the frames of `tokens`; false when the texts outgrow 32-bit offsets.
[[nodiscard]] bool encode(const TokenVec& tokens, Records& out);

}  // namespace lk::bridge
