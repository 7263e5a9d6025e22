// Copies a connection's write-ahead log back into its database file on a thread of its own, so that the
// thread that commits (the main thread, for chat history) never waits for the copy and its syncs. While
// attached, SQLite's own automatic checkpoint of that connection is off; committed transactions are as
// safe as before, since they are in the log either way.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace zavrel::engine {

class NgnWalCheckpointer {
public:
    // Attaches to the open connection db of the file at path; the log is copied whenever a commit leaves
    // at least pagesPerCheckpoint pages in it. Without a connection of its own it leaves db as it was.
    NgnWalCheckpointer(sqlite3* db, const std::string& path, int pagesPerCheckpoint = 1000);
    // Ends the thread and gives the connection its automatic checkpoint back. Call before db closes.
    ~NgnWalCheckpointer();
    NgnWalCheckpointer(const NgnWalCheckpointer&) = delete;
    NgnWalCheckpointer& operator=(const NgnWalCheckpointer&) = delete;

    // How many checkpoints the thread ran.
    int checkpoints() const;

private:
    static int onCommit(void* self, sqlite3* db, const char* name, int pages);
    void run();

    sqlite3* const mDatabase;
    sqlite3* mOwn = nullptr; // the thread's connection
    const int mPagesPerCheckpoint;
    mutable std::mutex mMutex; // guards the three fields below
    std::condition_variable mWake;
    bool mDue = false, mStop = false;
    int mCheckpoints = 0;
    std::thread mThread;
};

} // namespace zavrel::engine
