// Failures at the boundary, as records the caller can read.
#include "bridge/boundary.h"

#include <exception>
#include <new>
#include <utility>

#include "syntax/error.h"

namespace lk::bridge {
namespace {

// Runs a step and turns whatever it throws into a status and a text in the output, so that no
// exception leaves guarded. A message is normally copied into a heap record that the output owns;
// if building that record throws as well, a constant text takes its place.
constexpr Str kOutOfMemory = "latchkit internal error: out of memory";
constexpr Str kUnknownException = "latchkit internal error: unknown exception";

}  // namespace

// Moves the records to the heap before taking pointers, since moving a string afterwards could
// leave the text pointer dangling.
void publish(lk_output* out, Records&& records) {
  Records* owned = new Records(std::move(records));
  out->words = owned->words.data();
  out->word_count = owned->words.size();
  out->text = reinterpret_cast<const uint8_t*>(owned->text.data());
  out->text_len = owned->text.size();
  out->owner = owned;
}

// Allocates nothing, so it works when memory has run out. The message must outlive the output.
int32_t fail_static(lk_output* out, Str message) {
  *out = lk_output{};
  out->text = reinterpret_cast<const uint8_t*>(message.data());
  out->text_len = message.size();
  return kStatusInternal;
}

int32_t fail(lk_output* out, Str message) {
  Records records;
  records.text = "latchkit internal error: ";
  records.text += message;
  publish(out, std::move(records));
  return kStatusInternal;
}

int32_t guarded(lk_output* out, int32_t (*step)(void*), void* context) noexcept {
  try {
    return step(context);
  } catch (const InternalError& e) {
    // A broken invariant: the message is the whole story, as a Rust panic's would be.
    try {
      Records records;
      records.text = e.message;
      publish(out, std::move(records));
      return kStatusInternal;
    } catch (...) {
      return fail_static(out, kOutOfMemory);
    }
  } catch (const std::bad_alloc&) {
    // Must precede the std::exception handler, which would otherwise catch it as its base.
    return fail_static(out, kOutOfMemory);
  } catch (const std::exception& e) {
    try {
      return fail(out, e.what());
    } catch (...) {
      return fail_static(out, kOutOfMemory);
    }
  } catch (...) {
    return fail_static(out, kUnknownException);
  }
}

}  // namespace lk::bridge
