// The `#[latchkit]` attribute: it checks that it stands on a struct or enum without a misplaced
// `#[pin]` or a second `#[latchkit]`, and re-emits the item with the hidden derive and the carrier
// of its arguments inserted after the item's own attributes. The arguments travel unparsed; the
// derive reads them. Only `crate = path` is read here, since the derive is reached through it.
#include "latchkit/attribute.h"

#include "syntax/parser.h"
#include "syntax/quote.h"
#include "syntax/views.h"
#include "utils/attributes.h"
#include "utils/crate_path.h"

namespace lk {
namespace {

// The item as the front end reads it: its outer attributes, and everything after them.
struct Input {
  Vec<NodePtr> attributes;
  TokenVec body;
};

//   #[pin(__private(…))]   — what this attribute inserts; nobody else writes `__private`.
bool is_carrier(const Node& attribute) {
  const MetaView meta = AttributeView{&attribute}.meta();
  const TokenTree* arguments = meta.arguments();
  if (!meta.names("pin") || !arguments || !arguments->is_group(Delimiter::Parenthesis)) {
    return false;
  }
  const TokenVec& content = arguments->stream();
  return content.size() == 2 && content[0].is_name("__private") &&
         content[1].is_group(Delimiter::Parenthesis);
}

Result<Input> parse_input(const TokenVec& item) {
  int depth = 0;
  ParseStream input(item, Span::call_site(), &depth);
  Input parsed;
  LK_TRY(parsed.attributes, parse_outer_attributes(input));

  ParseStream ahead = input.fork();
  LK_CHECK(parse_visibility(ahead));
  if (!ahead.peek_keyword(kw::Struct) && !ahead.peek_keyword(kw::Enum)) {
    return Error::spanned_to(input.remaining_tokens(),
                             "#[latchkit] attribute may only be used on structs or enums");
  }

  const AttributeList attributes = attributes_of(parsed.attributes);
  // A second `#[latchkit]` under another path (`latchkit::latchkit`, a `use … as` alias) is not
  // named `latchkit`, so the first one passes it by; it then runs on the carrier the first one
  // wrote, and is itself the duplicate: the call site.
  for (const Node* attribute : attributes) {
    if (is_carrier(*attribute)) {
      return Error::at(Span::call_site(), "duplicate #[latchkit] attribute");
    }
  }
  if (const Node* pin = find(attributes, "pin")) {
    return Error::spanned_to(to_tokens(*pin),
                             "#[pin] attribute may only be used on fields of structs or variants");
  }
  if (const Node* again = find(attributes, "latchkit")) {
    return Error::spanned_to(to_tokens(*again), "duplicate #[latchkit] attribute");
  }
  parsed.body = input.remaining_tokens();
  return parsed;
}

}  // namespace

Result<TokenVec> parse_attribute(const TokenVec& args, const TokenVec& item) {
  LK_TRY(Input input, parse_input(item));
  LK_TRY(CrateArgument crate, find_crate_argument(args, /*others_allowed=*/true));
  return quote(Span::call_site(),
               "«attributes» "
               "#[derive(«krate»::__private::__LatchkitInternalDerive)] "
               "#[pin(__private(«args»))] "
               "«body»",
               {{"attributes", to_tokens(input.attributes)},
                {"krate", runtime_path(crate.path, Span::call_site())},
                {"args", args},
                {"body", input.body}});
}

}  // namespace lk
