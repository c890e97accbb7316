// Every form of the replaceable global `operator new` and `operator delete`, for a test or
// benchmark program that counts or refuses allocations: `allocate(size, align)` returns the block
// or null (align 0 for the default alignment), `release(block)` frees one. Expand it once, at
// namespace scope, in one file of the program.
#pragma once

#include <cstddef>
#include <new>

#define LK_GLOBAL_NEW(allocate, release)                                                    \
  static void* lk_allocate_or_throw(size_t size, size_t align) {                            \
    void* p = allocate(size, align);                                                        \
    if (p == nullptr) throw std::bad_alloc();                                               \
    return p;                                                                               \
  }                                                                                         \
  void* operator new(size_t n) { return lk_allocate_or_throw(n, 0); }                       \
  void* operator new[](size_t n) { return lk_allocate_or_throw(n, 0); }                     \
  void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }   \
  void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); } \
  void* operator new(size_t n, std::align_val_t a) {                                        \
    return lk_allocate_or_throw(n, static_cast<size_t>(a));                                 \
  }                                                                                         \
  void* operator new[](size_t n, std::align_val_t a) {                                      \
    return lk_allocate_or_throw(n, static_cast<size_t>(a));                                 \
  }                                                                                         \
  void operator delete(void* p) noexcept { release(p); }                                    \
  void operator delete[](void* p) noexcept { release(p); }                                  \
  void operator delete(void* p, size_t) noexcept { release(p); }                            \
  void operator delete[](void* p, size_t) noexcept { release(p); }                          \
  void operator delete(void* p, std::align_val_t) noexcept { release(p); }                  \
  void operator delete[](void* p, std::align_val_t) noexcept { release(p); }                \
  void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }          \
  void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
