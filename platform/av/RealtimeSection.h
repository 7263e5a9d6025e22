// Marks the code that runs on a device's real-time thread, where nothing may block or allocate.
// Tests read the mark from their allocator to prove that audio callbacks never allocate.
#pragma once

namespace zavrel::av {

// Whether the calling thread is inside a device's real-time callback.
bool inRealtimeSection();

// Raises the calling thread to real-time scheduling (SCHED_FIFO at `priority`) when the system allows
// it; audio threads then keep their pace on a busy machine. False when refused (the thread keeps its
// normal priority).
bool raiseToRealtimePriority(int priority);

class RealtimeSection {
public:
    RealtimeSection();
    ~RealtimeSection();
    RealtimeSection(const RealtimeSection&) = delete;
    RealtimeSection& operator=(const RealtimeSection&) = delete;
};

// Within a real-time callback, marks work that the device's thread takes on by choice and that may
// allocate (a unit doing its callbacks there); the mark is back when it ends.
class OutsideRealtimeSection {
public:
    OutsideRealtimeSection();
    ~OutsideRealtimeSection();
    OutsideRealtimeSection(const OutsideRealtimeSection&) = delete;
    OutsideRealtimeSection& operator=(const OutsideRealtimeSection&) = delete;

private:
    bool was_;
};

} // namespace zavrel::av
