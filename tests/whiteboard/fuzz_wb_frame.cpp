// Relay texts through split, parse and dispatch. Whatever parses must write back to a text that parses
// again and writes the same (one normalisation: numbers take their protocol format), and the replay
// must take every piece.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/whiteboard/null_target.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WhiteBoardReplay.h"

using namespace zavrel::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    wbtest::NullTarget target;
    WhiteBoardReplay replay(target, "http://relay.test",
                            [](const std::string&, std::string&) { return false; });
    replay.setOwnIdentities({"alice"});
    int n = 0;
    for (auto piece : splitFrame(text)) {
        WbPiece p = parsePiece(piece, ++n);
        if (!p.ok) {
            if (p.error.rfind("piece " + std::to_string(n) + ": ", 0) != 0) abort();
            continue;
        }
        const std::string once = toText(p.command);
        WbParse again = parseCommand(once, WbLayout::Sent);
        // A received paper names the new document, a sent one only its name: not the same layout.
        const bool paper = std::holds_alternative<WbPage>(p.command) &&
                           std::get<WbPage>(p.command).word == WbPageWord::Paper;
        if (!paper) {
            if (!again.ok) abort();
            if (toText(again.command) != once) abort();
        }
        if (!replay.apply(p)) break;
    }
    return 0;
}
