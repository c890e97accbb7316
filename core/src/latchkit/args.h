// The arguments of `#[latchkit(…)]`, as the derive reads them back from the carrier attribute
// `#[pin(__private(…))]` that the attribute front end placed on the item.
#pragma once

#include <cstdint>
#include <optional>

#include "syntax/error.h"
#include "utils/attributes.h"

namespace lk {

// How the generated code implements `Unpin`.
struct UnpinPolicy {
  enum class Kind : uint8_t { Automatic, ViaUnsafeUnpin, NeverUnpin };
  Kind kind = Kind::Automatic;
  Span span;  // the `UnsafeUnpin` identifier, or `!` `Unpin` taken together
};

// The `project_replace` argument: absent, written alone, or with a name for the owned view.
struct ProjReplace {
  enum class Kind : uint8_t { Absent, Anonymous, WithName };
  Kind kind = Kind::Absent;
  Span argument_span;  // `project_replace`, or `project_replace` `=` `Name` taken together
  std::optional<TokenTree> name;  // WithName only

  std::optional<Span> span() const;  // nothing for Absent
  const TokenTree* ident() const;    // the name for WithName, else nullptr
};

struct Args {
  std::optional<Span> pinned_drop_span;
  UnpinPolicy unpin_policy;
  std::optional<TokenTree> project_name;  // identifier tokens with their own spans
  std::optional<TokenTree> project_ref_name;
  ProjReplace replace;
  std::optional<TokenVec> crate_path;  // `crate = path`: the runtime crate's path, as written
};

// Finds the carrier among the item's outer attributes (in source order, see attributes_of) and
// parses its arguments; every malformed, unknown, repeated or conflicting argument is an error.
Result<Args> parse_args(const AttributeList& attributes);

}  // namespace lk
