// The C entry points: records in, dispatch to the macro, records out. Nothing thrown in the core
// gets past this file: an exception unwinding into the Rust caller would abort the compiler.
#include <charconv>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "bridge/core_stack.h"
#include "bridge/records.h"
#include "latchkit/mod.h"
#include "pinned_drop/mod.h"
#include "syntax/error.h"

namespace {

using lk::bridge::Records;

constexpr std::string_view kOutOfMemory = "latchkit internal error: out of memory";
constexpr std::string_view kUnknownException = "latchkit internal error: unknown exception";
constexpr std::string_view kNoThread =
    "latchkit internal error: could not start a thread for the expansion";

void publish(lk_output* out, std::unique_ptr<Records> records) {
  out->words = records->words.data();
  out->word_count = records->words.size();
  out->text = reinterpret_cast<const uint8_t*>(records->text.data());
  out->text_len = records->text.size();
  out->owner = records.release();
}

// For when even the message cannot be allocated: points at a constant, owns nothing.
int32_t fail_static(lk_output* out, std::string_view message) {
  *out = lk_output{};
  out->text = reinterpret_cast<const uint8_t*>(message.data());
  out->text_len = message.size();
  return lk::bridge::kStatusInternal;
}

int32_t fail(lk_output* out, std::string_view message) {
  auto records = std::make_unique<Records>();
  records->text = "latchkit internal error: ";
  records->text += message;
  publish(out, std::move(records));
  return lk::bridge::kStatusInternal;
}

int32_t expand(uint32_t entry, const lk_stream* args, const lk_stream* item, lk_output* out) {
  using namespace lk::bridge;
  if (entry > kEntryDerive) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, entry).ptr;
    return fail(out, "unknown entry point " + std::string(digits, end));
  }
  Decoded decoded_args = decode(entry == kEntryDerive ? nullptr : args);
  if (!decoded_args.fault.empty()) {
    return fail(out, "malformed argument records: " + decoded_args.fault);
  }
  Decoded decoded_item = decode(item);
  if (!decoded_item.fault.empty()) {
    return fail(out, "malformed item records: " + decoded_item.fault);
  }

  lk::TokenVec result;
  if (!decoded_args.tokens) {
    result = lk::to_compile_errors(decoded_args.tokens.error());
  } else if (!decoded_item.tokens) {
    result = lk::to_compile_errors(decoded_item.tokens.error());
  } else if (entry == kEntryLatchkit) {
    result = lk::attribute(*decoded_args.tokens, *decoded_item.tokens);
  } else if (entry == kEntryPinnedDrop) {
    result = lk::pinned_drop(*decoded_args.tokens, *decoded_item.tokens);
  } else {
    result = lk::derive(*decoded_item.tokens);
  }

  auto records = std::make_unique<Records>();
  if (!encode(result, *records)) return fail(out, "output larger than 4 GiB of text");
  publish(out, std::move(records));
  return kStatusOk;
}

// Everything the entry point does, on the core's own stack.
int32_t guarded_expand(uint32_t entry, const lk_stream* args, const lk_stream* item,
                       lk_output* out) noexcept {
  try {
    return expand(entry, args, item, out);
  } catch (const lk::InternalError& e) {
    // A broken invariant: the message is the whole story, as a Rust panic's would be.
    try {
      auto records = std::make_unique<Records>();
      records->text = e.message;
      publish(out, std::move(records));
      return lk::bridge::kStatusInternal;
    } catch (...) {
      return fail_static(out, kOutOfMemory);
    }
  } catch (const std::bad_alloc&) {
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

}  // namespace

extern "C" int32_t latchkit_expand(uint32_t entry, const lk_stream* args, const lk_stream* item,
                                   lk_output* out) noexcept {
  if (out == nullptr) return lk::bridge::kStatusInternal;
  *out = lk_output{};
  int32_t status = lk::bridge::kStatusInternal;
  const bool ran = lk::on_core_stack([&] { status = guarded_expand(entry, args, item, out); });
  if (!ran) return fail_static(out, kNoThread);
  return status;
}

extern "C" void latchkit_output_free(lk_output* out) noexcept {
  if (out == nullptr) return;
  delete static_cast<Records*>(out->owner);
  *out = lk_output{};
}
