// Costs of the kit's hot helpers: timer scheduling, list lookups, parameter parsing, Base64.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kit/base/tsk.h"

namespace {

int noop_cb(const void*, tsk_timer_id_t) {
    return 0;
}

// Schedule and cancel with `state.range(0)` timers already pending (the DTMF case keeps a handful).
void BM_TimerScheduleCancel(benchmark::State& state) {
    tsk_timer_manager_handle_t* manager = tsk_timer_manager_create();
    tsk_timer_manager_start(manager);
    // These delays are all longer than the 60000 of the measured timer, so it falls due ahead of
    // every pending one.
    for (int64_t i = 0; i < state.range(0); ++i)
        tsk_timer_manager_schedule(manager, 600000 + i, noop_cb, nullptr);
    for (auto _ : state) {
        tsk_timer_id_t id = tsk_timer_manager_schedule(manager, 60000, noop_cb, nullptr);
        // Cancelling in the same pass keeps the number of pending timers at the benchmark's
        // argument throughout.
        benchmark::DoNotOptimize(tsk_timer_manager_cancel(manager, id));
    }
    tsk_timer_manager_destroy(&manager);
}
BENCHMARK(BM_TimerScheduleCancel)->Arg(0)->Arg(1000);

// Returns the string comparison itself, so a match is 0 and not true.
int pred_string(const tsk_list_item_t* item, const void* data) {
    return tsk_strcmp(static_cast<const tsk_string_t*>(item->data)->value, static_cast<const char*>(data));
}

void BM_ListFindByPredicate(benchmark::State& state) {
    tsk_list_t* list = tsk_list_create();
    char name[32];
    for (int64_t i = 0; i < state.range(0); ++i) {
        std::snprintf(name, sizeof name, "item-%lld", static_cast<long long>(i));
        tsk_string_t* s = tsk_string_create(name);
        // The string is handed over by address and not released here; freeing the list at the end
        // is the only clean-up.
        tsk_list_push_back_data(list, &s);
    }
    // Looks for the item pushed last: with 64 items that is "item-63", and a search from the front
    // passes the other 63 first.
    std::snprintf(name, sizeof name, "item-%lld", static_cast<long long>(state.range(0) - 1));
    for (auto _ : state)
        benchmark::DoNotOptimize(tsk_list_find_object_by_pred(list, pred_string, name));
    TSK_OBJECT_SAFE_FREE(list);
}
BENCHMARK(BM_ListFindByPredicate)->Arg(8)->Arg(64);

void BM_ParamsFromString(benchmark::State& state) {
    const char* fmtp =
        "profile-level-id=42e01f; packetization-mode=1; max-mbps=108000; max-fs=3600; max-br=5000";
    for (auto _ : state) {
        // The list is built and freed in each pass, so its allocations are timed together with the
        // parsing and the lookup of the fourth of five parameters.
        tsk_params_L_t* params = tsk_params_fromstring(fmtp, ";", tsk_true);
        benchmark::DoNotOptimize(tsk_params_get_param_value(params, "max-fs"));
        TSK_OBJECT_SAFE_FREE(params);
    }
}
BENCHMARK(BM_ParamsFromString);

void BM_Base64RoundTrip(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0xA5);
    for (auto _ : state) {
        // Both pointers start at null in each pass and are freed at its end, so the cost of the
        // two result buffers is included.
        char* enc = nullptr;
        char* dec = nullptr;
        tsk_size_t n = tsk_base64_encode(data.data(), data.size(), &enc);
        benchmark::DoNotOptimize(tsk_base64_decode(reinterpret_cast<const uint8_t*>(enc), n, &dec));
        TSK_FREE(enc);
        TSK_FREE(dec);
    }
    // Counts the raw bytes once per round trip, although they are both encoded and decoded; 64 raw
    // bytes are 88 characters in Base64.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64RoundTrip)->Arg(64)->Arg(4096);

} // namespace
