// Vec: the core's growable array. The standard <vector> cost every unit of the macro crate's build
// about 0.1 s to parse and several times that to compile its instantiations, and the core uses a
// small part of it: appending, indexing, and inserting or erasing in the middle of a node's
// children. Elements must move without throwing, as all the core's value types do; then growth
// never has to roll back, and a throw (only `std::bad_alloc`, or a throwing copy) leaves the Vec
// as it was.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "syntax/arena.h"
#include "syntax/portable.h"

namespace lk {

// A type whose value may move to another address as its bytes alone, the old bytes then dropped
// without a destructor: any trivially copyable type, and those that say so (a token, whose
// payload's count stays with the one owner, a syntax-tree child, an owning pointer). A Vec moves
// them so when it grows: at the level the core is compiled at, a move and a destructor call per
// element were a twentieth of an expansion's instructions. Not a type that points into itself
// (`Text`, whose short bytes live in the object).
template <class T>
inline constexpr bool kRelocatable = std::is_trivially_copyable_v<T>;

template <class T>
class Vec {
 public:
  using value_type = T;
  using size_type = size_t;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;
  using const_iterator = const T*;

  Vec() noexcept = default;
  // The constructors that fill delegate to the empty one, so that a throw part way through still
  // frees the block.
  // `count` value-initialised elements.
  explicit Vec(size_t count) : Vec() { resize(count); }
  Vec(std::initializer_list<T> items) : Vec() { append_copies(items.begin(), items.end()); }
  template <class It, class = decltype(*std::declval<It&>()),
            class = decltype(++std::declval<It&>())>
  Vec(It first, It last) : Vec() {
    append_copies(first, last);
  }
  Vec(const Vec& other) : Vec() { append_copies(other.begin(), other.end()); }
  Vec(Vec&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      swap(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      Vec taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  Vec& operator=(std::initializer_list<T> items) { return *this = Vec(items); }
  ~Vec() {
    destroy(data_, data_ + size_);
    release(data_, capacity_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  // Exactly `wanted`: for a size known once. Appends in a loop take `reserve_more`.
  void reserve(size_t wanted) {
    if (wanted > capacity_) regrow(wanted);
  }
  // Room for `extra` more, grown as `push_back` grows, so that repeated appends stay linear.
  void reserve_more(size_t extra) { make_room(size_ + extra); }
  void shrink_to_fit() {
    if (size_ < capacity_) regrow(size_);
  }
  void clear() {
    destroy(data_, data_ + size_);
    size_ = 0;
  }
  void resize(size_t count) {
    if (count < size_) {
      destroy(data_ + count, data_ + size_);
      size_ = count;
      return;
    }
    make_room(count);
    for (; size_ < count; ++size_) new (data_ + size_) T();
  }
  void swap(Vec& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  // For elements that move as their bytes (`kRelocatable`): room for `count` more past the end,
  // counted at once and left unbuilt, for the caller to fill with the bytes of live elements
  // before anything reads the Vec. Appending a run so is one copy of its bytes instead of a call
  // per element at the level the core is compiled at.
  T* extend_raw(size_t count) {
    static_assert(kRelocatable<T>, "only elements whose value is their bytes are filled so");
    make_room(size_ + count);
    T* at = data_ + size_;
    size_ += count;
    return at;
  }
  // Drops the elements from `first` on without their destructors, keeping the block: their bytes
  // went on to live elsewhere (`extend_raw`).
  void forget_from(size_t first) {
    static_assert(kRelocatable<T>, "only elements whose value is their bytes are moved so");
    if (first < size_) size_ = first;
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  // `args` may name an element of this Vec: the new element is built before the old ones move.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      const size_t grown = next_capacity(size_ + 1);
      T* fresh = allocate(grown);
      try {
        new (fresh + size_) T(std::forward<Args>(args)...);
      } catch (...) {
        release(fresh, grown);
        throw;
      }
      adopt(fresh, grown);
    } else {
      new (data_ + size_) T(std::forward<Args>(args)...);
    }
    return data_[size_++];
  }
  void pop_back() {
    --size_;
    data_[size_].~T();
  }

  // Inserts `value` before `at`; returns where it now is.
  T* insert(const T* at, T value) {
    const size_t index = static_cast<size_t>(at - data_);
    emplace_back(std::move(value));
    rotate_last_to(index, 1);
    return data_ + index;
  }
  // Copies [first, last) in before `at`; returns where the first copy is. The range may not lie
  // in this Vec.
  template <class It>
  T* insert(const T* at, It first, It last) {
    const size_t index = static_cast<size_t>(at - data_);
    const size_t before = size_;
    append_copies(first, last);
    rotate_last_to(index, size_ - before);
    return data_ + index;
  }
  T* insert(const T* at, std::initializer_list<T> items) {
    return insert(at, items.begin(), items.end());
  }
  T* erase(const T* at) { return erase(at, at + 1); }
  T* erase(const T* first, const T* last) {
    T* to = data_ + (first - data_);
    T* from = data_ + (last - data_);
    if (to == from) return to;
    T* end = data_ + size_;
    for (; from != end; ++to, ++from) *to = std::move(*from);
    destroy(to, end);
    size_ = static_cast<size_t>(to - data_);
    return data_ + (first - data_);
  }
  template <class It>
  void assign(It first, It last) {
    Vec copy(first, last);
    swap(copy);
  }

  friend bool operator==(const Vec& a, const Vec& b) {
    if (a.size_ != b.size_) return false;
    for (size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }
  friend bool operator!=(const Vec& a, const Vec& b) { return !(a == b); }

 private:
  // From the call's arena where there is one (syntax/arena.h).
  static T* allocate(size_t count) {
    static_assert(alignof(T) <= kBlockAlign, "a Vec's block is aligned for words and pointers");
    // The block holds `count` elements, pointers among them.
    return static_cast<T*>(block_alloc(count * sizeof(T)));  // NOLINT(bugprone-sizeof-expression)
  }
  static void release(T* block, size_t count) noexcept {
    block_free(block, count * sizeof(T));  // NOLINT(bugprone-sizeof-expression)
  }
  static void destroy(T* first, T* last) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (; first != last; ++first) first->~T();
    }
  }
  // Growth by doubling, so that appending one at a time stays linear.
  void make_room(size_t needed) {
    if (needed > capacity_) regrow(next_capacity(needed));
  }
  size_t next_capacity(size_t needed) const {
    const size_t doubled = capacity_ < 4 ? 4 : capacity_ * 2;
    return doubled < needed ? needed : doubled;
  }
  // Moves the elements to `fresh`, which holds `capacity` and may hold one built past them.
  void adopt(T* fresh, size_t capacity) noexcept {
    // Here rather than on the class, so that a type may hold a Vec of itself, as tree nodes do.
    static_assert(std::is_nothrow_move_constructible_v<T>, "a Vec moves its elements as it grows");
    if constexpr (kRelocatable<T>) {
      if (size_ != 0) copy_bytes(fresh, data_, size_ * sizeof(T));
    } else {
      for (size_t i = 0; i < size_; ++i) {
        new (fresh + i) T(std::move(data_[i]));
        data_[i].~T();
      }
    }
    release(data_, capacity_);
    data_ = fresh;
    capacity_ = capacity;
  }
  void regrow(size_t capacity) {
    T* fresh = capacity == 0 ? nullptr : allocate(capacity);
    adopt(fresh, capacity);
  }
  // Copies a range onto the end; on a throwing copy, the copies made so far go again.
  template <class It>
  void append_copies(It first, It last) {
    size_t count = 0;
    if constexpr (std::is_pointer_v<It>) {
      count = static_cast<size_t>(last - first);  // not a loop: the bridge appends its records so
    } else {
      for (It i = first; i != last; ++i) ++count;
    }
    make_room(size_ + count);
    if constexpr (std::is_trivially_copyable_v<T> && std::is_pointer_v<It> &&
                  std::is_same_v<std::remove_cv_t<std::remove_pointer_t<It>>, T>) {
      // Words and pointers from an array: one copy of the block (the bridge's records grow so).
      if (count != 0) copy_bytes(data_ + size_, first, count * sizeof(T));
      size_ += count;
    } else {
      const size_t before = size_;
      try {
        for (; first != last; ++first) {
          new (data_ + size_) T(*first);
          ++size_;
        }
      } catch (...) {
        destroy(data_ + before, data_ + size_);
        size_ = before;
        throw;
      }
    }
  }
  // Moves the last `count` elements to `index`, those from `index` on behind them: a rotation by
  // three reversals, each element swapped at most twice.
  void rotate_last_to(size_t index, size_t count) {
    if (count == 0 || index + count == size_) return;
    reverse(index, size_ - count);
    reverse(size_ - count, size_);
    reverse(index, size_);
  }
  void reverse(size_t first, size_t last) {
    while (first + 1 < last) std::swap(data_[first++], data_[--last]);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A Vec's value is its block, which moves with it.
template <class T>
inline constexpr bool kRelocatable<Vec<T>> = true;

// The members of a Vec of `T` that are calls rather than inlined where they are used (growth,
// copies, erasure and insertion in the middle, destruction of the elements), for an element type
// that many units use: its header declares them with `extern template` and one source defines
// them, so that every unit of the macro crate's build does not compile them again. The small
// accessors stay out of the list and inline. Where the compiler does not honour the declaration
// for inline members (MSVC instantiates them in every unit regardless), only the definitions are
// compiled: `LK_VEC_DECLARE_INSTANCES` there is empty.
#define LK_VEC_MOVE_MEMBERS(prefix, T)                 \
  prefix Vec<T>::~Vec();                               \
  prefix Vec<T>& Vec<T>::operator=(Vec<T>&&) noexcept; \
  prefix T& Vec<T>::emplace_back<T>(T &&);             \
  prefix void Vec<T>::adopt(T*, size_t) noexcept;      \
  prefix void Vec<T>::regrow(size_t);                  \
  prefix void Vec<T>::make_room(size_t);
// For copyable `T`, the copies as well.
#define LK_VEC_COPY_MEMBERS(prefix, T)                \
  LK_VEC_MOVE_MEMBERS(prefix, T)                      \
  prefix Vec<T>::Vec(const Vec<T>&);                  \
  prefix Vec<T>::Vec(std::initializer_list<T>);       \
  prefix Vec<T>::Vec(const T*, const T*);             \
  prefix T& Vec<T>::emplace_back<const T&>(const T&); \
  prefix void Vec<T>::append_copies<const T*>(const T*, const T*);
#if LK_EXTERN_TEMPLATES
#define LK_VEC_DECLARE_INSTANCES(members, T) members(extern template, T)
#else
#define LK_VEC_DECLARE_INSTANCES(members, T)
#endif
#define LK_VEC_DEFINE_INSTANCES(members, T) members(template, T)

}  // namespace lk
