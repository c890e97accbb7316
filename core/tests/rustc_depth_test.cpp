// Nesting as deep as rustc 1.95 itself compiles (measured by compiling each form with rustc: 512
// nested blocks, `if`s, closures and struct literals, 1,000 parentheses, 12,000 `else if` links,
// 10,000 groups in the arguments of a macro call, 8,000 parenthesised types, 4,000 generic
// arguments) goes through both entry points, records in and
// records out, on the core's own stack; nesting past the layer's own limits ends in the clean
// "too deeply nested" error. The suite also runs under AddressSanitizer.
#include <gtest/gtest.h>

#include <string>

#include "bridge/records.h"
#include "syntax/parse_stream.h"
#include "syntax_test_support.h"
#include "testing/host_records.h"
#include "testing/lexer.h"

namespace lk {
namespace {

using syntax_testing::repeat;

struct Form {
  const char* name;
  const char* open;
  const char* middle;
  const char* close;
  size_t rustc_depth;  // what rustc 1.95 compiles
  size_t beyond;       // past the layer's limits
};

// The expansion of `entry` over `item`, as the Rust side would receive it: whether it ran, and
// whether its output holds a `compile_error!` with `message`.
struct Expanded {
  int32_t status = -1;
  bool has_error = false;
  bool has_message = false;
};

bool holds(const TokenVec& tokens, std::string_view message) {
  for (const TokenTree& t : tokens) {
    if (t.is_literal() && t.text().find(message) != std::string::npos) return true;
    if (t.is_group() && holds(t.stream(), message)) return true;
  }
  return false;
}

bool names_compile_error(const TokenVec& tokens) {
  for (const TokenTree& t : tokens) {
    if (t.is_ident("compile_error")) return true;
  }
  return false;
}

Expanded expand(uint32_t entry, const std::string& source) {
  Expanded result;
  SourceMap map;
  Result<TokenVec> tokens = lex(source, map);
  EXPECT_TRUE(tokens.ok()) << source.substr(0, 60);
  if (!tokens) return result;
  const HostStream records(*tokens);
  const lk_stream item = records.view();
  lk_output out;
  result.status = latchkit_expand(entry, nullptr, &item, &out);
  if (result.status == bridge::kStatusOk) {
    const ReadBack back = read_frames(out);
    EXPECT_EQ(back.fault, "");
    result.has_error = names_compile_error(back.tokens);
    result.has_message = holds(back.tokens, "too deeply nested");
  }
  latchkit_output_free(&out);
  return result;
}

// `form` nested `levels` deep, in a field's array length under `#[latchkit]` and in the body of a
// `#[pinned_drop]` destructor.
std::string in_item(const Form& f, size_t levels) {
  return "struct S { a: [u8; " + repeat(f.open, levels) + f.middle + repeat(f.close, levels) +
         "] }";
}
std::string in_drop(const Form& f, size_t levels) {
  return "impl PinnedDrop for S { fn drop(self: Pin<&mut Self>) { let _ = " +
         repeat(f.open, levels) + f.middle + repeat(f.close, levels) + "; } }";
}
// Type forms go in a field's type and in a `let`'s type.
std::string type_in_item(const Form& f, size_t levels) {
  return "struct S { a: " + repeat(f.open, levels) + f.middle + repeat(f.close, levels) + " }";
}
std::string type_in_drop(const Form& f, size_t levels) {
  return "impl PinnedDrop for S { fn drop(self: Pin<&mut Self>) { let _: " +
         repeat(f.open, levels) + f.middle + repeat(f.close, levels) + "; } }";
}

constexpr size_t kPastTheBudget = kMaxParseDepth + 8;

const Form kForms[] = {
    {"blocks", "{ ", "1", " }", 512, kPastTheBudget},
    {"if", "if true { ", "1", " } else { 0 }", 512, kPastTheBudget},
    {"closures", "(|| ", "1", ")()", 512, kPastTheBudget},
    {"struct literals", "S { a: ", "1", " }", 512, kPastTheBudget},
    {"parentheses", "(", "1", ")", 1000, kPastTheBudget},
    {"else if", "if false { 0 } else ", "{ 1 }", "", 12000, kMaxTreeHeight + 8},
};

// Types nest far deeper in rustc than expressions do (rustc 1.95, its own stack: parentheses
// compile 8,000 deep and overflow at 12,000; tuples and references 3,000 and 4,000; raw pointers
// and generic arguments 4,000 and 6,000 or 8,000).
const Form kTypeForms[] = {
    {"parenthesised types", "(", "u8", ")", 8000, kPastTheBudget},
    {"tuple types", "(", "u8", ",)", 3000, kPastTheBudget},
    {"reference types", "&'static ", "u8", "", 3000, kPastTheBudget},
    {"pointer types", "*const ", "u8", "", 4000, kPastTheBudget},
    {"generic arguments", "Option<", "u8", ">", 4000, kPastTheBudget},
};

TEST(RustcDepth, EveryFormAsDeepAsRustcReadsItAndNoDeeper) {
  // `#[latchkit]` reads the item's head and hands it to its derive, which reads it whole (with the
  // carrier of the attribute's arguments, as the front end writes it); `#[pinned_drop]` reads the
  // impl block whole.
  struct Entry {
    uint32_t entry;
    std::string (*source)(const Form&, size_t);
    bool reads_whole;
  };
  const Entry entries[] = {
      {bridge::kEntryLatchkit, in_item, false},
      {bridge::kEntryDerive,
       [](const Form& f, size_t n) { return "#[pin(__private())] " + in_item(f, n); }, true},
      {bridge::kEntryPinnedDrop, in_drop, true},
  };
  auto check_form = [](const Form& f, const Entry& e) {
    const Expanded deep = expand(e.entry, e.source(f, f.rustc_depth));
    EXPECT_EQ(deep.status, bridge::kStatusOk) << f.name;
    EXPECT_FALSE(deep.has_message) << f.name << " at rustc's depth, entry " << e.entry;
    if (!e.reads_whole) return;
    const Expanded deeper = expand(e.entry, e.source(f, f.beyond));
    EXPECT_EQ(deeper.status, bridge::kStatusOk) << f.name;
    EXPECT_TRUE(deeper.has_error && deeper.has_message)
        << f.name << " past the limit, entry " << e.entry;
  };
  const Entry type_entries[] = {
      {bridge::kEntryLatchkit, type_in_item, false},
      {bridge::kEntryDerive,
       [](const Form& f, size_t n) { return "#[pin(__private())] " + type_in_item(f, n); }, true},
      {bridge::kEntryPinnedDrop, type_in_drop, true},
  };
  for (const Form& f : kForms) {
    for (const Entry& e : entries) check_form(f, e);
  }
  for (const Form& f : kTypeForms) {
    for (const Entry& e : type_entries) check_form(f, e);
  }
}

TEST(RustcDepth, GroupsInMacroArgumentsAsDeepAsRustcHandsThem) {
  // A macro call's arguments are not parsed: only the bridge's and the lexer's group limit apply.
  const std::string at_rustc = repeat("(", 10000) + repeat(")", 10000);
  const Expanded item = expand(bridge::kEntryLatchkit, "struct S { a: [u8; m!" + at_rustc + "] }");
  EXPECT_EQ(item.status, bridge::kStatusOk);
  EXPECT_FALSE(item.has_message);
  const Expanded body =
      expand(bridge::kEntryPinnedDrop,
             "impl PinnedDrop for S { fn drop(self: Pin<&mut Self>) { m!" + at_rustc + "; } }");
  EXPECT_EQ(body.status, bridge::kStatusOk);
  EXPECT_FALSE(body.has_message);

  // One group more than the bridge takes, built as records past the lexer's own limit.
  TokenTree nest = TokenTree::ident("x", Span::call_site());
  for (size_t i = 0; i < bridge::kMaxDepth + 1; ++i) {
    nest = TokenTree::group(Delimiter::Parenthesis, TokenVec{nest}, Span::call_site());
  }
  const HostStream records(TokenVec{nest});
  const lk_stream item_records = records.view();
  lk_output out;
  ASSERT_EQ(latchkit_expand(bridge::kEntryLatchkit, nullptr, &item_records, &out),
            bridge::kStatusOk);
  const ReadBack back = read_frames(out);
  ASSERT_EQ(back.fault, "");
  EXPECT_TRUE(holds(back.tokens, "too deeply nested"));
  latchkit_output_free(&out);
}

}  // namespace
}  // namespace lk
