// Local data at scale: listing 10 000 history events and finding one contact among 10 000 by number.
// Each figure comes with a reference measured in the same run: a bare SQLite scan of the same rows,
// and a hash-map lookup of the same keys.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnStorageService.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace zavrel::engine;

constexpr int kEvents = 10000;
constexpr int kContacts = 10000;

// A private documents folder for the run.
const std::string& home() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench_localdata_XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        setenv("ZAVREL_HOME", made, 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(getenv("ZAVREL_HOME"), ec);
        });
        if (!getenv("ZAVREL_RESOURCES")) setenv("ZAVREL_RESOURCES", ZAVREL_SOURCE_RESOURCES, 1);
        return std::string(made);
    }();
    return dir;
}

struct HistoryFixture {
    std::shared_ptr<NgnStorageService> storage = std::make_shared<NgnStorageService>();
    std::shared_ptr<NgnHistoryService> history;
    HistoryFixture() {
        home();
        storage->setProfile("bench");
        history = std::make_shared<NgnHistoryService>(storage);
        history->load();
        if (history->events().size() < size_t(kEvents)) {
            history->clear();
            storage->execSQL("BEGIN");
            for (int i = 0; i < kEvents; ++i) {
                const std::string party = "party" + std::to_string(i % 300);
                std::shared_ptr<NgnHistoryEvent> e;
                if (i % 3 == 0) {
                    e = NgnHistoryEvent::createAudioVideoEventWithRemoteParty(party, i % 2 == 0);
                } else {
                    const std::string body = "message number " + std::to_string(i);
                    e = NgnHistoryEvent::createSMSEventWithStatus(
                        2, party, std::vector<uint8_t>(body.begin(), body.end()));
                }
                e->setStart(1.6e9 + i);
                history->addEvent(e);
            }
            storage->execSQL("COMMIT");
        }
        zavrel::foundation::runPendingMainCalls();
    }
    static HistoryFixture& get() {
        static HistoryFixture f;
        return f;
    }
};

void BM_HistoryLoad10k(benchmark::State& state) {
    auto& f = HistoryFixture::get();
    for (auto _ : state) {
        f.history->load();
        benchmark::DoNotOptimize(f.history->events().size());
        zavrel::foundation::runPendingMainCalls();
    }
    state.counters["events"] = double(f.history->events().size());
}
BENCHMARK(BM_HistoryLoad10k)->Unit(benchmark::kMillisecond);

// Reference: the same SELECT read column by column, with no event objects.
void BM_HistoryLoad10k_RawSqliteReference(benchmark::State& state) {
    auto& f = HistoryFixture::get();
    sqlite3* db = f.storage->database();
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(
            db,
            "SELECT id,seen,status,mediaType,remoteParty,start,end,content,msgId,schedule,sender,"
            "sender_display FROM hist_event ORDER BY start DESC",
            -1, &stmt, nullptr);
        int64_t sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            sum += sqlite3_column_int(stmt, 0) + sqlite3_column_bytes(stmt, 4) +
                   sqlite3_column_bytes(stmt, 7) + sqlite3_column_bytes(stmt, 8);
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_HistoryLoad10k_RawSqliteReference)->Unit(benchmark::kMillisecond);

void BM_HistoryUnseenCount(benchmark::State& state) {
    auto& f = HistoryFixture::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.history->getUnSeenCount(132, std::string("party7")));
}
BENCHMARK(BM_HistoryUnseenCount)->Unit(benchmark::kMicrosecond);

// Contacts ---------------------------------------------------------------------------------------------

std::string numberOf(int i) {
    return "06" + std::to_string(10000000 + i * 7);
}

struct ContactsFixture {
    std::shared_ptr<NgnContactService> service;
    ContactsFixture() {
        const std::string dir = home() + "/Contacts";
        std::filesystem::create_directories(dir);
        for (int file = 0; file < 10; ++file) {
            std::ofstream out(dir + "/book" + std::to_string(file) + ".vcf");
            for (int i = file; i < kContacts; i += 10)
                out << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " << i << "\r\nN:" << i
                    << ";Person;;;\r\nTEL;TYPE=CELL:" << numberOf(i) << "\r\nEMAIL:p" << i
                    << "@example.org\r\nEND:VCARD\r\n";
        }
        service = std::make_shared<NgnContactService>(dir);
        service->start();
        zavrel::foundation::runPendingMainCalls();
    }
    static ContactsFixture& get() {
        static ContactsFixture f;
        return f;
    }
};

void BM_ContactLookupByNumber10k(benchmark::State& state) {
    auto& f = ContactsFixture::get();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.service->getContactByPhoneNumber(numberOf(i)));
        i = (i + 7919) % kContacts;
    }
    state.counters["contacts"] = double(f.service->contacts().size());
}
BENCHMARK(BM_ContactLookupByNumber10k)->Unit(benchmark::kNanosecond);

// Reference: a hash map of the same numbers, with the same key construction.
void BM_ContactLookupByNumber10k_HashMapReference(benchmark::State& state) {
    auto& f = ContactsFixture::get();
    std::unordered_map<std::string, std::shared_ptr<NgnContact>> map;
    for (const auto& [number, contact] : f.service->numbers2ContactsMapper())
        map[number] = contact;
    int i = 0;
    for (auto _ : state) {
        auto it = map.find(numberOf(i));
        benchmark::DoNotOptimize(it);
        i = (i + 7919) % kContacts;
    }
}
BENCHMARK(BM_ContactLookupByNumber10k_HashMapReference)->Unit(benchmark::kNanosecond);

void BM_ContactLoad10kFromVCards(benchmark::State& state) {
    auto& f = ContactsFixture::get();
    for (auto _ : state) {
        f.service->load(false);
        zavrel::foundation::runPendingMainCalls();
    }
    state.counters["contacts"] = double(f.service->contacts().size());
}
BENCHMARK(BM_ContactLoad10kFromVCards)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
