// Inputs of the expansion benchmarks, and calls of the entry point made from them with records as
// the Rust side of the bridge writes them (`HostStream`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/records.h"
#include "syntax/token.h"
#include "syntax/vec.h"
#include "testing/host_records.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace lk::bench {

inline size_t count_tokens(const TokenVec& tokens) {
  size_t n = tokens.size();
  for (const TokenTree& t : tokens) {
    if (t.is_group()) n += count_tokens(t.stream());
  }
  return n;
}

// One `impl PinnedDrop` block whose `drop` body holds `chunks` runs of everyday statements (lets,
// calls, method chains, closures, matches, loops, macros, unsafe blocks), about 0.9 kB each.
inline std::string large_impl(size_t chunks) {
  std::string out =
      "impl<T: Clone + Send, const N: usize> PinnedDrop for Big<T, N> where T: 'static {\n"
      "    fn drop(self: Pin<&mut Self>) {\n"
      "        let mut total: u64 = 0;\n";
  for (size_t i = 0; i < chunks; ++i) {
    const std::string n = std::to_string(i);
    out += "        let value_" + n + " = self.as_ref().get_ref().fields[" + n +
           " % 7].clone();\n"
           "        if let Some(inner) = value_" +
           n + ".checked_add(" + n +
           "u32) { total += inner as u64 * 3 + (inner >> 2) as u64; } else { total -= 1; }\n"
           "        match (value_" +
           n +
           ", total) {\n"
           "            (0, _) => {}\n"
           "            (n, t) if n > t as u32 => eprintln!(\"{} {}\", n, t),\n"
           "            _ => total = total.saturating_sub(" +
           n +
           "),\n"
           "        }\n"
           "        let closure_" +
           n +
           " = |a: &mut Vec<u8>, b: usize| -> Option<usize> { a.push(b as u8); "
           "a.iter().position(|&x| x == b as u8) };\n"
           "        for item in self.items.iter().filter(|x| **x > " +
           n +
           ").map(|x| x * 2) { total = total.wrapping_add(*item); }\n"
           "        while total > " +
           n +
           " { total /= 2; }\n"
           "        let array_" +
           n + ": [u8; 4] = [1, 2, 3, " + n +
           " as u8];\n"
           "        let slice_" +
           n + " = &array_" + n +
           "[..];\n"
           "        let _ = (closure_" +
           n + ", slice_" + n +
           ".len(), <T as Clone>::clone);\n"
           "        unsafe { ::core::ptr::write_volatile(&mut total, total ^ 0x55); }\n";
  }
  out += "        let _ = total;\n    }\n}\n";
  return out;
}

// One `#[latchkit]` call: the attribute's argument tokens and the item under it.
struct ItemCall {
  std::string args;
  std::string item;
};

// The five shapes of bench/items.sh, in its order, so that these figures and the ones measured
// in rustc are of the same crate.
inline lk::Vec<ItemCall> latchkit_items(size_t count) {
  lk::Vec<ItemCall> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        out.push_back({"", "/// A future with a counter beside it.\npub struct Named" + n +
                               "<T, U> { #[pin] future: T, count: u32, pub label: U, }"});
        break;
      case 1:
        out.push_back({"", "struct Tuple" + n + "<T>(#[pin] T, u8, &'static str);"});
        break;
      case 2:
        out.push_back(
            {"project = Enum" + n + "Proj, project_ref = Enum" + n + "ProjRef",
             "enum Enum" + n +
                 "<A, B> { Struct { #[pin] a: A, b: u8, }, Tuple(#[pin] B, u16), Unit, }"});
        break;
      case 3:
        out.push_back({"!Unpin", "pub(crate) struct Bounded" + n +
                                     "<'a, T: Clone + 'a, const N: usize> where T: Send, { "
                                     "#[pin] inner: T, slice: &'a [u8; N], }"});
        break;
      default:
        out.push_back({"project_replace",
                       "struct Replace" + n +
                           "<T> { #[pin] a: T, b: Vec<T>, c: Option<Box<dyn Fn(&T) -> bool>>, }"});
        break;
    }
  }
  return out;
}

// The derive's input for a call: the item with the carrier that the attribute inserted (the
// derive attribute itself is not part of what the compiler hands a derive).
inline std::string derive_input(const ItemCall& call) {
  return "#[pin(__private(" + call.args + "))] " + call.item;
}

// A call of one entry, with its input as records; `tokens` counts the item's tokens and those of
// the arguments.
struct EntryCall {
  uint32_t entry;
  HostStream args;
  HostStream item;
  size_t tokens;
};

// Lexes `args` and `item` (a lexing failure is a broken benchmark: `ok` turns false).
inline EntryCall make_call(uint32_t entry, const std::string& args, const std::string& item,
                           bool& ok) {
  SourceMap map;
  Result<TokenVec> a = lex(args, map);
  Result<TokenVec> i = lex(item, map);
  if (!a || !i) {
    ok = false;
    return EntryCall{entry, HostStream(TokenVec{}), HostStream(TokenVec{}), 0};
  }
  return EntryCall{entry, HostStream(*a), HostStream(*i), count_tokens(*a) + count_tokens(*i)};
}

// Runs one call; false when the core failed or answered with a compile error.
inline bool run(const EntryCall& call, size_t* output_words = nullptr) {
  const lk_stream args = call.args.view();
  const lk_stream item = call.item.view();
  lk_output out{};
  const int32_t status = latchkit_expand(call.entry, &args, &item, &out);
  const std::string_view text(reinterpret_cast<const char*>(out.text), out.text_len);
  const bool ok =
      status == bridge::kStatusOk && text.find("compile_error") == std::string_view::npos;
  if (output_words) *output_words += out.word_count;
  latchkit_output_free(&out);
  return ok;
}

}  // namespace lk::bench
