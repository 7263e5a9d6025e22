// Chat message bodies: every writer read back by the reader, and the reader's table of received bodies.
#include <gtest/gtest.h>

#include "engine/sip/NgnSMS.h"

using namespace zavrel::engine;

// Each body is checked twice: on the object the writer returned and on a second one parsed from
// its fullString(), so writer and reader cannot drift apart unnoticed.
TEST(ChatBodies, WritersReadBack) {
    // Holds both kinds of quote, an ampersand and angle brackets, which must come back through the
    // element text unchanged.
    const std::string caption = "say \"hi\" & <wave> it's";
    // The raw & and the space must survive as they are; the expected image below is this same
    // string.
    const std::string url = "http://m.test/dl.php?id=1&name=a b.jpg";
    struct Case {
        const char* name;
        std::shared_ptr<NgnSMS> written;
        uint32_t kind;
        // Pictures and location maps come back in image(), while audio, video and vcard addresses
        // come back in url(). The other one must stay empty.
        std::string image, url, text, description;
    };
    // A plain text has kind 0 and is its own description. Media bodies give a fixed label, even
    // when they carry a caption.
    const Case cases[] = {
        {"text", NgnSMS::textSMS("plain <b>"), 0, "", "", "plain <b>", "plain <b>"},
        {"image", NgnSMS::imageSMS(url), SMS_KIND_IMAGE, url, "", "", "[Image]"},
        {"image with caption", NgnSMS::imageSMS(url, caption), SMS_KIND_IMAGE, url, "", caption, "[Image]"},
        {"image, empty caption", NgnSMS::imageSMS(url, std::string()), SMS_KIND_IMAGE, url, "", "",
         "[Image]"},
        {"audio", NgnSMS::audioSMS("http://m.test/a.m4a", caption), SMS_KIND_AUDIO, "", "http://m.test/a.m4a",
         caption, "[Audio]"},
        {"video", NgnSMS::videoSMS("http://m.test/v.mp4"), SMS_KIND_VIDEO, "", "http://m.test/v.mp4", "",
         "[Video]"},
        {"vcard", NgnSMS::VCardSMS("http://m.test/c.vcf", std::string("card")), SMS_KIND_VCARD, "",
         "http://m.test/c.vcf", "card", "[VCard]"},
        {"location", NgnSMS::locationSMS(50.5, 14.25, "http://maps.test/x.png"), SMS_KIND_LOCATION,
         "http://maps.test/x.png", "", "", "[Location]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written->smsKind(), c.kind);
        // No content type is passed, so the kind has to come from the body alone.
        const NgnSMS read(c.written->fullString());
        EXPECT_EQ(read.smsKind(), c.kind);
        EXPECT_EQ(read.image(), c.image);
        EXPECT_EQ(read.url(), c.url);
        EXPECT_EQ(read.text(), c.text);
        EXPECT_EQ(read.getDescription(), c.description);
        EXPECT_EQ(c.written->text(), c.text);
    }
    // Coordinates given as numbers are written with six decimals: 50.5 becomes 50.500000.
    EXPECT_EQ(NgnSMS(NgnSMS::locationSMS(50.5, 14.25, "m")->fullString()).location(), "50.500000,14.250000");
    // rfind with position 0 can only match at the very start, so the result is 0 for a body that
    // begins this way and npos for any other.
    EXPECT_EQ(NgnSMS::imageSMS(url)->fullString().rfind(
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<img src=", 0),
              0u);
    // A value cannot end its attribute or add elements.
    const NgnSMS hostile(NgnSMS::locationSMS("1,2\" img=\"evil", "<x/>")->fullString());
    // The quote inside the value must come back as data. If it ended the attribute, image() below
    // would be "evil".
    EXPECT_EQ(hostile.location(), "1,2\" img=\"evil");
    EXPECT_EQ(hostile.image(), "%3Cx/%3E"); // a URL's own characters, percent-encoded

    const auto command = NgnSMS::commandSMS("friend", std::string("invite"));
    const NgnSMS readCommand(command->fullString(), command->contentType());
    EXPECT_EQ(readCommand.smsKind(), SMS_KIND_COMMAND);
    EXPECT_EQ(readCommand.cmdKey(), "friend");
    EXPECT_EQ(readCommand.cmdValue(), "invite");
    // commandSMS was given no meeting id, so the reader must report an empty one.
    EXPECT_EQ(readCommand.meetingId(), "");
    EXPECT_EQ(readCommand.contentType(), "application/cmd+xml");
    EXPECT_EQ(readCommand.getDescription(), " request as your friend. ");
    // The key is in capitals here and still has to select the friend sentence; the value "accept"
    // picks the other wording.
    EXPECT_EQ(NgnSMS(NgnSMS::commandSMS("FRIEND", std::string("accept"))->fullString()).getDescription(),
              "I've accepted your friend request. Now let's chat!");
    // A key without a sentence of its own, here also without a value, falls back to the general
    // label.
    EXPECT_EQ(NgnSMS(NgnSMS::commandSMS("mute")->fullString()).getDescription(), "[Command]");

    const auto page = NgnSMS::presentaionSMS("GP", "3", "123");
    const NgnSMS readPage(page->fullString(), page->contentType());
    EXPECT_EQ(readPage.smsKind(), SMS_KIND_PRESENTATION);
    EXPECT_EQ(readPage.cmdKey(), "GP");
    EXPECT_EQ(readPage.cmdValue(), "3");
    EXPECT_EQ(readPage.meetingId(), "123");
    EXPECT_EQ(readPage.getDescription(), "[Presentation]");
}

// The attribute text as written in a body: what a reader that escapes every "&" before reading (and
// decodes nothing in attributes) gets.
std::string writtenAttribute(const std::string& body, const std::string& name) {
    // The leading space keeps a longer attribute name that merely ends in this one from matching.
    const size_t at = body.find(" " + name + "=\"");
    if (at == std::string::npos) return "(none)";
    // The 3 counts the space, the equals sign and the opening quote: for "src" the value starts 6
    // characters after the match.
    const size_t begin = at + name.size() + 3;
    return body.substr(begin, body.find('"', begin) - begin);
}

// File names with the characters XML cares about, through the media writers, the reader and the
// replacement of the provisional address after an upload.
TEST(ChatBodies, UrlAttributesReadBackAndResetContentFindsAnyName) {
    struct Case {
        std::string name;
        std::string encoded; // the name as the URL in the body carries it
    } cases[] = {
        {"it's", "it's"},
        {"a&b", "a&b"},
        {"say \"hi\"", "say %22hi%22"},
        {"<x>", "%3Cx%3E"},
        {"all '&\"<>", "all '&%22%3C%3E"},
    };
    // Only the double quote and the angle brackets are expected in percent form; the apostrophe
    // and & stay raw, so "a&b" is written as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = "file:///tmp/" + c.name + ".jpg";
        const std::string remote = "http://web.example/m2/x.php?f=42&filename=" + c.name + ".jpg";
        const std::string remoteWritten = "http://web.example/m2/x.php?f=42&filename=" + c.encoded + ".jpg";

        auto sms = NgnSMS::imageSMS(local, std::string("look & see"));
        // The raw text and the parsed value must agree, so a reader that decodes entities and one
        // that does not both get the same address.
        EXPECT_EQ(writtenAttribute(sms->fullString(), "src"), "file:///tmp/" + c.encoded + ".jpg");
        EXPECT_EQ(NgnSMS(sms->fullString()).image(), "file:///tmp/" + c.encoded + ".jpg");
        EXPECT_EQ(NgnSMS(sms->fullString()).text(), "look & see");

        // Both addresses must be set before resetContent(), which swaps the first for the second
        // in the body. setUrlLocal gets the raw name while the body holds the encoded one, so the
        // search has to match across the two forms.
        sms->setUrlLocal(local);
        sms->setUrl(remote);
        sms->resetContent();
        EXPECT_EQ(writtenAttribute(sms->fullString(), "src"), remoteWritten);
        const NgnSMS read(sms->fullString());
        EXPECT_EQ(read.smsKind(), SMS_KIND_IMAGE);
        EXPECT_EQ(read.image(), remoteWritten);
        // Only the address may change; the caption has to survive the rewrite.
        EXPECT_EQ(read.text(), "look & see");

        // A body an older writer stored with the address XML-escaped is found as well.
        std::string escaped = local;
        // The & has to be replaced first, or the & of "&quot;" would itself be escaped into
        // "&amp;quot;". Stepping by to.size() skips what was just inserted; otherwise the & in
        // "&amp;" would be found again without end.
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"&", "&amp;"},
                                       {"\"", "&quot;"},
                                       {"'", "&apos;"},
                                       {"<", "&lt;"},
                                       {">", "&gt;"}})
            for (size_t pos = 0; (pos = escaped.find(from, pos)) != std::string::npos; pos += to.size())
                escaped.replace(pos, from.size(), to);
        // Built by hand, because imageSMS writes percent codes where this body has entities.
        NgnSMS old("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<img src=\"" + escaped + "\" />");
        old.setUrlLocal(local);
        old.setUrl(remote);
        old.resetContent();
        EXPECT_EQ(writtenAttribute(old.fullString(), "src"), remoteWritten);
    }
    // The location's map image is a URL too; its value is not.
    const auto location = NgnSMS::locationSMS("1&2", "http://maps.test/m.png?a=1&b=\"2\"");
    EXPECT_EQ(writtenAttribute(location->fullString(), "img"), "http://maps.test/m.png?a=1&b=%222%22");
    EXPECT_EQ(NgnSMS(location->fullString()).location(), "1&2");
}

