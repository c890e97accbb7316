// The macros' reader of token templates: its own forms, what it refuses, and every template the
// generators write read exactly as the full lexer reads it.
#include "syntax/template_lexer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "latchkit/mod.h"
#include "macro_test_support.h"
#include "pinned_drop/mod.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "syntax_test_support.h"
#include "testing/lexer.h"
#include "testing/token_dump.h"

namespace lk {
namespace {

// The dump of what the template lexer reads, or its internal error.
std::string read(std::string_view text, Span span = Span::call_site()) {
  try {
    return dump(lex_template(text, span));
  } catch (const InternalError& e) {
    return "error: " + std::string(e.message.view());
  }
}

TEST(TemplateLexer, ReadsTheFormsTemplatesHold) {
  const syntax_testing::Case cases[] = {
      // Keywords, identifiers and `_`, paths and the joint puncts of multi-character operators.
      {"impl<T: _latchkit::__private::Drop> Foo for T {}",
       "ident:impl punct:< ident:T punct:: ident:_latchkit punct::J punct:: ident:__private "
       "punct::J punct:: ident:Drop punct:> ident:Foo ident:for ident:T group:{}"},
      {"-> => .. &mut *x; let _ = [&(u8); 1];",
       "punct:-J punct:> punct:=J punct:> punct:.J punct:. punct:& ident:mut punct:* ident:x "
       "punct:; ident:let ident:_ punct:= group:[punct:& group:(ident:u8) punct:; literal:1] "
       "punct:;"},
      // Lifetimes, also one named by a slot; a `'` after a punct leaves the punct alone.
      {"&'pin mut Foo<'a, 'static>",
       "punct:& punct:'J ident:pin ident:mut ident:Foo punct:< punct:'J ident:a punct:, "
       "punct:'J ident:static punct:>"},
      {"'«name»: &'«lt» T", "punct:'J ident:«name» punct:: punct:& punct:'J ident:«lt» ident:T"},
      // Slots, repeating ones and names with a space; a punct against a slot is joint for quote()
      // to settle, one written apart from it alone.
      {"«vis» fn «fn»<«lt»>(«a,*», «b*» «c,*,») -> «proj type»",
       "ident:«vis» ident:fn ident:«fn» punct:<J ident:«lt» punct:> group:(ident:«a,*» punct:, "
       "ident:«b*» ident:«c,*,») punct:-J punct:> ident:«proj type»"},
      {"&«x» & «y»::«z»", "punct:&J ident:«x» punct:& ident:«y» punct::J punct::J ident:«z»"},
      // Slots end names and numbers as the full lexer ends them.
      {"a«b»1«c»", "ident:a ident:«b» literal:1 ident:«c»"},
      {"#[doc(hidden)]\n\t{ ( [ ] ) }",
       "punct:# group:[ident:doc group:(ident:hidden)] group:{group:(group:[])}"},
      {"", ""},
  };
  syntax_testing::expect_texts(cases, [](const char* text) { return read(text); });

  const Span span = Span::at(5);
  lk::Vec<Span> spans;
  syntax_testing::collect_spans(lex_template("#[a(«b»)] { 'c 1 }", span), spans);
  EXPECT_EQ(spans.size(), 15u);
  for (const Span s : spans) EXPECT_EQ(s, span);
}

TEST(TemplateLexer, RefusesWhatTemplatesDoNotHoldAsAGeneratorFault) {
  const syntax_testing::Case cases[] = {
      {"a ) b", "error: token template does not lex: unexpected closing delimiter at byte 2"},
      {"(a]", "error: token template does not lex: mismatched closing delimiter at byte 2"},
      {"{ (a) ", "error: token template does not lex: unclosed delimiter at byte 0"},
      {"x «a", "error: token template does not lex: unterminated placeholder at byte 2"},
      {"«»", "error: token template does not lex: unterminated placeholder at byte 0"},
      {"«a\nb»", "error: token template does not lex: unterminated placeholder at byte 0"},
      {"«a«b»»", "error: token template does not lex: unterminated placeholder at byte 0"},
      // Literals beyond plain integers, and what the full lexer would read as one.
      {"#[doc = \"x\"]",
       "error: token template does not lex: text that starts no template token at byte 8"},
      {"1u8", "error: token template does not lex: a literal other than a plain integer at byte 0"},
      {"x.0.1",
       "error: token template does not lex: a literal other than a plain integer at byte 2"},
      {"1..2",
       "error: token template does not lex: a literal other than a plain integer at byte 0"},
      {"'x'", "error: token template does not lex: a prefix at byte 2"},
      {"' a", "error: token template does not lex: a `'` before no name at byte 0"},
      {"r#type", "error: token template does not lex: a prefix at byte 1"},
      {"b\"x\"", "error: token template does not lex: a prefix at byte 1"},
      {"'r#a", "error: token template does not lex: a prefix at byte 2"},
      {"a // b", "error: token template does not lex: a comment at byte 2"},
      {"a /* b */", "error: token template does not lex: a comment at byte 2"},
      {"é", "error: token template does not lex: text that starts no template token at byte 0"},
      {"«é»", "error: token template does not lex: unterminated placeholder at byte 0"},
      {"\\", "error: token template does not lex: text that starts no template token at byte 0"},
  };
  syntax_testing::expect_texts(cases, [](const char* text) { return read(text); });
  const std::string deep = std::string(128, '(') + std::string(128, ')');
  EXPECT_EQ(read(deep).substr(0, 12), "group:(group");
  EXPECT_EQ(read("(" + deep + ")"),
            "error: token template does not lex: groups nested too deep at byte 128");
}

// The cases of the generators' code paths, so that every template they write is lexed; which
// template is missed is checked against the sources below.
void expand_every_shape() {
  SourceMap map;
  struct Item {
    const char* args;
    const char* item;
  };
  const Item items[] = {
      {"", "struct Foo<'a, T: 'a> where T: Copy { #[pin] a: T, b: &'a u8 }"},
      {"project = P, project_ref = R, project_replace = O", "pub struct Foo<T>(#[pin] T, u8);"},
      {"project = P, project_ref = R, project_replace = O",
       "pub enum E<T> { A { #[pin] x: T, y: u8 }, B(#[pin] T), C }"},
      {"project = P", "enum E { A { #[pin] a: m!() }, B(#[pin] m!()) }"},
      {"project_replace", "struct Foo { #[pin] a: m!(), b: u8 }"},
      {"!Unpin", "struct Foo { #[pin] a: u8 }"},
      {"UnsafeUnpin", "struct Foo<T> { #[pin] a: T }"},
      {"PinnedDrop", "struct Foo { #[pin] a: u8 }"},
      {"crate = ::my::path", "pub(crate) struct Foo { #[pin] a: u8 }"},
  };
  for (const Item& item : items) {
    const TokenVec args = testing::lex_or_fail(item.args, map);
    EXPECT_FALSE(attribute(args, testing::lex_or_fail(item.item, map)).empty()) << item.item;
    const std::string carried = "#[pin(__private(" + std::string(item.args) + "))] " + item.item;
    const TokenVec out = derive(testing::lex_or_fail(carried, map));
    EXPECT_FALSE(testing::mentions_compile_error(out)) << item.item;
  }
  for (const char* block : {
           "impl<'a, T> PinnedDrop for Foo<'a, T> where T: Copy { "
           "fn drop<'b>(self: Pin<&'b mut Self>) { let _ = self; } }",
           "impl PinnedDrop for Foo { fn drop(&mut self) {} }",  // an error and the fallback
       }) {
    EXPECT_FALSE(pinned_drop({}, testing::lex_or_fail(block, map)).empty()) << block;
  }
  for (const char* args : {"crate = ::my::path", ""}) {
    (void)pinned_drop(
        testing::lex_or_fail(args, map),
        testing::lex_or_fail("impl PinnedDrop for S { fn drop(self: Pin<&mut Self>) {} }", map));
  }
}

// The string literals of a C++ source, adjacent ones joined as the compiler joins them.
lk::Vec<std::string> literals_of(const std::string& source) {
  lk::Vec<std::string> out;
  size_t i = 0;
  bool joining = false;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
      i = source.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '\'') {  // a character literal, `'"'` included
      i = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2)) + 1;
      joining = false;
      continue;
    }
    if (c != '"') {
      if (c != ' ' && c != '\n') joining = false;
      ++i;
      continue;
    }
    std::string text;
    for (++i; source[i] != '"'; ++i) {
      if (source[i] == '\\') {
        const char e = source[++i];
        text += e == 'n' ? '\n' : e;
        continue;
      }
      text += source[i];
    }
    ++i;
    if (joining) {
      out.back() += text;
    } else {
      out.push_back(text);
    }
    joining = true;
  }
  return out;
}

