// Real destructor bodies: every function body of a pinned set of Debian-packaged crates goes
// through `#[pinned_drop]` as a drop body, and the expansion must keep each of its tokens except
// the documented `Self`/`self` rewrites (testing/drop_body_check.h). The crates are the ones the
// test command installs with the compile-fail suite's test crate (librust-trybuild-dev pulls them
// in); their versions are pinned so that the figures below stay comparable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "syntax/parser.h"
#include "syntax/vec.h"
#include "syntax/visit_mut.h"
#include "syntax_test_support.h"
#include "testing/drop_body_check.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace lk {
namespace {

constexpr const char* kRegistry = "/usr/share/cargo/registry";
constexpr const char* kCrates[] = {"syn-1.0.107",    "serde_json-1.0.87", "toml-0.5.11",
                                   "glob-0.3.0",     "dissimilar-1.0.2",  "once_cell-1.17.0",
                                   "termcolor-1.1.2"};

std::string read_file(const std::filesystem::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.string().c_str(), "rb")) {
    char buffer[1 << 14];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// The body of every function item, nested ones included, in print order.
class Bodies : public VisitMut {
 public:
  lk::Vec<TokenTree> found;

  void visit_item_fn(Node& fn) override {
    if (Node* block = fn.find(NodeKind::Block)) found.push_back(to_tokens(*block).front());
    walk(fn);
  }
};

TEST(PinnedDropCorpus, RealBodiesKeepEveryTokenButTheRewrites) {
  size_t files = 0, unread = 0, bodies = 0, self_types = 0, receivers = 0;
  lk::Vec<std::string> faults;
  for (const char* crate : kCrates) {
    const std::filesystem::path root = std::filesystem::path(kRegistry) / crate;
    ASSERT_TRUE(std::filesystem::is_directory(root))
        << root << " is missing: scripts/test.sh installs it (librust-trybuild-dev)";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".rs") continue;
      const std::string text = read_file(entry.path());
      SourceMap map;
      Result<TokenVec> tokens = lex(text, map);
      Result<NodePtr> file = tokens ? parse_file(*tokens) : Result<NodePtr>(tokens.error());
      if (!file) {
        // serde_json's features_check/error.rs is invalid on purpose (corpus-exclude.txt).
        EXPECT_EQ(entry.path().filename(), "error.rs") << entry.path();
        ++unread;
        continue;
      }
      ++files;
      Bodies collect;
      collect.visit(**file);
      for (const TokenTree& body : collect.found) {
        const DropBodyCheck check = check_drop_body(body);
        ++bodies;
        EXPECT_TRUE(check.expanded) << entry.path() << " at " << describe(map, body.span());
        if (!check.fault.empty() && faults.size() < 20) {
          faults.push_back(entry.path().string() + " " + describe(map, body.span()) + ": " +
                           check.fault);
        }
        self_types += check.self_types;
        receivers += check.receivers;
      }
    }
  }
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
  EXPECT_GE(bodies, 200u);
  // The bodies exercise both rewrites many times over.
  EXPECT_GE(self_types, 50u);
  EXPECT_GE(receivers, 100u);
  EXPECT_LE(unread, 1u);
  std::printf(
      "pinned_drop corpus: %zu files (%zu unread), %zu bodies, %zu Self and %zu self "
      "rewritten\n",
      files, unread, bodies, self_types, receivers);
}

// Fragments of `macro_rules!` come out spelled as parentheses or opened, as the rewrite makes
// them; the check (which the entry fuzzer runs on every input) accepts exactly that.
TEST(PinnedDropCorpus, TheCheckReadsFragments) {
  const syntax_testing::Source source = syntax_testing::lex_with_fragments(
      "{ let _: $0 = $1; let _ = $2(1); let _ = $3 + 1; m!($1, Self::N); }",
      {"Self", "self", "Self::V", "Self::N"});
  const DropBodyCheck check = check_drop_body(
      TokenTree::group(Delimiter::Brace, source.tokens.front().stream(), Span::call_site()));
  EXPECT_TRUE(check.expanded);
  EXPECT_EQ(check.fault, "");
  EXPECT_EQ(check.self_types, 4u);
  EXPECT_EQ(check.receivers, 2u);
}

}  // namespace
}  // namespace lk
