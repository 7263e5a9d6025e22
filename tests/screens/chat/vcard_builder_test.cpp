// The card a chat sends for a person: the exact lines of the templates, and every field read back by
// the address book's reader, whatever the text holds (separators, backslashes, line breaks,
// non-ASCII).
#include <gtest/gtest.h>

#include "screens/chat/VCardBuilder.h"

namespace ab = zavrel::addressbook;
using zavrel::screens::chat::VCard;

namespace {

// The composite name is set along with the first name, so FN has a ready text and need not be put
// together from the name parts. The tests that use this helper can then add just the fields they
// are about.
ab::ABPerson onlyFirstName(const std::string& first) {
    ab::ABPerson p;
    p.firstName = first;
    p.compositeName = first;
    return p;
}

// Both expectations are non-fatal, so the function goes on after a failure. For a card that yields
// no person it returns a blank one: the caller's comparisons then fail in their own lines, and
// front() is not called on an empty list.
ab::ABPerson readBack(const std::string& card) {
    const auto parsed = ab::parseVCards(card);
    // The streamed message is evaluated only when the expectation fails, that is when there is a
    // problem, so front() has an element to return.
    EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front();
    EXPECT_EQ(parsed.people.size(), 1u);
    return parsed.people.empty() ? ab::ABPerson{} : parsed.people.front();
}

} // namespace

// N has the five parts last, first, middle, prefix and suffix, parted by semicolons. Empty parts
// keep their separators, so "Ada" alone gives ";Ada;;;"; without the leading semicolon it would be
// read as the last name.
TEST(VCardBuilder, FirstNameOnlyIsFiveLinesWithoutAFinalLineFeed) {
    EXPECT_EQ(VCard::generateVCardStringWithRec(onlyFirstName("Ada")),
              "BEGIN:VCARD\nVERSION:3.0\nN;CHARSET=utf-8:;Ada;;;\nFN;CHARSET=utf-8:Ada\nEND:VCARD");
}

// The itemN prefix ties a property to the lines that belong to it, so a number may occur for one
// property of a card only. The two phones with free labels take 1 and 2, and the address goes on
// with 3 instead of starting again.
TEST(VCardBuilder, GroupsAreNumberedAcrossKindsAndRestartPerCard) {
    ab::ABPerson p = onlyFirstName("Bo");
    p.phones = {{"Gym", "111"}, {"Boat", "222"}};
    p.postalAddresses = {{"_$!<Home>!$_", "Main St 1", "Brno", "", "60200", "Czechia", "cz"}};
    const std::string card = VCard::generateVCardStringWithRec(p);
    EXPECT_NE(card.find("item1.TEL:111\nitem1.X-ABLabel;CHARSET=utf-8:Gym\n"
                        "item2.TEL:222\nitem2.X-ABLabel;CHARSET=utf-8:Boat\n"
                        "item3.ADR;CHARSET=utf-8;type=HOME:;;Main St 1;Brno;;60200;Czechia\n"
                        "item3.X-ABADR;CHARSET=utf-8:cz\n"),
              std::string::npos)
        << card;
    // "Home" is expressed as type=HOME, so no label line is needed. The address takes a group all
    // the same, because its country code stands in an X-ABADR line of its own that has to be tied
    // to it.
    EXPECT_EQ(card.find("item3.X-ABLabel"), std::string::npos);
    // The counter keeps the last number given out after the card is finished. The next card must
    // therefore set it back itself: its only labelled email is item1, not item4.
    EXPECT_EQ(VCard::itemCounter(), 3);
    ab::ABPerson next = onlyFirstName("Cy");
    next.emails = {{"Club", "cy@example.test"}};
    EXPECT_NE(VCard::generateVCardStringWithRec(next).find("item1.EMAIL;type=INTERNET:cy@example.test\n"),
              std::string::npos);
    EXPECT_EQ(VCard::itemCounter(), 1);
}

