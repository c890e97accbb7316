// Peak heap of one call of the core's entry point, per input token: `#[pinned_drop]` on one large
// impl block (about 2.6 MB of source by default), with the input already in records as the Rust
// side hands it over. Every allocation of the process goes through the counting operators below;
// what counts is the most that was live during the call above what was live before it, output
// records included. Block sizes are the allocator's usable sizes, and "with headers" adds glibc's
// 8 bytes a block.
//
// usage: peak_memory [CHUNKS]   (CHUNKS: runs of statements in the drop body, default 2800)
#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench_inputs.h"
#include "testing/global_new.h"

namespace {

struct Heap {
  size_t live = 0, blocks = 0;
  size_t peak = 0, peak_blocks = 0, peak_footprint = 0;
};
Heap heap;

constexpr size_t kHeader = 8;

void* counted(size_t size, size_t align) {
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (size + align - 1) / align * align)
                : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) return nullptr;
  heap.live += malloc_usable_size(p);
  ++heap.blocks;
  if (heap.live > heap.peak) heap.peak = heap.live;
  if (heap.blocks > heap.peak_blocks) heap.peak_blocks = heap.blocks;
  const size_t footprint = heap.live + heap.blocks * kHeader;
  if (footprint > heap.peak_footprint) heap.peak_footprint = footprint;
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  heap.live -= malloc_usable_size(p);
  --heap.blocks;
  std::free(p);
}

}  // namespace

LK_GLOBAL_NEW(counted, uncounted)

int main(int argc, char** argv) {
  const size_t chunks = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 2800;
  if (chunks == 0) {
    std::fprintf(stderr, "usage: peak_memory [CHUNKS]\n");
    return 2;
  }
  bool ok = true;
  size_t source_bytes = 0;
  const lk::bench::EntryCall call = [&] {
    const std::string source = lk::bench::large_impl(chunks);
    source_bytes = source.size();
    return lk::bench::make_call(lk::bridge::kEntryPinnedDrop, "", source, ok);
  }();
  if (!ok) {
    std::fprintf(stderr, "peak_memory: the impl block did not lex\n");
    return 1;
  }

  const Heap before = heap;
  heap.peak = heap.live;
  heap.peak_blocks = heap.blocks;
  heap.peak_footprint = heap.live + heap.blocks * kHeader;
  size_t output_words = 0;
  if (!lk::bench::run(call, &output_words)) {
    std::fprintf(stderr, "peak_memory: the core refused the impl block\n");
    return 1;
  }
  const double tokens = static_cast<double>(call.tokens);
  const size_t peak = heap.peak - before.live;
  const size_t footprint = heap.peak_footprint - (before.live + before.blocks * kHeader);
  std::printf(
      "#[pinned_drop] on one impl block: %zu bytes of source, %zu tokens, %zu bytes of input "
      "records, %zu output words\n",
      source_bytes, call.tokens, call.item.bytes(), output_words);
  std::printf(
      "peak heap of the call: %zu bytes in %zu blocks; %.1f bytes per token, %.1f with "
      "headers, %.2f blocks per token\n",
      peak, heap.peak_blocks - before.blocks, static_cast<double>(peak) / tokens,
      static_cast<double>(footprint) / tokens,
      static_cast<double>(heap.peak_blocks - before.blocks) / tokens);
  std::printf("ratio to the budget of 150 bytes per token: %.2f (%.2f with headers)\n",
              static_cast<double>(peak) / tokens / 150.0,
              static_cast<double>(footprint) / tokens / 150.0);
  if (heap.live != before.live) {
    std::fprintf(stderr, "peak_memory: %zu bytes still live after the call\n",
                 heap.live - before.live);
    return 1;
  }
  return 0;
}
