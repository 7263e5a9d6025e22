#include "engine/services/NgnWalCheckpointer.h"

#include <sqlite3.h>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"

namespace zavrel::engine {

namespace {
constexpr const char* kWalCheckpointerTag = "NgnStorageService///: ";
constexpr int kSqliteDefaultAutoCheckpoint = 1000;
} // namespace

NgnWalCheckpointer::NgnWalCheckpointer(sqlite3* db, const std::string& path, int pagesPerCheckpoint)
    : mDatabase(db), mPagesPerCheckpoint(pagesPerCheckpoint) {
    if (!db) return;
    if (sqlite3_open_v2(path.c_str(), &mOwn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        tsk_system_log("%sNo checkpoint connection: %s\n", kWalCheckpointerTag, sqlite3_errmsg(mOwn));
        sqlite3_close(mOwn);
        mOwn = nullptr;
        return;
    }
    // A connection learns that the file keeps a log when it first reads it.
    sqlite3_exec(mOwn, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    mThread = std::thread([this] { run(); });
    // Replaces SQLite's automatic checkpoint of db.
    sqlite3_wal_hook(db, &NgnWalCheckpointer::onCommit, this);
}

NgnWalCheckpointer::~NgnWalCheckpointer() {
    if (!mOwn) return;
    sqlite3_wal_autocheckpoint(mDatabase, kSqliteDefaultAutoCheckpoint); // removes our hook
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_one();
    mThread.join();
    sqlite3_close(mOwn);
}

int NgnWalCheckpointer::checkpoints() const {
    std::lock_guard lock(mMutex);
    return mCheckpoints;
}

// Runs inside each commit on the committing thread: only wakes the checkpoint thread.
int NgnWalCheckpointer::onCommit(void* self, sqlite3*, const char*, int pages) {
    auto* checkpointer = static_cast<NgnWalCheckpointer*>(self);
    if (pages < checkpointer->mPagesPerCheckpoint) return SQLITE_OK;
    {
        std::lock_guard lock(checkpointer->mMutex);
        checkpointer->mDue = true;
    }
    checkpointer->mWake.notify_one();
    return SQLITE_OK;
}

void NgnWalCheckpointer::run() {
    tsk_thread_set_name("wal-checkpoint");
    std::unique_lock lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mDue || mStop; });
        if (mStop) return;
        mDue = false;
        lock.unlock();
        // Passive: copies what no reader still needs and never holds up a writer.
        int logPages = 0, copied = 0;
        const int rc =
            sqlite3_wal_checkpoint_v2(mOwn, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
        if ((rc != SQLITE_OK && rc != SQLITE_BUSY) || logPages < 0)
            tsk_system_warn("%sCheckpoint failed: %s\n", kWalCheckpointerTag, sqlite3_errmsg(mOwn));
        lock.lock();
        ++mCheckpoints;
    }
}

} // namespace zavrel::engine
