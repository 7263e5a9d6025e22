// A 50 MB chat media upload and download through UploadService and DownloadService against the fake
// upload server on loopback, next to the curl program moving the same bytes from the same server in the
// same run. Counters: the transfer rate (bytes_per_second) and the growth of the process's peak
// resident memory during the transfer (rss_growth_MB; the peak is reset before each transfer).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/services/DownloadService.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/UploadService.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/RunLoop.h"
#include "tests/fixtures/operator_fakes.h"

namespace {

using namespace zavrel::engine;

// Decimal megabytes: 50,000,000 bytes, the size every row checks against. MB_per_s divides by 1e6
// to match, while rss_growth_MB divides KiB by 1024.
constexpr int64_t kBytes = 50 * 1000 * 1000;

struct World {
    std::string home;
    std::unique_ptr<zavrel::test::FakeOperator> fake;
    std::string media;
    std::string file; // the 50 MB file to upload
};

// Built on the first call, which each benchmark makes before its timed loop, so the set-up is in
// no row's time. Later rows get the same home, fake server and file.
World& world() {
    static World w = [] {
        World made;
        // mkdtemp replaces the XXXXXX in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_transfer_XXXXXX").string();
        made.home = mkdtemp(pattern.data());
        setenv("ZAVREL_HOME", made.home.c_str(), 1);
        if (!getenv("ZAVREL_RESOURCES")) setenv("ZAVREL_RESOURCES", ZAVREL_SOURCE_RESOURCES, 1);
        // The handler captures nothing, as atexit takes a plain function, and so reads the path
        // back from the environment. It is registered while w is still being built, so at exit w
        // and its fake server are destroyed first and the directory is removed after them.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(getenv("ZAVREL_HOME"), ec);
        });
        made.fake = std::make_unique<zavrel::test::FakeOperator>();
        made.fake->server().setKeepLimit(64 * 1024); // the server keeps only the parts' head
        auto engine = NgnEngine::getInstance();
        auto config = engine->getConfigurationService();
        config->setStringWithKey("NETWORK_REALM", "127.0.0.1");
        config->setStringWithKey("IDENTITY_PASSWORD_MD5", made.fake->secret());
        engine->getSipService()->setXWebUrl(made.fake->base());
        engine->setXtarnID(made.fake->accountId);
        NgnFileUtils::createDirectoryAndSubDirectory(NgnEngine::mediaDirectoryName());
        made.media = zavrel::foundation::documentsDirectory() + "/" + NgnEngine::mediaDirectoryName() + "/";
        made.file = made.media + "big.mp4";
        std::ofstream out(made.file, std::ios::binary);
        std::string block(1 << 20, '\0');
        // Writes 48 blocks of 1 MiB: 47 full ones make 49,283,072 bytes and the last is cut to
        // 716,928. Each byte depends on its offset in the file, not in the block (offset 36 gives
        // 252, offset 37 gives 259 % 253 = 6), so the pattern runs on across blocks.
        for (int64_t written = 0; written < kBytes; written += int64_t(block.size())) {
            for (size_t i = 0; i < block.size(); ++i)
                block[i] = char((written + int64_t(i)) * 7 % 253);
            out.write(block.data(),
                      std::streamsize(std::min<int64_t>(int64_t(block.size()), kBytes - written)));
        }
        return made;
    }();
    return w;
}

// The field is given with its colon and must start the line. atol skips the blanks after it and
// stops before the unit, so "VmHWM:   2048 kB" gives 2048. A field that is not found gives 0.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return 0;
}

// Resets the peak resident size to the current one; the current size in KiB.
long resetPeak() {
    // The temporary stream is closed at the end of this statement, so the reset has reached the
    // kernel before VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKb("VmRSS:");
}

// The address travels only inside the XML body. Callers pass a new id for each transfer.
std::shared_ptr<NgnHistorySMSEvent> videoEvent(int64_t id, const std::string& url) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<video src=\"" + url + "\" />";
    auto event = std::dynamic_pointer_cast<NgnHistorySMSEvent>(
        NgnHistoryEvent::createSMSEventWithStatus(1, "p", std::vector<uint8_t>(body.begin(), body.end())));
    event->setId(id);
    return event;
}

// One listener for both services, made anew for each transfer so that ended starts false. The
// flags are plain bools, so the callbacks have to arrive on the thread that polls them in waitFor.
struct Done : UploadServiceListener, DownloadServiceListener {
    bool ended = false, ok = false;
    void finishUpload(UploadService&, const std::shared_ptr<NgnHistorySMSEvent>&, bool result,
                      const std::optional<std::string>&) override {
        ended = true;
        ok = result;
    }
    void finishDownload(DownloadService&, const std::shared_ptr<NgnHistorySMSEvent>&, bool result) override {
        ended = true;
        ok = result;
    }
};

