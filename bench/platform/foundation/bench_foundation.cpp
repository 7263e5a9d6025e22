// Costs of the settings path: serialising a settings dictionary as XML and binary property lists
// against JSON (the reference), and one user-defaults change (serialise + temporary file + rename)
// against writing the same bytes atomically (the reference).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

using namespace zavrel::foundation;

namespace {

// Times the ways a settings dictionary is turned into bytes and stored, on generated dictionaries
// of 50 and 200 keys. The value type cycles with the index through integer, string, boolean and
// real, so 50 keys give 13, 13, 12 and 12 of them. The serialisers work in memory, while the two
// write benchmarks share a scratch directory that main removes after the run.
Dictionary settings(int keys) {
    Dictionary d;
    for (int i = 0; i < keys; ++i) {
        const std::string k = "SETTING_KEY_" + std::to_string(i);
        switch (i % 4) {
        case 0:
            d[k] = i;
            break;
        case 1:
            d[k] = "value of setting " + std::to_string(i);
            break;
        case 2:
            // Alternates the booleans: 2 gives true, 6 false, 10 true.
            d[k] = (i % 8) == 2;
            break;
        default:
            // Only odd indices arrive here, so the real always has a fraction: 3 gives 1.5, 7
            // gives 3.5.
            d[k] = i * 0.5;
            break;
        }
    }
    return d;
}

std::string scratchDir() {
    // Created once, on the first call; the process id in the name keeps simultaneous runs apart.
    static const std::string dir = [] {
        std::string d =
            (std::filesystem::temp_directory_path() / ("bench-foundation-" + std::to_string(::getpid())))
                .string();
        ensureDirectory(d);
        return d;
    }();
    return dir;
}

void BM_JsonDump(benchmark::State& state) {
    const Value v(settings(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(dumpJson(v));
}
BENCHMARK(BM_JsonDump)->Arg(50)->Arg(200);

void BM_PlistXml(benchmark::State& state) {
    const Value v(settings(int(state.range(0))));
    std::string out;
    for (auto _ : state) {
        serializePropertyList(v, PlistFormat::Xml, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PlistXml)->Arg(50)->Arg(200);

void BM_PlistBinary(benchmark::State& state) {
    const Value v(settings(int(state.range(0))));
    std::string out;
    for (auto _ : state) {
        serializePropertyList(v, PlistFormat::Binary, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_PlistBinary)->Arg(50)->Arg(200);

void BM_WriteFileAtomically(benchmark::State& state) {
    std::string bytes;
    // Serialised once, ahead of the loop, so that only the write is timed.
    serializePropertyList(Value(settings(int(state.range(0)))), PlistFormat::Xml, bytes);
    const std::string path = scratchDir() + "/raw.plist";
    for (auto _ : state)
        writeFileAtomically(path, bytes, nullptr, 0644, false);
}
BENCHMARK(BM_WriteFileAtomically)->Arg(50)->Arg(200);

void BM_UserDefaultsSet(benchmark::State& state) {
    const std::string path = scratchDir() + "/ud" + std::to_string(state.range(0)) + ".plist";
    UserDefaults d("bench", path);
    // Fills the store before timing, so each timed change is made with the full dictionary
    // present: 50 settings plus the changing key make 51.
    for (const auto& [k, v] : settings(int(state.range(0))))
        d.setObject(k, v);
    int64_t n = 0;
    for (auto _ : state)
        d.setInteger("CHANGING", ++n); // a real change each time
}
BENCHMARK(BM_UserDefaultsSet)->Arg(50)->Arg(200);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    // With the error code overload a failed removal does not throw, and the exit status stays 0.
    std::filesystem::remove_all(scratchDir(), ec);
    return 0;
}
