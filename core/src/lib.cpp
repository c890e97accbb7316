// The C entry points: records in, dispatch to the macro, records out, on the core's own stack and
// behind the boundary that turns anything thrown into an internal failure.
#include <cstdint>
#include <utility>

#include "bridge/boundary.h"
#include "bridge/core_stack.h"
#include "bridge/records.h"
#include "latchkit/mod.h"
#include "pinned_drop/mod.h"
#include "syntax/arena.h"
#include "syntax/error.h"
#include "syntax/str.h"

namespace {

using lk::bridge::fail;
using lk::bridge::fail_static;
using lk::bridge::publish;
using lk::bridge::Records;

constexpr lk::Str kNoThread = "latchkit internal error: could not start a thread for the expansion";

// The expansion proper, inside the call's arena: everything it builds is gone when it returns,
// but for the records of its output, which it writes from the heap. A fault of the records is the
// message to fail with.
lk::Text expand_into(uint32_t entry, const lk_stream* args, const lk_stream* item,
                     Records& records) {
  using namespace lk::bridge;
  Decoded decoded_args = decode(entry == kEntryDerive ? nullptr : args);
  if (!decoded_args.fault.empty()) return "malformed argument records: " + decoded_args.fault;
  Decoded decoded_item = decode(item);
  if (!decoded_item.fault.empty()) return "malformed item records: " + decoded_item.fault;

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

  {
    lk::HeapScope output;
    if (!encode(result, records)) return "output larger than 4 GiB of text";
  }
  // The output goes with the arena, in one piece.
  lk::let_go(std::move(result));
  return {};
}

int32_t expand(uint32_t entry, const lk_stream* args, const lk_stream* item, lk_output* out) {
  using namespace lk::bridge;
  if (entry > kEntryDerive) {
    return fail(out, "unknown entry point " + lk::decimal(entry));
  }
  Records records;  // made before the arena, which it outlives
  lk::Text fault;
  {
    lk::CallArena arena;
    fault = expand_into(entry, args, item, records);
  }
  if (!fault.empty()) return fail(out, fault);
  publish(out, std::move(records));
  return kStatusOk;
}

}  // namespace

extern "C" int32_t latchkit_expand(uint32_t entry, const lk_stream* args, const lk_stream* item,
                                   lk_output* out) noexcept {
  if (out == nullptr) return lk::bridge::kStatusInternal;
  *out = lk_output{};
  int32_t status = lk::bridge::kStatusInternal;
  // Nesting is at most one level per record, whatever its length in words; the bound saturates
  // instead of wrapping.
  const size_t arg_records = lk::bridge::record_count(args);
  const size_t item_records = lk::bridge::record_count(item);
  const size_t records =
      arg_records > SIZE_MAX - item_records ? SIZE_MAX : arg_records + item_records;
  constexpr size_t kMostRecords = (SIZE_MAX - lk::kStackFixed) / lk::kStackPerRecord;
  const size_t needed =
      records > kMostRecords ? SIZE_MAX : lk::kStackFixed + lk::kStackPerRecord * records;
  const bool ran = lk::with_stack(needed, [&] {
    status = lk::bridge::guarded(out, [&] { return expand(entry, args, item, out); });
  });
  if (!ran) return fail_static(out, kNoThread);
  return status;
}

extern "C" void latchkit_output_free(lk_output* out) noexcept {
  if (out == nullptr) return;
  delete static_cast<Records*>(out->owner);
  *out = lk_output{};
}