TEST(TemplateLexer, ReadsEveryTemplateOfTheGeneratorsAsTheFullLexerDoes) {
  expand_every_shape();
  std::set<std::string> lexed;
  for (const Str text : lexed_templates()) {
    lexed.emplace(text);
    const Result<TokenVec> full = lex_with_slots(text, Span::call_site());
    ASSERT_TRUE(full.ok()) << std::string(text) << ": " << full.error().text().view();
    const TokenVec own = lex_template(text, Span::call_site());
    EXPECT_TRUE(same_tokens(own, *full))
        << std::string(text) << "\n  " << dump(own) << "\n  " << dump(*full);
  }

  // Every literal of the generators' sources that holds a slot is one of them: no shape of the
  // generated code went unexpanded above.
  namespace fs = std::filesystem;
  size_t templates = 0;
  for (const char* dir : {"core/src/latchkit", "core/src/pinned_drop", "core/src/utils"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(LATCHKIT_REPO_DIR) / dir)) {
      if (entry.path().extension() != ".cpp") continue;
      const std::string relative = fs::relative(entry.path(), LATCHKIT_REPO_DIR).generic_string();
      for (const std::string& literal : literals_of(syntax_testing::read_repo_file(relative))) {
        if (literal.find("\xC2\xAB") == std::string::npos) continue;
        ++templates;
        EXPECT_TRUE(lexed.count(literal)) << relative << ": " << literal;
      }
    }
  }
  EXPECT_GE(templates, 50u) << "the generators' sources were not read";
  EXPECT_GE(lexed.size(), templates);
}

}  // namespace
}  // namespace lk
