/*
 * Passes troubles with files on to a teller the application sets, and logs each report as it
 * comes. Troubles reported before there is a teller wait in a list, which setFileTroubleTeller
 * empties into the new one. The shared state is touched only under its mutex, and the teller is
 * called after the lock is released, so it may itself report a trouble.
 */
#include "platform/foundation/FileTrouble.h"

#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/base/tsk_debug.h"

namespace zavrel::foundation {

namespace {

struct Troubles {
    std::mutex mutex; // guards every field
    std::function<void(const FileTrouble&)> teller;
    std::vector<FileTrouble> waiting;
    std::set<std::tuple<std::string, std::string, std::string>> told; // file, kept as, reason
};

// Never destroyed: a worker may report while the program's static objects go.
Troubles& troubles() {
    static auto* t = new Troubles;
    return *t;
}

} // namespace

void reportFileTrouble(FileTrouble trouble) {
    if (trouble.keptAs.empty())
        TSK_DEBUG_WARN("%s (%s) cannot be used: %s; left as it is", trouble.what.c_str(),
                       trouble.file.c_str(), trouble.reason.c_str());
    else
        TSK_DEBUG_WARN("%s (%s) cannot be read: %s; kept as %s", trouble.what.c_str(), trouble.file.c_str(),
                       trouble.reason.c_str(), trouble.keptAs.c_str());
    auto& t = troubles();
    std::function<void(const FileTrouble&)> teller;
    {
        std::lock_guard lock(t.mutex);
        // The same file, kept name and reason are told once; a repeat gets no further than the
        // log.
        if (!t.told.emplace(trouble.file, trouble.keptAs, trouble.reason).second) return;
        if (!t.teller) {
            t.waiting.push_back(std::move(trouble));
            return;
        }
        teller = t.teller;
    }
    teller(trouble);
}

void setFileTroubleTeller(std::function<void(const FileTrouble&)> teller) {
    auto& t = troubles();
    std::vector<FileTrouble> waiting;
    {
        std::lock_guard lock(t.mutex);
        t.teller = teller;
        // Taking the teller away leaves the waiting troubles in place for the next one.
        if (!teller) return;
        waiting.swap(t.waiting);
    }
    for (const auto& trouble : waiting)
        teller(trouble);
}

} // namespace zavrel::foundation
