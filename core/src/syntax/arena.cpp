// The call's arena: blocks of a few dozen sizes, each size carved from slabs of its own that are
// aligned to their size, so that a block finds its slab from its address. A slab keeps the
// blocks given back for the next ones of its size, and goes back to the heap once none of its
// blocks is taken: the nodes that printing frees make room for the output's large vectors and
// records, as the heap's own blocks would. (A bump allocator that never reused them peaked at a
// quarter more memory; size lists that never gave slabs back, at a fifth more.) Blocks above
// the largest size come from the heap, each in a list of the arena's, so that the arena takes
// them back with the rest whatever still holds them.
#include "syntax/arena.h"

#include <cstdint>
#include <new>

#include "syntax/portable.h"

// Under AddressSanitizer every block comes from the heap, so that it still sees each overflow
// and each use of a freed block in the containers.
#if defined(__SANITIZE_ADDRESS__)
#define LK_PLAIN_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LK_PLAIN_BLOCKS 1
#endif
#endif

namespace lk {
namespace detail {
namespace {

// Sizes: every multiple of 8 up to 256 bytes (nodes, payloads, the children of most nodes), then
// four to each doubling up to 4 KiB, as vectors grow by a half or a double.
constexpr size_t kSmallLimit = 256;
constexpr size_t kLargest = 4096;
constexpr size_t kSmallClasses = kSmallLimit / kBlockAlign;  // 1…32; 0 is not used
constexpr size_t kClasses = 1 + kSmallClasses + 4 * 4;

// Inlined by force: at the level the core is compiled at, each would be a call per block.
LK_INLINE constexpr size_t class_of(size_t bytes) {
  if (bytes <= kSmallLimit) {
    return bytes <= kBlockAlign ? 1 : (bytes + kBlockAlign - 1) / kBlockAlign;
  }
  // Quarters of the doubling `last` lies in: 320, 384, 448, 512, 640…
  const size_t last = bytes - 1;
  size_t shift = 6;
  while ((last >> shift) >= 8) ++shift;
  return kSmallClasses + 1 + (shift - 6) * 4 + ((last >> shift) & 3);
}

LK_INLINE constexpr size_t class_size(size_t c) {
  if (c <= kSmallClasses) return c * kBlockAlign;
  const size_t quarter = c - kSmallClasses - 1;
  return (5 + quarter % 4) << (6 + quarter / 4);
}

static_assert(class_of(kLargest) == kClasses - 1 && class_size(kClasses - 1) == kLargest);
static_assert(class_size(class_of(40)) == 40 && class_size(class_of(257)) == 320 &&
              class_size(class_of(513)) == 640 && class_size(class_of(3000)) == 3072);

// The arena and its first blocks: one block of the heap for most calls.
constexpr size_t kFirstBytes = size_t{64} << 10;

// Small enough that a small item's call, which touches a dozen sizes, takes little; large enough
// that a slab of the largest size holds several blocks.
constexpr size_t kSlabBytes = size_t{32} << 10;

}  // namespace

// The header before a block larger than the largest size, which the heap serves.
struct Large {
  Large* prev;
  Large* next;
};
static_assert(sizeof(Large) % 16 == 0, "a large block keeps the heap's alignment");

// The header at the start of a slab.
struct Slab {
  Slab* prev;  // in the list of slabs of its size with room
  Slab* next;
  Slab* before;  // in the list of all the arena's slabs
  Slab* after;
  void* given_back;  // blocks given back, each holding the next one's address
  char* cursor;      // the first byte never carved
  uint32_t taken;    // blocks out
  uint32_t size;     // of its blocks
  bool listed;

  bool has_room() const {
    return given_back != nullptr ||
           static_cast<size_t>(reinterpret_cast<const char*>(this) + kSlabBytes - cursor) >= size;
  }
};

struct Arena {
  // The call's first blocks, carved from the block the arena itself heads: a small item's whole
  // expansion fits there, and a slab aligned to its size costs the heap several times a plain
  // block. Its blocks given back wait in lists of their size; it goes back with the arena.
  void* first_given_back[kClasses] = {};
  char* first_cursor = nullptr;
  char* first_end = nullptr;
  Slab* with_room[kClasses] = {};
  // One emptied slab kept back, so that a vector growing and shrinking across a slab's edge does
  // not take and give back a slab from the heap each time.
  Slab* spare = nullptr;
  // Every slab taken from the heap, given back at the end of the call whatever it still holds.
  Slab* all = nullptr;
  // Every large block not given back yet.
  Large* large = nullptr;

  void* take_large(size_t bytes) {
    auto* head = static_cast<Large*>(::operator new(sizeof(Large) + bytes));
    head->prev = nullptr;
    head->next = large;
    if (large) large->prev = head;
    large = head;
    return head + 1;
  }
  void give_back_large(void* block) noexcept {
    Large* head = static_cast<Large*>(block) - 1;
    if (head->prev) {
      head->prev->next = head->next;
    } else {
      large = head->next;
    }
    if (head->next) head->next->prev = head->prev;
    ::operator delete(head);
  }