// A label with a template becomes a type parameter and uses no group number. Any other label takes
// the next number and travels as text in an X-ABLabel line, as the wrapped "Other" of a phone
// does, unchanged. A kind without templates, here "fax", gives an empty string.
TEST(VCardBuilder, TemplatesByLabel) {
    const struct {
        const char* kind;
        std::string value, label, lines;
    } cases[] = {
        {"phone", "1", "_$!<Mobile>!$_", "TEL;type=CELL:1\n"},
        {"phone", "1", "mobile", "TEL;type=CELL:1\n"},
        {"phone", "2", "iPhone", "TEL;type=IPHONE:2\n"},
        {"phone", "3", "_$!<Home>!$_", "TEL;type=HOME:3\n"},
        {"phone", "4", "_$!<Work>!$_", "TEL;type=WORK:4\n"},
        {"phone", "5", "_$!<Main>!$_", "TEL;type=MAIN:5\n"},
        {"phone", "6", "_$!<HomeFAX>!$_", "TEL;type=HOME;type=FAX:6\n"},
        {"phone", "7", "_$!<WorkFAX>!$_", "TEL;type=WORK;type=FAX:7\n"},
        {"phone", "8", "_$!<Pager>!$_", "TEL;type=PAGER:8\n"},
        {"phone", "9", "_$!<Other>!$_", "item1.TEL:9\nitem1.X-ABLabel;CHARSET=utf-8:_$!<Other>!$_\n"},
        {"email", "a@b", "_$!<Home>!$_", "EMAIL;type=INTERNET;type=HOME:a@b\n"},
        {"email", "a@b", "_$!<Work>!$_", "EMAIL;type=INTERNET;type=WORK:a@b\n"},
        {"email", "a@b", "school", "item1.EMAIL;type=INTERNET:a@b\nitem1.X-ABLabel;CHARSET=utf-8:school\n"},
        {"url", "http://x", "_$!<Home>!$_", "URL;type=HOME:http://x\n"},
        {"url", "http://x", "_$!<Work>!$_", "URL;type=WORK:http://x\n"},
        {"url", "http://x", "blog", "item1.URL:http://x\nitem1.X-ABLabel;CHARSET=utf-8:blog\n"},
        {"fax", "1", "home", ""},
    };
    // toVcardField is called here without generateVCardStringWithRec, which is what restarts the
    // numbering. The counter is set to 0 by hand so that each row of the table can expect item1,
    // whatever the rows before it used.
    for (const auto& c : cases) {
        VCard::setItemCounter(0);
        EXPECT_EQ(VCard::toVcardField(c.kind, {c.value}, {c.label}), c.lines) << c.kind << " " << c.label;
    }
    // Empty lists of values and labels give no line at all, not a TEL line without a number.
    EXPECT_EQ(VCard::toVcardField("phone", {}, {}), "");
    // The three calls below share one count. The jabber line has a template label and takes no
    // number, so the Skype line gets item1 and the address item2.
    VCard::setItemCounter(0);
    // The label passed as the second argument decides the line; the one inside the record is empty
    // here. The service becomes the property name in capitals, so "jabber" gives X-JABBER.
    EXPECT_EQ(VCard::imToVcardField({"", "jabber", "bo@chat"}, "_$!<Home>!$_"),
              "X-JABBER;type=HOME:bo@chat\n");
    EXPECT_EQ(VCard::imToVcardField({"", "Skype", "bo.s"}, "gaming"),
              "item1.X-SKYPE:bo.s\nitem1.X-ABLabel;CHARSET=utf-8:gaming\n");
    // An address with a free label is still written with type=HOME, and the label line comes on
    // top of it. The line break in the street goes out as a backslash and the letter n, since a
    // real one would end the ADR line.
    EXPECT_EQ(VCard::addressToVcardField({"", "Line 1\nLine 2", "C", "S", "Z", "K", "kk"}, "cottage"),
              "item2.ADR;CHARSET=utf-8;type=HOME:;;Line 1\\nLine 2;C;S;Z;K\n"
              "item2.X-ABLabel;CHARSET=utf-8:cottage\nitem2.X-ABADR;CHARSET=utf-8:kk\n");
}

TEST(VCardBuilder, OrganizationWithoutDepartmentAndTheBirthdayAsItsCalendarDate) {
    ab::ABPerson p = onlyFirstName("Di");
    p.organization = "Acme";
    p.birthday = ab::ABDate{1990, 1, 1};
    const std::string card = VCard::generateVCardStringWithRec(p);
    // ORG holds the organization and the department, so without a department the separator still
    // closes the first part.
    EXPECT_NE(card.find("ORG;CHARSET=utf-8:Acme;\n"), std::string::npos) << card;
    // Midnight of New Year's Day stays that day in every zone.
    EXPECT_NE(card.find("BDAY;value=date:1990-01-01\n"), std::string::npos) << card;
}

