// The C interface between the tool's Rust side (command line, files, rustfmt, terminal) and its
// C++ side (everything that reads or prints tokens). Plain structs of bytes and counts; nothing
// thrown crosses it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum lkx_flags : uint32_t {
  LKX_COLOUR_DIAGNOSTICS = 1,  // ANSI colours in the error reports
};

// One source file to expand.
struct lkx_file {
  const char* path;  // as the user wrote it, for locations
  size_t path_len;
  const char* source;  // its text, UTF-8
  size_t source_len;
  uint32_t edition;  // 2015, 2018, 2021 or 2024
  const char* item;  // only the item of this name, when item_len > 0
  size_t item_len;
  uint32_t flags;  // lkx_flags
};

// Text the C++ side made; `owner` frees it (lkx_output_free).
struct lkx_output {
  const char* text;  // Rust source: each expansion under a `//` comment that says where it is
  size_t text_len;
  const char* classes;  // one lkx_class byte per token of `text`, in lexing order
  size_t classes_len;
  const char* diagnostics;  // the error reports, `file:line:col: error: …` with the source line
  size_t diagnostics_len;
  uint32_t expanded;  // how many items were expanded without an error
  uint32_t failed;    // how many reports `diagnostics` holds
  void* owner;
};

// What a token of the printed expansion is, for highlighting.
enum lkx_class : char {
  LKX_FIXED = 'f',      // written by the macros' templates: keywords, paths, punctuation
  LKX_GENERATED = 'g',  // a name the macros invent (`__FooProjection`, `__self`, `_latchkit`)
  LKX_USER = 'u',       // the user's own token, from the source file
};

// Expands every `#[latchkit]` item and `#[pinned_drop]` impl of the file. 0 on success (errors in
// the file are reports in the output, not failures of the call).
int32_t lkx_expand_file(const lkx_file* file, lkx_output* out) noexcept;

// `text`, a formatting of the `plain` output whose token classes are `classes`, with ANSI colours
// on its tokens (as far as its tokens match those of `plain`: commas that a formatter added or
// removed are skipped). The result is in out->text.
int32_t lkx_colour(const char* plain, size_t plain_len, const char* classes, size_t classes_len,
                   const char* text, size_t text_len, uint32_t edition, lkx_output* out) noexcept;

void lkx_output_free(lkx_output* out) noexcept;

}  // extern "C"
