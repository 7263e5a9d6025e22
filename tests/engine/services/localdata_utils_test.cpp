// URI and date utilities, chat history events with their media files, and image rotation.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnImage_p.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/services/UIImageNgnUtils.h"
#include "engine/sip/NgnSMS.h"

namespace {

using namespace zavrel::engine;

// Checks the helpers behind calls and chat: making and splitting SIP URIs, typing a chat event
// from its body, naming its media files, and turning and shrinking images. Most tests walk a table
// of inputs and expected results, and print the input when a row fails. The URI test writes the
// realm into the engine's shared configuration, and the thumbnail test writes real files into the
// media folder, so both leave state outside their own objects.
std::vector<uint8_t> smsBytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Put in front of the bodies that should be read as XML; bodies without it stand for plain chat
// text.
const std::string kXml = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

TEST(NgnUriUtils, MakesValidSipUris) {
    // The realm is stored with a scheme, yet the results below contain only realm.test. It is set
    // on the engine singleton and not put back, so later tests in the same process see it.
    NgnEngine::getInstance()->getConfigurationService()->setStringWithKey("NETWORK_REALM", "sips:realm.test");
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    // Spaces and parentheses are dropped, even from a full URI, while a hyphen stays. In "alice#2"
    // the # becomes %23 and the 2 follows it, giving alice%232. A tel: URI passes unchanged, and
    // both the empty string and no value give the fallback.
    const Case cases[] = {
        {std::string("555-0100"), "sip:555-0100@realm.test"},
        {std::string("(0)12 34"), "sip:01234@realm.test"},
        {std::string("alice#2"), "sip:alice%232@realm.test"},
        {std::string("bob@realm.test"), "sip:bob@realm.test"},
        {std::string("sip:bob (work)@realm.test"), "sip:bobwork@realm.test"},
        {std::string("tel:123"), "tel:123"},
        {std::string(""), NgnUriUtils::fallbackUri()},
        {std::nullopt, NgnUriUtils::fallbackUri()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnUriUtils::makeValidSipUri(c.in), c.out) << c.in.value_or("(none)");
    // A realm passed in takes precedence over the configured one.
    EXPECT_EQ(NgnUriUtils::makeValidSipUri(std::string("7"), std::string("given.test")), "sip:7@given.test");
    // A realm with a port keeps its host; only a scheme is dropped.
    EXPECT_EQ(NgnUriUtils::makeValidSipUri(std::string("7"), std::string("127.0.0.1:5060")),
              "sip:7@127.0.0.1:5060");
    EXPECT_EQ(NgnUriUtils::makeValidSipUri(std::string("7"), std::string("sip:host.test:5061")),
              "sip:7@host.test:5061");
}

TEST(NgnUriUtils, TakesUrisApart) {
    // Three outcomes to keep apart: 0 for a URI that names no port, the named port without the
    // parameters after it, and 5060 for text that isn't a URI.
    EXPECT_EQ(NgnUriUtils::getPort("sip:a@h.test"), 0);
    EXPECT_EQ(NgnUriUtils::getPort("sip:a@h.test:5070;transport=tcp"), 5070);
    EXPECT_EQ(NgnUriUtils::getPort("just words"), 5060);
    EXPECT_EQ(NgnUriUtils::getUserName("plainword"), "plainword");
    EXPECT_EQ(NgnUriUtils::getUserName("\"Ann\" <sip:ann@h.test>"), "ann");
    // With no user part there is no name, and the host must not be taken for one.
    EXPECT_EQ(NgnUriUtils::getUserName("sip:h.test"), std::nullopt);
    // The brackets stay with an IPv6 host, so its inner colons can't be mistaken for the port
    // separator.
    EXPECT_EQ(NgnUriUtils::getHost("sips:x@[::1]:5061"), "[::1]");
    EXPECT_TRUE(NgnUriUtils::isValidSipUri("sip:x@h.test"));
    // A host is required after the @, and in the next line a scheme before the user.
    EXPECT_FALSE(NgnUriUtils::isValidSipUri("sip:x@"));
    EXPECT_FALSE(NgnUriUtils::isValidSipUri("x@h.test"));
    EXPECT_EQ(NgnUriUtils::getDisplayName(std::string("sip:nobody@h.test")), "nobody");
    // 125 seconds are 2 * 60 + 5, each part padded to two digits.
    EXPECT_EQ(NgnDateTimeUtils::historyEventDuration().stringFromDate(125), "02:05");
}

TEST(NgnHistoryEvent, ChatMediaTypesSeenAndOrder) {
    struct Case {
        std::string body;
        int status;
        int mediaType;
        bool seen;
    };
    // The first three rows differ only in status: 2 starts unseen, 1 and 8 start seen. Among the
    // conference rows the id decides: with it the event is a meeting, without it an invite, while
    // conference_mo_open is a meeting with no id.
    const Case cases[] = {
        {"hello", 2, MediaType_SMS, false},
        {"hello", 1, MediaType_SMS, true},
        {"hello", 8, MediaType_SMS, true},
        {kXml + "<DF><CMD>GP</CMD><VALUE>3</VALUE><MID>123</MID></DF>", 2, MediaType_Presentation, false},
        {kXml + "<conference value=\"wb\" id=\"m1\" />", 2, MediaType_ConferenceMeeting, false},
        {kXml + "<conference value=\"wb\" />", 2, MediaType_ConferenceInvite, false},
        {kXml + "<conference_mo_open value=\"d\" />", 2, MediaType_ConferenceMeeting, false},
    };
    for (const auto& c : cases) {
        auto e = NgnHistoryEvent::createSMSEventWithStatus(c.status, "p", smsBytes(c.body));
        EXPECT_EQ(e->mediaType(), c.mediaType) << c.body;
        EXPECT_EQ(e->seen(), c.seen) << c.body;
    }
    auto offline =
        NgnHistoryEvent::createSMSEventWithStatus(2, "p", smsBytes("[Offline message - 90.5]hello"));
    // The number in the offline prefix becomes the start time, and the message id is the same
    // number with two decimals.
    EXPECT_DOUBLE_EQ(offline->start(), 90.5);
    EXPECT_EQ(offline->msgId(), "90.50");

    auto older = NgnHistoryEvent::createAudioVideoEventWithRemoteParty("a", false);
    older->setStart(10);
    auto newer = NgnHistoryEvent::createAudioVideoEventWithRemoteParty("a", false);
    newer->setStart(20);
    // The receiver starts at 20 and the argument at 10, so -1 from ASC means the receiver is the
    // later event; DESC gives the opposite sign.
    EXPECT_EQ(newer->compareHistoryEventByDateASC(*older), -1);
    EXPECT_EQ(newer->compareHistoryEventByDateDESC(*older), 1);
    newer->setRemotePartyWithValidUri("sip:zed@h.test");
    // Only the user part of the URI is kept as the remote party, and the display name follows it.
    EXPECT_EQ(newer->remoteParty(), "zed");
    EXPECT_EQ(newer->remotePartyDisplayName(), "zed");
}

TEST(NgnHistorySMSEvent, LocalMediaFilesStayInTheMediaFolder) {
    const std::string media =
        NgnFileUtils::generateFilePathFromFileOrDirectory(NgnEngine::mediaDirectoryName()) + "/";
    struct Case {
        std::string body;
        std::optional<std::string> file;
    };
    // A filename parameter wins over f, and without either the last path segment is used. Audio
    // gets the extension .m4a whatever the URL says, so song.mp3 becomes song.m4a. Only the last
    // component of a filename counts, so ../../../etc/passwd gives passwd, and a name of ".." or
    // none at all gives tmp.
    const Case cases[] = {
        {kXml + "<img src=\"http://h/x/photo.jpg\" />", "photo.jpg"},
        {kXml + "<audio src=\"http://h/dl.php?f=123\" />", "123.m4a"},
        {kXml + "<audio src=\"http://h/song.mp3\" />", "song.m4a"},
        {kXml + "<video src=\"http://h/dl.php?f=9&filename=clip.mov\" />", "clip.mov"},
        {kXml + "<video src=\"http://h/dl.php?x=1\" />", "tmp"},
        {kXml + "<vcard src=\"http://h/dl.php?filename=../../../etc/passwd\" />", "passwd"},
        {kXml + "<img src=\"http://h/dl.php?filename=..\" />", "tmp"},
        {"just text", std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = std::dynamic_pointer_cast<NgnHistorySMSEvent>(
            NgnHistoryEvent::createSMSEventWithStatus(2, "p", smsBytes(c.body)));
        ASSERT_NE(e, nullptr);
        const auto file = e->getLocalMediaFile();
        if (!c.file) {
            EXPECT_EQ(file, std::nullopt);
            EXPECT_EQ(e->getLocalThumbnailsMediaFile(), std::nullopt);
            // Text without media has neither path, so the row ends before the optionals are
            // dereferenced.
            continue;
        }
        ASSERT_TRUE(file.has_value()) << c.body;
        EXPECT_EQ(*file, media + *c.file) << c.body;
        // The suffix goes after the whole name, extension included: photo.jpg gives
        // photo.jpg_thumb.png.
        EXPECT_EQ(*e->getLocalThumbnailsMediaFile(), media + *c.file + "_thumb.png");
    }
}

TEST(NgnHistorySMSEvent, ThumbnailsAndSuggestedNames) {
    NgnFileUtils::createDirectoryAndSubDirectory(NgnEngine::mediaDirectoryName());
    struct Case {
        const char* name;
        int w, h, thumbW, thumbH;
    };
    // An image no higher than 120 keeps its size. The tall one is scaled by 120 / 2000, so its
    // width goes from 1000 to 60.
    const Case cases[] = {{"small.png", 80, 100, 80, 100}, {"tall.png", 1000, 2000, 60, 120}};
    for (const auto& c : cases) {
        auto e = std::dynamic_pointer_cast<NgnHistorySMSEvent>(NgnHistoryEvent::createSMSEventWithStatus(
            2, "p", smsBytes(kXml + "<img src=\"http://127.0.0.1:9/" + c.name + "\" />")));
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Saved at the event's own local path before the thumbnail is asked for, so nothing has to
        // come from the URL.
        ASSERT_TRUE(image.save(QString::fromStdString(*e->getLocalMediaFile())));
        const NgnImage thumb = e->getThumbnailsImage();
        ASSERT_FALSE(thumb.isNull()) << c.name;
        EXPECT_EQ(thumb.width(), c.thumbW);
        EXPECT_EQ(thumb.height(), c.thumbH);
        EXPECT_TRUE(std::filesystem::exists(*e->getLocalThumbnailsMediaFile()));
        // Setting a null image deletes the thumbnail file that getThumbnailsImage() had stored.
        e->setThumbnailsImage(NgnImage());
        EXPECT_FALSE(std::filesystem::exists(*e->getLocalThumbnailsMediaFile()));
    }
    auto e = std::dynamic_pointer_cast<NgnHistorySMSEvent>(NgnHistoryEvent::createSMSEventWithStatus(
        1, "p", smsBytes(kXml + "<audio src=\"http://h/a.m4a\" />")));
    ASSERT_TRUE(e->setSuggestFileName("voice.m4a"));
    // Copied between the two calls, to show that the refused second name leaves the content as it
    // was.
    const auto content = *e->getContentAsString();
    EXPECT_FALSE(e->setSuggestFileName("other.m4a"));
    EXPECT_EQ(*e->getContentAsString(), content);
    EXPECT_NE(content.find("<filename>voice.m4a</filename>"), std::string::npos);
}

TEST(UIImageNgnUtils, RotatesAndLimits) {
    struct Case {
        int w, h, orientation, quality, outW, outH;
    };
    // Quality 1 brings 4000 x 3000 down to 1280 x 960 and quality 2 to 640 x 480. Orientations 3
    // and 6 are quarter turns, so width and height swap after scaling: 960 x 1280. The 1000 x 800
    // image is not enlarged.
    const Case cases[] = {
        {4000, 3000, 0, 1, 1280, 960},  {4000, 3000, 0, 2, 640, 480}, {4000, 3000, 3, 1, 960, 1280},
        {2000, 2000, 0, 1, 2000, 2000}, {1000, 800, 0, 1, 1000, 800}, {300, 200, 6, 0, 200, 300},
    };
    for (const auto& c : cases) {
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::black);
        const NgnImage out =
            UIImageNgnUtils::rotateImage(NgnImagePrivate::make(image, c.orientation), c.quality);
        EXPECT_EQ(out.width(), c.outW) << c.w << "x" << c.h << " o" << c.orientation;
        EXPECT_EQ(out.height(), c.outH);
        // The turn is now in the pixels, so the orientation must be back to 0 or a viewer would
        // turn the image again.
        EXPECT_EQ(out.orientation(), 0);
    }
    // Orientation "right": the stored top-left corner ends at the top right.
    QImage marked(4, 2, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so it is filled before the one white marker is set.
    marked.fill(Qt::black);
    marked.setPixelColor(0, 0, Qt::white);
    const NgnImage right = UIImageNgnUtils::rotateImage(NgnImagePrivate::make(marked, 3));
    // Must hold before pixel (1, 0) is read, which exists only if the 4 x 2 image became 2 wide.
    ASSERT_EQ(right.width(), 2);
    // A clockwise quarter turn moves (x, y) to (height - 1 - y, x), so (0, 0) lands on (2 - 1 - 0,
    // 0) = (1, 0). A turn the other way would put it at the bottom left.
    EXPECT_EQ(NgnImagePrivate::pixels(right)->pixelColor(1, 0), QColor(Qt::white));
    // An orientation value that isn't known is refused with an exception, not treated as upright.
    EXPECT_THROW(UIImageNgnUtils::rotateImage(NgnImagePrivate::make(marked, 9)), std::logic_error);
}

} // namespace