  void list(Slab* slab, size_t c) {
    slab->prev = nullptr;
    slab->next = with_room[c];
    if (slab->next) slab->next->prev = slab;
    with_room[c] = slab;
    slab->listed = true;
  }
  void unlist(Slab* slab, size_t c) {
    if (slab->prev) {
      slab->prev->next = slab->next;
    } else {
      with_room[c] = slab->next;
    }
    if (slab->next) slab->next->prev = slab->prev;
    slab->listed = false;
  }

  Slab* new_slab(size_t c) {
    Slab* slab = spare;
    if (slab != nullptr) {
      spare = nullptr;
    } else {
      slab = static_cast<Slab*>(::operator new (kSlabBytes, std::align_val_t{kSlabBytes}));
      slab->before = nullptr;
      slab->after = all;
      if (all) all->before = slab;
      all = slab;
    }
    slab->given_back = nullptr;
    slab->cursor = reinterpret_cast<char*>(slab) + header_bytes();
    slab->taken = 0;
    slab->size = static_cast<uint32_t>(class_size(c));
    list(slab, c);
    return slab;
  }
  void give_back(Slab* slab) noexcept {
    if (spare == nullptr) {
      spare = slab;
      return;
    }
    if (slab->before) {
      slab->before->after = slab->after;
    } else {
      all = slab->after;
    }
    if (slab->after) slab->after->before = slab->before;
    ::operator delete (slab, std::align_val_t{kSlabBytes});
  }
  ~Arena() {
    while (large != nullptr) {
      Large* next = large->next;
      ::operator delete(large);
      large = next;
    }
    while (all != nullptr) {
      Slab* after = all->after;
      ::operator delete (all, std::align_val_t{kSlabBytes});
      all = after;
    }
  }

  static constexpr size_t header_bytes() {
    return (sizeof(Slab) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  }
};

}  // namespace detail

namespace {

// The arena of the call running on this thread, if any. A plain pointer: no constructor or
// destructor runs for it on any thread.
thread_local detail::Arena* t_arena = nullptr;

LK_INLINE detail::Slab* slab_of(void* block) {
  return reinterpret_cast<detail::Slab*>(reinterpret_cast<uintptr_t>(block) &
                                         ~uintptr_t{detail::kSlabBytes - 1});
}

}  // namespace

void* block_alloc(size_t bytes) {
  detail::Arena* arena = t_arena;
  if (arena == nullptr) return ::operator new(bytes);
  if (bytes > detail::kLargest) return arena->take_large(bytes);
  const size_t c = detail::class_of(bytes);
  if (void* first = arena->first_given_back[c]) {
    arena->first_given_back[c] = *static_cast<void**>(first);
    return first;
  }
  detail::Slab* slab = arena->with_room[c];
  if (slab == nullptr) {
    const size_t size = detail::class_size(c);
    if (static_cast<size_t>(arena->first_end - arena->first_cursor) >= size) {
      void* first = arena->first_cursor;
      arena->first_cursor += size;
      return first;
    }
    slab = arena->new_slab(c);
  }
  void* block = slab->given_back;
  if (block != nullptr) {
    slab->given_back = *static_cast<void**>(block);
  } else {
    block = slab->cursor;
    slab->cursor += slab->size;
  }
  ++slab->taken;
  if (!slab->has_room()) arena->unlist(slab, c);
  return block;
}

void block_free(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  detail::Arena* arena = t_arena;
  if (arena == nullptr) {
    ::operator delete(block);
    return;
  }
  if (bytes > detail::kLargest) {
    arena->give_back_large(block);
    return;
  }
  const size_t c = detail::class_of(bytes);
  if (reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(arena) <
      detail::kFirstBytes) {
    *static_cast<void**>(block) = arena->first_given_back[c];
    arena->first_given_back[c] = block;
    return;
  }
  detail::Slab* slab = slab_of(block);
  if (--slab->taken == 0) {
    if (slab->listed) arena->unlist(slab, c);
    arena->give_back(slab);
    return;
  }
  *static_cast<void**>(block) = slab->given_back;
  slab->given_back = block;
  if (!slab->listed) arena->list(slab, c);
}

#if defined(LK_PLAIN_BLOCKS)
CallArena::CallArena() : arena_(nullptr), outer_(t_arena) {}
#else
CallArena::CallArena()
    : arena_(new (::operator new(detail::kFirstBytes)) detail::Arena()), outer_(t_arena) {
  arena_->first_cursor = reinterpret_cast<char*>(arena_ + 1);
  arena_->first_end = reinterpret_cast<char*>(arena_) + detail::kFirstBytes;
  t_arena = arena_;
}
#endif

CallArena::~CallArena() {
  t_arena = outer_;
  if (arena_ == nullptr) return;
  arena_->~Arena();
  ::operator delete(arena_);
}

bool in_call_arena() { return t_arena != nullptr; }

HeapScope::HeapScope() : outer_(t_arena) { t_arena = nullptr; }

HeapScope::~HeapScope() { t_arena = outer_; }

}  // namespace lk
