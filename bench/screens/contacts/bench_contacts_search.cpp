// The contacts list's own work per keystroke of a search over 2,000 private contacts and a 5,000-user
// directory, and per coalesced reload after presence changes, each next to a plain case-insensitive
// scan and sort of the same names measured in the same run (the reference). Drawing the frame is the
// layer's and is not included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>

#include "screens/contacts/ContactTree.h"

namespace {

using namespace zavrel::contacts;

const char* const kFirst[] = {"Anna",     "Bohdan", "Cecilie", "David", "Eliška", "František",
                              "Gabriela", "Hynek",  "Ivana",   "Jan",   "Karel",  "Lucie",
                              "Marek",    "Nikola", "Ondřej",  "Petra"};
const char* const kLast[] = {"Novák",   "Svoboda", "Dvořák", "Černý", "Procházka", "Kučera",
                             "Veselý",  "Horák",   "Němec",  "Marek", "Pokorný",   "Král",
                             "Jelínek", "Růžička", "Beneš",  "Fiala"};

Person makePerson(int i, bool directory) {
    Person p;
    p.xtarnId = "0" + std::to_string(100000 + i);
    p.displayName = std::string(kFirst[i % 16]) + " " + kLast[(i / 16) % 16] + " " + std::to_string(i);
    p.mainNumber = p.xtarnId;
    p.namePin = p.displayName;
    p.accountName = "user" + std::to_string(i);
    p.isXTARNContact = true;
    p.presence = (i * 7) % 9;
    if (directory) p.userName = p.displayName;
    return p;
}

struct Data {
    std::map<std::string, std::vector<Person>> groups;
    std::vector<Person> directory;
    Data() {
        for (int i = 0; i < 2000; ++i)
            groups["Group " + std::to_string(i % 20)].push_back(makePerson(i, false));
        for (int i = 0; i < 5000; ++i)
            directory.push_back(makePerson(10000 + i, true));
    }
};

const Data& data() {
    static const Data d;
    return d;
}

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The directory's own match, as its database does it: a case-insensitive scan of the names.
std::vector<Person> directoryMatches(const std::string& keyword) {
    std::vector<Person> out;
    const auto key = lowerAscii(keyword);
    for (const auto& p : data().directory)
        if (lowerAscii(p.userName).find(key) != std::string::npos) out.push_back(p);
    return out;
}

const char* const kKeystrokes[] = {"n", "no", "nov", "nová", "novák"};

void BM_SearchKeystroke(benchmark::State& state) {
    size_t k = 0, found = 0;
    for (auto _ : state) {
        const std::string keyword = kKeystrokes[k++ % 5];
        auto items = searchItems(data().groups, directoryMatches(keyword), keyword);
        found += items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["rows"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Reference: every name of both lists lower-cased, matched with find, the matches sorted.
void BM_ReferenceScanAndSort(benchmark::State& state) {
    size_t k = 0;
    for (auto _ : state) {
        const auto key = lowerAscii(kKeystrokes[k++ % 5]);
        std::vector<std::string> names;
        for (const auto& [group, people] : data().groups)
            for (const auto& p : people)
                if (auto l = lowerAscii(p.displayName); l.find(key) != std::string::npos) names.push_back(l);
        for (const auto& p : data().directory)
            if (auto l = lowerAscii(p.userName); l.find(key) != std::string::npos) names.push_back(l);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ReferenceScanAndSort)->Unit(benchmark::kMillisecond);

// The coalesced reload that 500 presence events end in: one presence order of the private groups and
// one top level built again.
void BM_ReloadAfterPresenceEvents(benchmark::State& state) {
    auto groups = data().groups;
    int round = 0;
    CompanyDirectory directory;
    directory.childGroups = [](const std::string&) { return std::vector<zavrel::engine::NgnGroupTree>{}; };
    directory.users = [](const std::string&) { return std::vector<Person>{}; };
    directory.usersCount = [](const std::string&) { return 0; };
    ListFilter filter;
    filter.ownId = "0100000";
    for (auto _ : state) {
        state.PauseTiming();
        int n = 0; // 500 people change their status
        for (auto& [name, people] : groups)
            for (auto& p : people)
                if (n++ % 4 == round % 4) p.presence = (p.presence + 1) % 9;
        ++round;
        state.ResumeTiming();
        auto ordered = sortListWithStatus(groups, filter);
        auto level = buildTopLevel(ordered, directory, filter);
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_ReloadAfterPresenceEvents)->Unit(benchmark::kMillisecond);

} // namespace