// Every field the card carries comes back from the reader as it went in.
TEST(VCardBuilder, ReadBackFieldByField) {
    // The plain person leaves most fields unset. Comparing those as well shows that the reader
    // gets nothing from the card that was not put in.
    ab::ABPerson plain;
    plain.firstName = "Jan";
    plain.lastName = "Novák";
    plain.compositeName = "Jan Novák";
    plain.phones = {{"mobile", "+420 777 123 456"}};

    // The texts hold the characters that have a meaning in a card: comma, semicolon, backslash and
    // line break. One that is not escaped, or is escaped twice, would split a value or change it,
    // and the comparison below would show which field it was.
    ab::ABPerson tricky;
    tricky.firstName = "Ann, \"Annie\"";
    tricky.lastName = "O;Brien\\Smith";
    tricky.middleName = "Mária";
    tricky.prefix = "Dr.";
    tricky.suffix = "Jr.";
    tricky.compositeName = "Dr. Ann O;Brien";
    tricky.nickname = "line one\nline two";
    tricky.phoneticFirstName = "アン";
    tricky.phoneticLastName = "オブライエン";
    tricky.organization = "Smith, Sons; Co\\";
    tricky.department = "R&D\nLab";
    tricky.jobTitle = "Head, of; things";
    tricky.emails = {{"home", "ann@example.test"}, {"Club, inner; circle", "a+club@example.test"}};
    // The labels are compared exactly, so they are written as the reader returns them: "mobile"
    // goes out as type=CELL and must come back as "mobile". The space before 99 has to survive
    // too.
    tricky.phones = {{"mobile", "+1 (555) 010"}, {"homefax", "42"}, {"Boat; deck", "7,8"}, {"other", " 99"}};
    tricky.postalAddresses = {{"work", "Quay 5\nFloor 3", "Dún Laoghaire", "Co. Dublin", "A96", "Éire", "ie"},
                              {"summer, house", "Strand; 1", "Åre", "", "837 52", "Sverige", "se"}};
    tricky.urls = {{"home", "https://example.test/a?b=c,d"}, {"shop", "https://example.test/s;x"}};
    // The services are in capitals because the card has them only that way: "Skype" is written as
    // X-SKYPE, and its original case cannot be told from that.
    tricky.instantMessages = {{"work", "JABBER", "ann@chat.test"}, {"games", "SKYPE", "ann\\o,b"}};
    tricky.birthday = ab::ABDate{1985, 12, 31};
    // The zero in the middle checks that the picture is handled by its length. Taken as a C string
    // it would end after four of its eight bytes.
    tricky.imageData = {0x89, 'P', 'N', 'G', 0, 1, 2, 255};

    for (const ab::ABPerson& in : {plain, tricky}) {
        const ab::ABPerson out = readBack(VCard::generateVCardStringWithRec(in));
        EXPECT_EQ(out.firstName, in.firstName);
        EXPECT_EQ(out.lastName, in.lastName);
        EXPECT_EQ(out.middleName, in.middleName);
        EXPECT_EQ(out.prefix, in.prefix);
        EXPECT_EQ(out.suffix, in.suffix);
        EXPECT_EQ(out.compositeName, in.compositeName);
        EXPECT_EQ(out.nickname, in.nickname);
        EXPECT_EQ(out.phoneticFirstName, in.phoneticFirstName);
        EXPECT_EQ(out.phoneticLastName, in.phoneticLastName);
        EXPECT_EQ(out.organization, in.organization);
        EXPECT_EQ(out.department, in.department);
        EXPECT_EQ(out.jobTitle, in.jobTitle);
        // The sizes are asserted before the loop because it indexes both lists by the position in
        // the input; a shorter result would be read past its end. Pairing by position also checks
        // that the order is kept.
        ASSERT_EQ(out.emails.size(), in.emails.size());
        for (size_t i = 0; i < in.emails.size(); ++i) {
            EXPECT_EQ(out.emails[i].value, in.emails[i].value);
            EXPECT_EQ(out.emails[i].label, in.emails[i].label);
        }
        ASSERT_EQ(out.phones.size(), in.phones.size());
        for (size_t i = 0; i < in.phones.size(); ++i) {
            EXPECT_EQ(out.phones[i].value, in.phones[i].value);
            EXPECT_EQ(out.phones[i].label, in.phones[i].label);
        }
        ASSERT_EQ(out.postalAddresses.size(), in.postalAddresses.size());
        for (size_t i = 0; i < in.postalAddresses.size(); ++i) {
            const auto& a = in.postalAddresses[i];
            const auto& b = out.postalAddresses[i];
            EXPECT_EQ(b.street, a.street);
            EXPECT_EQ(b.city, a.city);
            EXPECT_EQ(b.state, a.state);
            EXPECT_EQ(b.zip, a.zip);
            EXPECT_EQ(b.country, a.country);
            EXPECT_EQ(b.countryCode, a.countryCode);
            EXPECT_EQ(b.label, a.label);
        }
        ASSERT_EQ(out.urls.size(), in.urls.size());
        for (size_t i = 0; i < in.urls.size(); ++i) {
            EXPECT_EQ(out.urls[i].value, in.urls[i].value);
            EXPECT_EQ(out.urls[i].label, in.urls[i].label);
        }
        ASSERT_EQ(out.instantMessages.size(), in.instantMessages.size());
        for (size_t i = 0; i < in.instantMessages.size(); ++i) {
            EXPECT_EQ(out.instantMessages[i].service, in.instantMessages[i].service);
            EXPECT_EQ(out.instantMessages[i].username, in.instantMessages[i].username);
            EXPECT_EQ(out.instantMessages[i].label, in.instantMessages[i].label);
        }
        EXPECT_EQ(out.birthday, in.birthday);
        EXPECT_EQ(out.imageData, in.imageData);
    }
}

// The composite name stays empty here, so FN has to be built from the parts. The second argument
// picks the order: true puts the first name in front, false the last name.
TEST(VCardBuilder, CompositeNameByTheConfiguredOrder) {
    ab::ABPerson p;
    p.firstName = "Grace";
    p.lastName = "Hopper";
    EXPECT_EQ(readBack(VCard::generateVCardStringWithRec(p, true)).compositeName, "Grace Hopper");
    EXPECT_EQ(readBack(VCard::generateVCardStringWithRec(p, false)).compositeName, "Hopper Grace");
    p.firstName.clear();
    // With one part left there must be no separating space, so the result is "Hopper" and not "
    // Hopper".
    EXPECT_EQ(readBack(VCard::generateVCardStringWithRec(p)).compositeName, "Hopper");
}
