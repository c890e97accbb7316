// libFuzzer harness over the lexer and every grammar entry point: any bytes must lex or fail with
// an error; any tokens must parse or fail with an error, and a successful parse prints back to
// exactly the tokens it read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/core_stack.h"
#include "fuzz_check.h"
#include "syntax/parser.h"
#include "syntax/template_lexer.h"
#include "testing/lexer.h"
#include "testing/parenthesize.h"
#include "testing/source_map.h"

namespace {

using lk::NodePtr;
using lk::ParseStream;
using lk::Result;
using lk::SourceMap;
using lk::TokenVec;

// A grammar routine run over all of `tokens`; nullptr (nothing there) is a success only when
// there were no tokens.
template <class F>
void run_entry(const TokenVec& tokens, const SourceMap& map, const char* name, F&& parse) {
  Result<NodePtr> result = lk::parse_all(tokens, parse);
  if (!result) {
    lk::fuzz::check_error(result.error(), &map, name);
    return;
  }
  if (*result == nullptr) {
    LK_FUZZ_CHECK(tokens.empty(), std::string(name) + " read nothing yet reported success");
    return;
  }
  lk::fuzz::check_round_trip(**result, tokens, name);
}

// The macros' reader of token templates refuses (as an internal error) what it does not read,
// and reads nothing otherwise than the full lexer does with slots.
void check_template_lexer(std::string_view source, lk::Span at) {
  TokenVec read;
  try {
    read = lk::lex_template(source, at);
  } catch (const lk::InternalError& e) {
    const std::string message(e.message.view());
    LK_FUZZ_CHECK(message.rfind("token template does not lex: ", 0) == 0, message);
    return;
  }
  const Result<TokenVec> full = lk::lex_with_slots(source, at);
  LK_FUZZ_CHECK(full.ok(), "the template lexer read what the full lexer refuses: " +
                               std::string(full.error().text().view()));
  LK_FUZZ_CHECK(lk::same_tokens(read, *full), lk::dump(read) + "\n  against\n" + lk::dump(*full));
}

}  // namespace

namespace {
void test_one_input(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);

  // The single-span and slot-reading modes share the reader; they must also only ever fail
  // cleanly.
  const lk::Span at = lk::Span::at(7);
  for (const Result<TokenVec>& r : {lk::lex_at(source, at), lk::lex_with_slots(source, at)}) {
    if (!r) {
      lk::fuzz::check_error(r.error(), nullptr, "lex_at");
      for (const lk::Message& m : r.error().messages) {
        LK_FUZZ_CHECK(m.start == at && m.end == at, "lex_at error not at its span");
      }
    } else {
      LK_FUZZ_CHECK(lk::fuzz::nesting(*r) <= lk::kMaxNesting, "lex_at nested too deep");
    }
  }
  check_template_lexer(source, at);

  SourceMap map;
  Result<TokenVec> lexed = lk::lex(source, map);
  if (!lexed) {
    lk::fuzz::check_error(lexed.error(), &map, "lex");
    return;
  }
  LK_FUZZ_CHECK(lk::fuzz::nesting(*lexed) <= lk::kMaxNesting, "lexer let too deep a tree through");
  const TokenVec tokens = lk::fuzz::with_invisible_groups(*lexed);
  (void)lk::to_string(tokens);

  Result<NodePtr> file = lk::parse_file(tokens);
  if (file) {
    LK_FUZZ_CHECK(*file != nullptr, "parse_file succeeded with no node");
    lk::fuzz::check_round_trip(**file, tokens, "parse_file");
  } else {
    lk::fuzz::check_error(file.error(), &map, "parse_file");
  }

  run_entry(tokens, map, "parse_item", lk::parse_item);
  run_entry(tokens, map, "parse_type", lk::parse_type);
  run_entry(tokens, map, "parse_type_no_bounds", lk::parse_type_no_bounds);
  run_entry(tokens, map, "parse_pat", lk::parse_pat);
  run_entry(tokens, map, "parse_pat_no_top_alt", lk::parse_pat_no_top_alt);
  run_entry(tokens, map, "parse_stmt", [](ParseStream& in) -> Result<NodePtr> {
    if (in.at_end()) return NodePtr{};  // a statement is only asked for where one starts
    return lk::parse_stmt(in);
  });
  run_entry(tokens, map, "parse_block", [](ParseStream& in) -> Result<NodePtr> {
    if (!in.peek_group(lk::Delimiter::Brace)) return in.error_expected("`{`");
    return lk::parse_block(in);
  });
  run_entry(tokens, map, "parse_expr_no_struct", lk::parse_expr_no_struct);
  run_entry(tokens, map, "parse_path(Type)",
            [](ParseStream& in) { return lk::parse_path(in, lk::PathStyle::Type); });
  run_entry(tokens, map, "parse_path(Expr)",
            [](ParseStream& in) { return lk::parse_path(in, lk::PathStyle::Expr); });
  run_entry(tokens, map, "parse_path(Mod)",
            [](ParseStream& in) { return lk::parse_path(in, lk::PathStyle::Mod); });
  run_entry(tokens, map, "parse_generics", lk::parse_generics);
  run_entry(tokens, map, "parse_where_clause", lk::parse_where_clause);
  run_entry(tokens, map, "parse_bounds", lk::parse_bounds);
  run_entry(tokens, map, "parse_visibility", lk::parse_visibility);
  run_entry(tokens, map, "parse_attribute", lk::parse_attribute);

  // The expression entry also feeds the precedence printer, which walks the whole tree.
  Result<NodePtr> expr = lk::parse_all(tokens, lk::parse_expr);
  if (expr) {
    lk::fuzz::check_round_trip(**expr, tokens, "parse_expr");
    const TokenVec shape = lk::parenthesize(**expr);
    LK_FUZZ_CHECK(lk::fuzz::nesting(shape) >= lk::fuzz::nesting(tokens),
                  "parenthesize lost groups");
  } else {
    lk::fuzz::check_error(expr.error(), &map, "parse_expr");
  }
}

}  // namespace

// Each input runs on the stack the core gets in the compiler (bridge/core_stack.h): the nesting
// limits hold there, not on the fuzzer's own thread.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!lk::on_core_stack([&] { test_one_input(data, size); })) __builtin_trap();
  return 0;
}
