// Turns Rust source files into raw-record seeds for fuzz_entries (mode byte odd, see its header),
// so that the fuzzer starts from well-formed records and mutates them:
//   make_seeds OUT_DIR FILE...
#include <cstdio>
#include <string>

#include "testing/host_records.h"
#include "testing/lexer.h"
#include "testing/source_map.h"

namespace {

// Lexes each source file named on the command line, flattens its tokens into records and writes
// those records out as three seeds that differ in their first byte. A source that cannot be
// opened, does not lex or needs too many words is passed over, while a seed file that cannot be
// opened ends the run with status 1.
bool read_file(const char* path, std::string& out) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char buffer[1 << 14];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  std::fclose(file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR FILE...\n");
    return 2;
  }
  int written = 0;
  for (int k = 2; k < argc; ++k) {
    std::string source;
    if (!read_file(argv[k], source)) continue;
    lk::SourceMap map;
    lk::Result<lk::TokenVec> tokens = lk::lex(source, map);
    if (!tokens) continue;
    const lk::HostStream records(*tokens);
    // The count is written in two bytes below, so a larger one would lose its high bits and
    // disagree with the words after it.
    if (records.words().size() > 0xFFFF) continue;
    for (unsigned entry = 0; entry < 3; ++entry) {
      std::string seed;
      // The shift binds tighter than the or: entries 0, 1 and 2 give 1, 3 and 5.
      seed += static_cast<char>(1 | entry << 1);
      seed += '\0';  // no argument words
      seed += static_cast<char>(records.words().size() & 0xFF);
      seed += static_cast<char>(records.words().size() >> 8);
      for (uint32_t w : records.words()) {
        for (int b = 0; b < 4; ++b) seed += static_cast<char>(w >> (8 * b) & 0xFF);
      }
      seed += records.text();
      const std::string path =
          std::string(argv[1]) + "/raw" + std::to_string(entry) + "_" + std::to_string(k) + ".bin";
      FILE* out = std::fopen(path.c_str(), "wb");
      if (!out) return 1;
      std::fwrite(seed.data(), 1, seed.size(), out);
      std::fclose(out);
      ++written;
    }
  }
  std::fprintf(stderr, "make_seeds: %d seeds\n", written);
  return 0;
}
