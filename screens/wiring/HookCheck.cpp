#include "screens/wiring/HookCheck.h"

#include <string_view>

namespace zavrel::wiring {

const std::vector<EmptyOnPurpose>& hooksEmptyOnPurpose() {
    static const std::vector<EmptyOnPurpose> table = {
        // Defaults the hosts fall back on when the hook is empty.
        {"ChatEventRouter", "postChatEvent", "default: posted on the main thread"},
        {"ChatEventRouter", "now", "default: the system clock"},
        {"EngineChatHost (a chat)", "webUrl", "default: the SIP service's web address"},
        // A chat on the Messages tab is not a call's chat page: there is no call to return to.
        {"ChatCallActions (a chat)", "returnToCall", "only a call's chat page returns to its call"},
        // The Messages tab's list forwards nothing: the forward screen's own list has these.
        {"EngineChatsHost (Messages tab)", "forwardTo", "the forward screen's list forwards, not the tab's"},
        {"EngineChatsHost (Messages tab)", "releaseForward",
         "the forward screen's list forwards, not the tab's"},
        // The Keypad tab's badge of missed calls is kept by the dialer's KeypadBadge.
        {"ChatEventRouter", "setCallsBadge", "the dialer's KeypadBadge keeps the Keypad tab's badge"},
        // The tab's scanner is the scanner screen, which shows what it read itself; the list's own
        // scanner, the only caller, stands in only where no scanner screen is given.
        {"EngineContactsHost (Contacts tab)", "showScannedContent",
         "the tab's scanner screen shows what it read; the list's own scanner is never used there"},
        // The Keypad's screens on this host (a contact's details and add-user from the recents, the
        // favourites' picker) have no such action: the meeting roads, the scanner and a picked
        // contact's details belong to the Contacts tab's list; the picker is presented without a
        // navigation stack and hands its pick to the favourites.
        {"EngineContactsHost (Keypad's contact screens)", "showContactDetails",
         "no screen of the Keypad's opens details through it"},
        {"EngineContactsHost (Keypad's contact screens)", "showParticipantSelector",
         "no screen of the Keypad's has the meeting actions"},
        {"EngineContactsHost (Keypad's contact screens)", "submitMeetingWith",
         "no screen of the Keypad's has the meeting actions"},
        {"EngineContactsHost (Keypad's contact screens)", "callMCUWith",
         "no screen of the Keypad's has the meeting actions"},
        {"EngineContactsHost (Keypad's contact screens)", "showScannedContent",
         "no screen of the Keypad's scans a code other than a friend's"},
    };
    return table;
}

namespace {

const EmptyOnPurpose* findEntry(std::string_view host, std::string_view hook) {
    for (const auto& e : hooksEmptyOnPurpose())
        if (host == e.host && hook == e.hook) return &e;
    return nullptr;
}

const ui::Hook* findHook(const std::map<std::string, ui::HookList>& hosts, const char* host,
                         const char* hook) {
    auto it = hosts.find(host);
    if (it == hosts.end()) return nullptr;
    for (const auto& h : it->second)
        if (h.name == hook) return &h;
    return nullptr;
}

} // namespace

std::vector<std::string> unexplainedEmptyHooks(const std::map<std::string, ui::HookList>& hosts) {
    std::vector<std::string> out;
    for (const auto& [host, hooks] : hosts)
        for (const auto& h : hooks)
            if (!h.set && !findEntry(host, h.name)) out.push_back(host + ": " + h.name);
    return out;
}

std::vector<std::string> staleEmptyOnPurpose(const std::map<std::string, ui::HookList>& hosts) {
    std::vector<std::string> out;
    for (const auto& e : hooksEmptyOnPurpose()) {
        const ui::Hook* h = findHook(hosts, e.host, e.hook);
        if (!h)
            out.push_back(std::string(e.host) + ": " + e.hook + " (no such hook)");
        else if (h->set)
            out.push_back(std::string(e.host) + ": " + e.hook + " (set now; remove it from the table)");
    }
    return out;
}

} // namespace zavrel::wiring
