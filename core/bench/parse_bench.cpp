// Throughput of the syntax layer over a fixed sample of real crates (syn, regex and serde as
// Debian packages them): lexing, parsing, printing, in tokens per second ("items_per_second") and
// time per token ("per_token").
// LATCHKIT_BENCH_CORPUS=dir1:dir2 reads other folders instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "syntax/node.h"
#include "syntax/parser.h"
#include "syntax/vec.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace {

constexpr const char kDefaultCorpus[] =
    "/usr/share/cargo/registry/syn-1.0.107/src:/usr/share/cargo/registry/regex-1.7.1/src:"
    "/usr/share/cargo/registry/serde-1.0.152/src";

size_t count_tokens(const lk::TokenVec& tokens) {
  size_t n = tokens.size();
  for (const lk::TokenTree& t : tokens) {
    if (t.is_group()) n += count_tokens(t.stream());
  }
  return n;
}

// The sample: every .rs file of the folders that lexes and parses, read once per benchmark.
struct Corpus {
  lk::Vec<std::string> sources;
  lk::Vec<lk::TokenVec> tokens;
  size_t token_count = 0;
  size_t skipped = 0;
};

Corpus load_corpus() {
  Corpus corpus;
  const char* env = std::getenv("LATCHKIT_BENCH_CORPUS");
  std::string_view dirs = env ? env : kDefaultCorpus;
  lk::Vec<std::filesystem::path> files;
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file() && it->path().extension() == ".rs") files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) continue;
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    lk::SourceMap map;
    lk::Result<lk::TokenVec> lexed = lk::lex(text, map);
    if (!lexed || !lk::parse_file(*lexed)) {
      ++corpus.skipped;
      continue;
    }
    corpus.token_count += count_tokens(*lexed);
    corpus.sources.push_back(std::move(text));
    corpus.tokens.push_back(std::move(lexed).value());
  }
  return corpus;
}

// Tokens per second, and the time per token printed with an SI prefix ("1.2us").
void set_token_counters(benchmark::State& state, size_t tokens) {
  state.counters["per_token"] = benchmark::Counter(
      static_cast<double>(tokens),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tokens));
}

// Loads the corpus and times `step` over every file of it per iteration, in the corpus' tokens;
// `inputs` chooses what a file hands to `step` (its source or its tokens).
template <class Inputs, class Step>
void time_over_corpus(benchmark::State& state, Inputs Corpus::*inputs, Step step) {
  Corpus corpus = load_corpus();
  if (corpus.sources.empty()) {
    state.SkipWithError("no corpus: set LATCHKIT_BENCH_CORPUS or install librust-syn-dev");
    return;
  }
  state.counters["files"] = static_cast<double>(corpus.sources.size());
  state.counters["skipped"] = static_cast<double>(corpus.skipped);
  for (auto _ : state) {
    for (const auto& input : corpus.*inputs) step(input);
  }
  set_token_counters(state, corpus.token_count);
}

void BM_Lex(benchmark::State& state) {
  time_over_corpus(state, &Corpus::sources, [](const std::string& source) {
    lk::SourceMap map;
    lk::Result<lk::TokenVec> tokens = lk::lex(source, map);
    benchmark::DoNotOptimize(tokens);
  });
}

void BM_Parse(benchmark::State& state) {
  time_over_corpus(state, &Corpus::tokens, [](const lk::TokenVec& tokens) {
    lk::Result<lk::NodePtr> file = lk::parse_file(tokens);
    benchmark::DoNotOptimize(file);
  });
}

void BM_ParsePrint(benchmark::State& state) {
  time_over_corpus(state, &Corpus::tokens, [](const lk::TokenVec& tokens) {
    lk::Result<lk::NodePtr> file = lk::parse_file(tokens);
    lk::TokenVec printed = lk::to_tokens(**file);
    benchmark::DoNotOptimize(printed);
  });
}

// Printing alone, of trees parsed before the clock starts.
void BM_Print(benchmark::State& state) {
  Corpus corpus = load_corpus();
  if (corpus.sources.empty()) {
    state.SkipWithError("no corpus: set LATCHKIT_BENCH_CORPUS or install librust-syn-dev");
    return;
  }
  lk::Vec<lk::NodePtr> files;
  for (const lk::TokenVec& tokens : corpus.tokens) files.push_back(lk::parse_file(tokens).value());
  for (auto _ : state) {
    for (const lk::NodePtr& file : files) {
      lk::TokenVec printed = lk::to_tokens(*file);
      benchmark::DoNotOptimize(printed);
    }
  }
  set_token_counters(state, corpus.token_count);
}

// The whole round trip as the corpus tool runs it, the comparison included.
void BM_LexParsePrint(benchmark::State& state) {
  time_over_corpus(state, &Corpus::sources, [](const std::string& source) {
    lk::SourceMap map;
    lk::Result<lk::TokenVec> tokens = lk::lex(source, map);
    lk::Result<lk::NodePtr> file = lk::parse_file(*tokens);
    bool same = lk::to_tokens(**file) == *tokens;
    benchmark::DoNotOptimize(same);
  });
}

BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePrint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexParsePrint)->Unit(benchmark::kMillisecond);

}  // namespace
