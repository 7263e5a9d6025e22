// Reads arbitrary bytes as the small XML tree, as a PIDF document and as a presence status body.
// Whatever is read must write back without harm: a PIDF document read with an entity writes a
// document that reads back to the same entity, status and note, and every "e" entry of a status
// body makes a presence value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnXMLDocument.h"
#include "kit/base/tsk_debug.h"

using namespace zavrel::engine;

namespace {

// Every element reached by the walk, through the path look-up of its own name.
void walk(const std::shared_ptr<NgnXMLElement>& element, int depth) {
    if (!element || depth > 64) return;
    (void)element->asString();
    for (const auto& child : element->childElements()) {
        if (child->parent() != element) std::abort();
        if (!child->name().empty() && !element->getChildElement(child->name())) std::abort();
        walk(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        tsk_system_log_set_sink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto document = NgnXMLDocument::initWithXML(text);
    (void)document->asString();
    walk(document->rootElement(), 0);
    for (const auto& element : document->subElements())
        walk(element, 0);

    // A status body, as the presence service reads it.
    if (const auto root = document->rootElement()) {
        for (const auto& entry : root->childElements()) {
            const NgnFriendPresence value(entry->getAttribute("uid").value_or(""),
                                          NgnPresenceService::statusFromWire(entry->getAttribute("status")),
                                          entry->getAttribute("status_string").value_or(""));
            (void)value.user();
            (void)value.getXML();
        }
    }

    const auto presence = NgnFriendPresence::initWithXMLString(text);
    if (presence->entity().empty() || presence->tupleId().empty()) return 0;
    const std::string xml = presence->getXML();
    if (xml.empty()) std::abort();
    const auto back = NgnFriendPresence::initWithXMLString(xml);
    if (back->entity() != presence->entity() || back->presenceStatus() != presence->presenceStatus() ||
        back->note() != presence->note())
        std::abort();
    return 0;
}
