// A page's stored command list: parsed and replayed onto a page that records nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/whiteboard/null_target.h"
#include "whiteboard/command/WhiteBoardReplay.h"

using namespace zavrel::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    WbStoredList list = parseStoredList(body);
    // Every entry after the first is either replayed or skipped with a reason, until the list ends.
    size_t entries = 1;
    for (char c : body)
        entries += c == ':';
    if (list.entries.size() + list.skipped.size() > entries) abort();
    wbtest::NullTarget target;
    WhiteBoardReplay replay(target, "http://relay.test",
                            [](const std::string&, std::string&) { return false; });
    replay.replayStoredList(list, "base", 1);
    return 0;
}
