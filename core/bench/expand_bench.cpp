// The macros' own work per input token, through the entry point that the Rust side calls (records
// in, records decoded, expanded, encoded back): `#[latchkit]`, its derive, and `#[pinned_drop]` on
// one large impl block. "per_token" is the figure to compare; parse_bench has the syntax layer's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

#include "bench_inputs.h"
#include "syntax/vec.h"

namespace {

using lk::bench::EntryCall;

void time_calls(benchmark::State& state, const lk::Vec<EntryCall>& calls) {
  size_t tokens = 0;
  // On a thread of its own, as rustc expands on a thread it started: the entry point measures the
  // caller's stack, which costs a read of the process's memory map on the main thread alone.
  std::thread worker([&] {
    for (const EntryCall& call : calls) {
      if (!lk::bench::run(call)) {
        state.SkipWithError("the core refused a benchmark input");
        return;
      }
      tokens += call.tokens;
    }
    for (auto _ : state) {
      for (const EntryCall& call : calls) benchmark::DoNotOptimize(lk::bench::run(call));
    }
  });
  worker.join();
  if (state.error_occurred()) return;
  state.counters["tokens"] = static_cast<double>(tokens);
  // Printed as seconds per token with an SI prefix ("1.2us").
  state.counters["per_token"] = benchmark::Counter(
      static_cast<double>(tokens),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tokens));
}

lk::Vec<EntryCall> item_calls(uint32_t entry, bool& ok) {
  lk::Vec<EntryCall> calls;
  for (const lk::bench::ItemCall& item : lk::bench::latchkit_items(1000)) {
    if (entry == lk::bridge::kEntryDerive) {
      calls.push_back(lk::bench::make_call(entry, "", lk::bench::derive_input(item), ok));
    } else {
      calls.push_back(lk::bench::make_call(entry, item.args, item.item, ok));
    }
  }
  return calls;
}

void BM_ExpandAttribute(benchmark::State& state) {
  bool ok = true;
  const lk::Vec<EntryCall> calls = item_calls(lk::bridge::kEntryLatchkit, ok);
  if (!ok) return state.SkipWithError("an item did not lex");
  time_calls(state, calls);
}

void BM_ExpandDerive(benchmark::State& state) {
  bool ok = true;
  const lk::Vec<EntryCall> calls = item_calls(lk::bridge::kEntryDerive, ok);
  if (!ok) return state.SkipWithError("an item did not lex");
  time_calls(state, calls);
}

void BM_ExpandPinnedDrop(benchmark::State& state) {
  bool ok = true;
  lk::Vec<EntryCall> calls;
  calls.push_back(lk::bench::make_call(lk::bridge::kEntryPinnedDrop, "",
                                       lk::bench::large_impl(static_cast<size_t>(state.range(0))),
                                       ok));
  if (!ok) return state.SkipWithError("the impl block did not lex");
  time_calls(state, calls);
}

// Wall time: the entry point runs each call on a thread of its own (its own stack), which the
// benchmark's CPU clock, that of the calling thread, would not see.
BENCHMARK(BM_ExpandAttribute)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandDerive)->UseRealTime()->Unit(benchmark::kMillisecond);
// About 260 kB and 2.6 MB of source.
BENCHMARK(BM_ExpandPinnedDrop)->Arg(280)->Arg(2800)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