// Runs the queued main calls itself, since no event loop runs here. There is no time limit: only a
// finish callback ends the wait. The sleep also follows the pass that sets ended, which adds about
// 1 ms to each transfer.
void waitFor(const Done& done) {
    while (!done.ended) {
        zavrel::foundation::runPendingMainCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The line goes through the shell, so callers quote what it would interpret. With -f an HTTP error
// becomes a non-zero exit status and so a failed transfer. curl is a child process, so its own
// memory is not in this process's VmHWM.
bool runCurl(const std::string& arguments) {
    return std::system(("curl -s -f " + arguments).c_str()) == 0;
}

void report(benchmark::State& state, long baseKb, double seconds, int iterations) {
    state.SetBytesProcessed(kBytes * iterations);
    // measure() resets the peak once before its loop, so this is the growth over all the row's
    // iterations together.
    state.counters["rss_growth_MB"] = double(statusKb("VmHWM:") - baseKb) / 1024.0;
    state.counters["MB_per_s"] = double(kBytes) * iterations / seconds / 1e6;
}

// Times each iteration's transfer; transfer() returns false when it did not move every byte.
void measure(benchmark::State& state, const std::function<bool()>& transfer) {
    const long base = resetPeak();
    double seconds = 0;
    int n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = transfer();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
        // Makes the benchmark loop stop before another iteration; report() still runs afterwards.
        if (!ok) state.SkipWithError("the transfer failed or was incomplete");
    }
    report(state, base, seconds, n);
}

void Upload_UploadService(benchmark::State& state) {
    World& w = world();
    int64_t id = 1000;
    measure(state, [&] {
        auto done = std::make_shared<Done>();
        // No local path is passed: the address ends in big.mp4, the name world() gave the file in
        // the media directory.
        UploadService::sharedInstance().upload(videoEvent(++id, w.fake->base() + "/m/big.mp4"), done);
        waitFor(*done);
        const auto uploads = w.fake->uploads();
        // The emptiness test must come before back(). Comparing fileBytes makes a short upload an
        // error even when the service reports success.
        return done->ok && !uploads.empty() && uploads.back().valid && uploads.back().fileBytes == kBytes;
    });
}

void Upload_curl(benchmark::State& state) {
    World& w = world();
    // The same multipart body, built once, sent by curl from a file.
    const std::string body = w.home + "/body.bin";
    {
        // The inner scope closes this stream, so the whole body is on disk before curl opens it.
        std::ofstream out(body, std::ios::binary);
        const std::string t = std::to_string(std::time(nullptr));
        const std::string u = w.fake->accountId;
        // The same t goes into the digest and into the head; the two must agree.
        out << UploadData::bodyHead(u, NgnStringUtils::generateUuidString(),
                                    NgnStringUtils::md5("u=" + u + "&p=" + w.fake->secret() + "&t=" + t), t,
                                    "big.mp4");
        std::ifstream in(w.file, std::ios::binary);
        out << in.rdbuf();
        out << UploadData::bodyTail();
    }
    // -T streams the file (--data-binary would read it whole first).
    measure(state, [&] {
        // -T alone would send a PUT, hence -X POST. The empty Expect header keeps curl from
        // waiting for a 100 Continue. The boundary has to be the one that bodyHead and bodyTail
        // write, and the quotes keep the shell from acting on its semicolon and asterisks.
        return runCurl("-o /dev/null -X POST -H 'Expect:' -H 'Content-Type: "
                       "multipart/form-data;boundary=*16150514=2p91*' -T " +
                       body + " " + w.fake->base() + "/m2/x.php");
    });
}

void Download_DownloadService(benchmark::State& state) {
    World& w = world();
    const std::string mediaId = w.fake->addPatternMedia(kBytes);
    int64_t id = 5000;
    measure(state, [&] {
        auto done = std::make_shared<Done>();
        DownloadService::sharedInstance().download(videoEvent(++id, w.fake->mediaUrl(mediaId, "down.mp4")),
                                                   done);
        waitFor(*done);
        std::error_code ec;
        // With an error code, file_size returns the largest value instead of throwing when the
        // file is missing, so the comparison simply fails.
        return done->ok && std::filesystem::file_size(w.media + "down.mp4", ec) == uint64_t(kBytes);
    });
}

void Download_curl(benchmark::State& state) {
    World& w = world();
    const std::string mediaId = w.fake->addPatternMedia(kBytes);
    measure(state, [&] {
        std::error_code ec;
        // Saved outside the media directory, apart from the service's down.mp4. The size is looked
        // at only after curl has succeeded.
        return runCurl("'" + w.fake->mediaUrl(mediaId, "down.mp4") + "' -o " + w.home + "/curl.mp4") &&
               std::filesystem::file_size(w.home + "/curl.mp4", ec) == uint64_t(kBytes);
    });
}

} // namespace

// Real time, because the transfers run largely outside the benchmark thread's own CPU time: curl
// is another process, and waitFor mostly sleeps.
BENCHMARK(Upload_UploadService)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Upload_curl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Download_DownloadService)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Download_curl)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