TEST(ChatBodies, ReaderTable) {
    const std::string d = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
    struct Case {
        const char* name;
        std::string body, contentType;
        uint32_t kind;
        std::string text, image, url;
    };
    // Some rows pin down one rule each. "a&amp;lt;b" must give "a&lt;b"; a second decoding would
    // give "a<b". The first media element decides the kind, so a later command is ignored. A wrong
    // closing tag ends the reading, so the video after it is not taken.
    const Case cases[] = {
        {"plain text keeps the sender suffix", "hello<sender>bob</sender>", "", 0,
         "hello<sender>bob</sender>", "", ""},
        {"xml drops the sender suffix", d + "<img src=\"http://i.test/a.png\" /><sender>bob</sender>", "",
         SMS_KIND_IMAGE, "", "http://i.test/a.png", ""},
        {"bare https image", "https://i.test/photo.JPG", "", SMS_KIND_IMAGE, "", "https://i.test/photo.JPG",
         ""},
        {"bare http without known extension", "http://i.test/page", "", 0, "http://i.test/page", "", ""},
        {"raw & in an attribute", d + "<audio src=\"http://m.test/d.php?a=1&b=2.mp3\" />", "", SMS_KIND_AUDIO,
         "", "", "http://m.test/d.php?a=1&b=2.mp3"},
        {"entities decoded once", d + "<img src=\"x\">a&amp;lt;b</img>", "", SMS_KIND_IMAGE, "a&lt;b", "x",
         ""},
        {"command after an image is ignored", d + "<r><img src=\"i\"/><command cmd=\"c\"/></r>", "",
         SMS_KIND_IMAGE, "", "i", ""},
        {"push-to-talk whatever the body", d + "<img src=\"i\"/>", "application/ptt", SMS_KIND_PTT, "", "i",
         ""},
        {"html text and link", "<html><body>see <a href=\"http://v.test/c.mov\">clip</a></body></html>", "",
         SMS_KIND_VIDEO, "see clip", "", "http://v.test/c.mov"},
        {"whiteboard invitation", d + "<conference value=\"join\" id=\"m1\"/>", "", SMS_KIND_CONFERENCE,
         "join", "", ""},
        {"external entity not resolved",
         "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><img "
         "src=\"i\"/>&x;</r>",
         "", SMS_KIND_IMAGE, "", "i", ""},
        {"malformed keeps what was read", d + "<r><img src=\"i\"/></wrong><video src=\"v\"/></r>", "",
         SMS_KIND_IMAGE, "", "i", ""},
        {"empty", "", "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NgnSMS sms(c.body, c.contentType);
        EXPECT_EQ(sms.smsKind(), c.kind);
        // "root:" opens a typical passwd file, so it would appear here if the external entity had
        // been loaded. The entity row expects no text, which the next check skips, so this line
        // has to catch it.
        EXPECT_EQ(sms.text().find("root:"), std::string::npos);
        // A row with an empty expected text leaves text() unchecked, apart from the line above.
        if (c.text != "") {
            EXPECT_EQ(sms.text(), c.text);
        }
        EXPECT_EQ(sms.image(), c.image);
        EXPECT_EQ(sms.url(), c.url);
        // This holds for the first row too: there text() keeps the suffix, but fullString() must
        // not contain it.
        EXPECT_EQ(sms.fullString().find("<sender>"), std::string::npos);
    }

    const NgnSMS offline("[Offline message - 90.5]hello");
    EXPECT_EQ(offline.text(), "hello");
    // The number inside the bracketed prefix becomes the date, and only what follows the bracket
    // is text.
    EXPECT_EQ(offline.contentDate(), 90.5);
    // The asterisks go, and the name gains one more space on each side.
    EXPECT_EQ(NgnSMS("*** User bob is offline!").text(), "User  bob  is offline!");

    // For DL the value is the URL element and the meeting id is MID; the PN of 4 appears in none
    // of the results.
    const NgnSMS dl(d + "<DF><CMD>DL</CMD><PN>4</PN><URL>http://d.test/x.pdf</URL><MID>9</MID></DF>");
    EXPECT_EQ(dl.smsKind(), SMS_KIND_PRESENTATION);
    EXPECT_EQ(dl.cmdKey(), "DL");
    EXPECT_EQ(dl.cmdValue(), "http://d.test/x.pdf");
    EXPECT_EQ(dl.meetingId(), "9");
}
