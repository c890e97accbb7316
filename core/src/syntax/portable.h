// The compiler facilities the core uses beyond standard C++17, under one name for every compiler
// it supports: byte copies and compares that compile to the instruction rather than a call, a
// test for constant evaluation (C++20's std::is_constant_evaluated, which C++17 lacks), and
// atomics on plain words without the <atomic> header, which every unit would parse. GCC and Clang
// have builtins for all of them; MSVC (and clang-cl, which takes its dialect and defines no
// __GNUC__) has interlocked intrinsics and the C library's functions, which it expands inline
// where it optimises.
#pragma once

#include <cstddef>

#if defined(__GNUC__)
#define LK_INLINE __attribute__((always_inline)) inline
// GCC and Clang honour `extern template` for inline members: no unit but the one that defines
// the instance emits them, and they are still inlined where small enough.
#define LK_EXTERN_TEMPLATES 1
#elif defined(_MSC_VER)
#include <cstring>
#define LK_INLINE __forceinline
// MSVC, and clang-cl after it, instantiate inline members in every unit that uses them whatever
// an `extern template` says, so the declarations would buy nothing there.
#define LK_EXTERN_TEMPLATES 0
// Declared here rather than through <intrin.h>, which is several times the size of the core's
// other headers together.
extern "C" {
long _InterlockedExchangeAdd(long volatile*, long);
long _InterlockedCompareExchange(long volatile*, long, long);
long long _InterlockedExchangeAdd64(long long volatile*, long long);
long long _InterlockedCompareExchange64(long long volatile*, long long, long long);
void* _InterlockedCompareExchangePointer(void* volatile*, void*, void*);
}
#pragma intrinsic(_InterlockedExchangeAdd, _InterlockedCompareExchange)
#pragma intrinsic(_InterlockedExchangeAdd64, _InterlockedCompareExchange64)
#pragma intrinsic(_InterlockedCompareExchangePointer)
#else
#error "the core needs GCC, Clang or MSVC (or a compiler that offers their builtins)"
#endif

namespace lk {

// True while the compiler evaluates a constant expression; the core then takes plain loops,
// since the library's byte functions are not constexpr.
constexpr bool constant_evaluated() { return __builtin_is_constant_evaluated(); }

#if defined(__GNUC__)

LK_INLINE void copy_bytes(void* to, const void* from, size_t count) {
  __builtin_memcpy(to, from, count);
}
LK_INLINE void move_bytes(void* to, const void* from, size_t count) {
  __builtin_memmove(to, from, count);
}
LK_INLINE bool bytes_equal(const void* a, const void* b, size_t count) {
  return __builtin_memcmp(a, b, count) == 0;
}
LK_INLINE const void* find_byte(const void* from, char c, size_t count) {
  return __builtin_memchr(from, c, count);
}
constexpr size_t c_string_length(const char* text) { return __builtin_strlen(text); }

// A count of owners: taking one needs no order, giving the last one up sees every other owner's
// writes before the caller frees.
LK_INLINE void count_up(size_t& counter) { __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED); }
LK_INLINE size_t count_down(size_t& counter) {
  return __atomic_sub_fetch(&counter, 1, __ATOMIC_ACQ_REL);
}
LK_INLINE size_t load_acquire(const size_t& counter) {
  return __atomic_load_n(&counter, __ATOMIC_ACQUIRE);
}
template <class T>
LK_INLINE T* load_acquire(T* const& slot) {
  return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}
// Puts `made` into an empty `slot`; false, with the slot's value in `found`, when another thread
// filled it first.
template <class T>
LK_INLINE bool fill_empty(T*& slot, T*& found, T* made) {
  return __atomic_compare_exchange_n(&slot, &found, made, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}

#else

LK_INLINE void copy_bytes(void* to, const void* from, size_t count) {
  std::memcpy(to, from, count);
}
LK_INLINE void move_bytes(void* to, const void* from, size_t count) {
  std::memmove(to, from, count);
}
LK_INLINE bool bytes_equal(const void* a, const void* b, size_t count) {
  return std::memcmp(a, b, count) == 0;
}
LK_INLINE const void* find_byte(const void* from, char c, size_t count) {
  return std::memchr(from, static_cast<unsigned char>(c), count);
}
constexpr size_t c_string_length(const char* text) {
  if (!constant_evaluated()) return std::strlen(text);
  size_t size = 0;
  while (text[size] != '\0') ++size;
  return size;
}

// The interlocked intrinsics are full barriers, stronger than each use needs: on x86 the same
// locked instructions as the orders asked for above, and a count is touched far less often than
// the bytes it guards.
struct Interlocked {
#if defined(_WIN64)
  using Word = long long;
  static Word add(Word volatile* at, Word by) { return _InterlockedExchangeAdd64(at, by); }
  static Word swap_if(Word volatile* at, Word to, Word was) {
    return _InterlockedCompareExchange64(at, to, was);
  }
#else
  using Word = long;
  static Word add(Word volatile* at, Word by) { return _InterlockedExchangeAdd(at, by); }
  static Word swap_if(Word volatile* at, Word to, Word was) {
    return _InterlockedCompareExchange(at, to, was);
  }
#endif
  static_assert(sizeof(Word) == sizeof(size_t), "a count is one interlocked word");
  static Word volatile* of(const size_t& counter) {
    return reinterpret_cast<Word volatile*>(const_cast<size_t*>(&counter));
  }
};
LK_INLINE void count_up(size_t& counter) { Interlocked::add(Interlocked::of(counter), 1); }
LK_INLINE size_t count_down(size_t& counter) {
  return static_cast<size_t>(Interlocked::add(Interlocked::of(counter), -1) - 1);
}
LK_INLINE size_t load_acquire(const size_t& counter) {
  return static_cast<size_t>(Interlocked::swap_if(Interlocked::of(counter), 0, 0));
}
template <class T>
LK_INLINE T* load_acquire(T* const& slot) {
  auto* word = static_cast<void* volatile*>(static_cast<void*>(const_cast<T**>(&slot)));
  return static_cast<T*>(_InterlockedCompareExchangePointer(word, nullptr, nullptr));
}
template <class T>
LK_INLINE bool fill_empty(T*& slot, T*& found, T* made) {
  auto* word = static_cast<void* volatile*>(static_cast<void*>(&slot));
  void* const to = const_cast<void*>(static_cast<const void*>(made));
  void* const was = const_cast<void*>(static_cast<const void*>(found));
  void* const before = _InterlockedCompareExchangePointer(word, to, was);
  if (before == found) return true;
  found = static_cast<T*>(before);
  return false;
}

#endif

}  // namespace lk
