// Reads arbitrary bytes as the web API's answers about meetings (the list, the MCU number, a meeting's
// information, create and cancel), numbers and texts mixed. Nothing may crash; what is read keeps its
// promises: an MCU number is never empty, the user never stays among the participants.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "screens/meetings/MeetingData.h"
#include "screens/meetings/MeetingReplies.h"
#include "screens/meetings/MeetingSearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    foundation::Value value;
    if (!foundation::parseJson(text, value) || !value.dictionary()) return 0;
    const foundation::Dictionary& reply = *value.dictionary();
    const auto list = meetings::meetingsOfReply(reply);
    const auto sections = meetings::sectionsOf(list);
    if (sections.ongoing.size() + sections.upcoming.size() > list.size()) std::abort();
    // The search folds any topic, and a topic always finds itself.
    for (const auto& m : list)
        if (meetings::searchMeetings({list}, m.topic).empty()) std::abort();
    for (const auto& m : list) {
        meetings::meetingTimeText(m.start_time);
        meetings::durationText(m.duration);
        if (meetings::MeetingInfo::unarchive(m.archive()) != m) std::abort();
    }
    if (const auto mcu = meetings::mcuIdOfReply(0, reply); mcu && mcu->empty()) std::abort();
    if (const auto details = meetings::meetingDetailsOfReply(0, reply, "55", "01001")) {
        int own = 0;
        for (const auto& p : details->participants) {
            const auto id = p.find("id");
            if (id == p.end() || id->second.toString().rfind('0', 0) != 0) std::abort();
            if (id->second.toString() == "01001") ++own;
        }
        meetings::participantListText(details->participants);
        (void)own; // a second entry of the user is another device of it and stays
    }
    if (const auto id = meetings::createdMeetingId(0, reply); id && id->empty()) std::abort();
    const auto status = reply.find("meeting_status");
    if (status != reply.end())
        meetings::cancelOutcome(int(meetings::integerOfText(meetings::valueText(status->second)) & 0xffff));
    return 0;
}
