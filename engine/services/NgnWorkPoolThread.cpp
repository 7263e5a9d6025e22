#include "engine/services/NgnWorkPoolThread.h"

#include "kit/base/tsk_thread.h"
namespace zavrel::engine {

NgnWorkPoolThread::NgnWorkPoolThread() : mState(std::make_shared<State>()) {}

// Never waits: the item under way may be a long web request, and the last owner may be the main thread
// or even the worker itself. The thread keeps its own share of the state.
NgnWorkPoolThread::~NgnWorkPoolThread() {
    stop();
}

void NgnWorkPoolThread::start() {
    std::lock_guard<std::mutex> lock(mThreadLock);
    if (mStarted || mState->mCancelled) return;
    mStarted = true;
    mState->mExecuting = true;
    // Detached from the start and awaited through the state instead: a worker stopped while an item ran,
    // whose owner lives until exit, ends on its own without being left unjoined.
    std::thread thread([state = mState] { main(state); });
    mThreadId = thread.get_id();
    thread.detach();
}

void NgnWorkPoolThread::stop() {
    mState->mCancelled = true;
    {
        std::lock_guard<std::mutex> lock(mState->mQueueDataLock);
        mState->mPoolBuffer.clear();
    }
    mState->mCondition.notify_all();
}

void NgnWorkPoolThread::join() {
    {
        std::lock_guard<std::mutex> lock(mThreadLock);
        if (!mStarted || mThreadId == std::this_thread::get_id()) return;
    }
    std::unique_lock<std::mutex> lock(mState->mFinishLock);
    mState->mFinishedCondition.wait(lock, [&] { return mState->mFinished.load(); });
}

bool NgnWorkPoolThread::joinIfIdle() {
    // stop() cleared the queue under the lock the worker takes items under, so once cancelled a worker
    // not running an item can take none: it is on its way out of its loop.
    if (!mState->mCancelled || mState->mRunningItem) return false;
    join();
    return true;
}

void NgnWorkPoolThread::addWork(std::shared_ptr<NgnWorkPool> work) {
    if (!work) return;
    {
        std::lock_guard<std::mutex> lock(mState->mQueueDataLock);
        mState->mPoolBuffer.push_back(std::move(work));
    }
    mState->mCondition.notify_one();
}

void NgnWorkPoolThread::addWork(std::function<void()> work) {
    if (work) addWork(std::make_shared<NgnWorkPool>(std::move(work)));
}

bool NgnWorkPoolThread::isExecuting() const {
    return mState->mExecuting && !mState->mFinished;
}
bool NgnWorkPoolThread::isCancelled() const {
    return mState->mCancelled;
}
bool NgnWorkPoolThread::isRunningItem() const {
    return mState->mRunningItem;
}
bool NgnWorkPoolThread::isFinished() const {
    return mState->mFinished;
}

void NgnWorkPoolThread::main(const std::shared_ptr<State>& state) {
    tsk_thread_set_name("work-pool");
    while (!state->mCancelled) {
        std::shared_ptr<NgnWorkPool> item;
        {
            std::unique_lock<std::mutex> lock(state->mQueueDataLock);
            state->mCondition.wait(lock, [&] { return state->mCancelled || !state->mPoolBuffer.empty(); });
            if (!state->mPoolBuffer.empty() && !state->mCancelled) {
                item = std::move(state->mPoolBuffer.front());
                state->mPoolBuffer.pop_front();
                state->mRunningItem = true;
            }
        }
        if (!item) continue;
        // The item runs outside the lock so that producers never wait for it.
        if (!state->mCancelled) item->run();
        item.reset(); // what the item holds goes before the worker counts as idle
        state->mRunningItem = false;
    }
    {
        std::lock_guard<std::mutex> lock(state->mFinishLock);
        state->mFinished = true;
    }
    state->mFinishedCondition.notify_all();
}

} // namespace zavrel::engine
