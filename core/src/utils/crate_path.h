// The `crate = path` argument of both attributes: the path by which the generated code names the
// runtime crate, for a renamed dependency or a crate that re-exports the macros. Without it the
// generated code says `::latchkit`.
#pragma once

#include <cstddef>
#include <optional>

#include "syntax/parse_stream.h"

namespace lk {

//   crate = ::facade::latchkit   — the cursor is after `crate`; returns the path's tokens, those of
// a `$p:path` fragment spelt out, since generated code continues the path with `::__private`.
Result<TokenVec> parse_crate_value(ParseStream& input, const TokenTree& name, bool written_before);

// The `crate = path` arguments among an attribute's comma-separated arguments, each read with
// parse_crate_value; `path` is the first one's. Other arguments are skipped unread, or, without
// `others_allowed`, end the search: `other_at` is then the index in the arguments of the first
// token of the first one (the arguments' size when every argument is a `crate`).
struct CrateArgument {
  std::optional<TokenVec> path;
  size_t other_at = 0;
};
Result<CrateArgument> find_crate_argument(const TokenVec& args, bool others_allowed);

// What the generated code writes before `::__private`: the given path, or `::latchkit` at `span`.
TokenVec runtime_path(const std::optional<TokenVec>& path, Span span);

}  // namespace lk
