// Contact model, phone numbers, index keys and the contact service over a folder of vCards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/services/Hanzal.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnContactLookup.h"
#include "engine/services/NgnContactService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFavorite.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/services/NgnPhoneNumber.h"
#include "engine/services/NgnStorageService.h"
#include "engine/services/NgnUriUtils.h"
#include "platform/addressbook/ABAddressBook.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel::engine;

// convert2Pinyin() gives the heading a name is listed under: its first letter in upper case,
// accents and Cyrillic kept, or the first pinyin letter of a Chinese character. Digits,
// punctuation and emoji share "~", and an empty name has an empty key.
TEST(Hanzal, IndexKeys) {
    struct Case {
        const char* name;
        const char* key;
    };
    const Case cases[] = {
        {"alice", "A"}, {"Émile", "É"}, {"éclair", "É"}, {"42 street", "~"}, {"_x", "~"},      {"张三", "Z"},
        {"长城", "C"},  {"李", "L"},    {"", ""},        {"😀 smile", "~"},   {"Дмитрий", "Д"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hanzal::convert2Pinyin(c.name), c.key) << c.name;
    // convert() spells out the whole text instead of giving the first letter: 张 and 三 become ZHANG
    // and SAN, and the Latin letter is raised to upper case.
    EXPECT_EQ(Hanzal::convert("张三a"), "ZHANGSANA");
    // A character outside the GB 2312 rows is its own key.
    EXPECT_EQ(Hanzal::convert2Pinyin("䶮"), "䶮");
}

// The carrier country is a static setting that decides how national numbers are completed. It is
// cleared after each test so that it does not leak into others. The lower-case "fr" is deliberate
// input: it has to work like "FR".
class PhoneNumberTest : public ::testing::Test {
protected:
    void SetUp() override { NgnPhoneNumber::setCarrierCountryCode(std::string("fr")); }
    void TearDown() override { NgnPhoneNumber::setCarrierCountryCode(std::nullopt); }
};

// National numbers lose their leading 0 and gain the country code, so 01 23 45 67 89 becomes
// +33123456789; a leading 00 is replaced by "+", and an existing "+" keeps its own country. Text
// without digits gives nothing. Mail addresses and Zavrel numbers are returned as they are, so
// "0123" keeps its 0 there.
TEST_F(PhoneNumberTest, Normalisation) {
    struct Case {
        const char* number;
        int type;
        const char* real;
    };
    const Case cases[] = {
        {"01 23 45 67 89", NgnPhoneNumberType_Number, "+33123456789"},
        {"0033 1 23 45 67 89", NgnPhoneNumberType_Number, "+33123456789"},
        {"+1 (555) 010-0100", NgnPhoneNumberType_Number, "+15550100100"},
        {"call me", NgnPhoneNumberType_Number, ""},
        {"ann@example.org", NgnPhoneNumberType_Email, "ann@example.org"},
        {"0123", NgnPhoneNumberType_Zavrel, "0123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnPhoneNumber(c.number, "", c.type).real_number(), c.real) << c.number;
    NgnPhoneNumber::setCarrierCountryCode(std::string("ZZ")); // no calling code known
    // The leading 0 is still dropped, but with no code to put in front the result has no "+"
    // either.
    EXPECT_EQ(NgnPhoneNumber("0123", "").real_number(), "123");
}

// A directory id starts with 0: "123" gains one, "0123" is left alone and an empty id stays empty.
// With no display name given, the id "077" is shown, and its leading digit puts the contact under
// "~". The two entries counted are the number and the mail address.
TEST(NgnContact, DirectoryContacts) {
    EXPECT_EQ(NgnContact::covertToXTARNId("123"), "0123");
    EXPECT_EQ(NgnContact::covertToXTARNId("0123"), "0123");
    EXPECT_EQ(NgnContact::covertToXTARNId(""), "");
    auto c = NgnContact::createWithXTARNUser(std::string("77"), "acct", "", "x@example.org", "");
    EXPECT_EQ(c->displayName(), "077");
    EXPECT_EQ(c->name_pin(), "~");
    EXPECT_TRUE(c->isXTARNContact());
    ASSERT_EQ(c->allNumbers().size(), 2u);
    EXPECT_EQ(c->getMainPhoneNumber()->type(), NgnPhoneNumberType_Zavrel);
    EXPECT_EQ(c->presenceId(), "077");
    EXPECT_EQ(c->getMainEmail()->number(), "x@example.org");
    // Without an id and a mail address there is nothing to list, and no empty entry may be made
    // up.
    auto empty = NgnContact::createWithXTARNUser(std::nullopt, "a", "b", "", "");
    EXPECT_TRUE(empty->allNumbers().empty());
}

// Chat dates in the medium style: the month as a word and the full year, no weekday, then the time.
TEST(NgnDateTimeUtils, ChatDateIsMediumStyle) {
    const double noon = 1789473600.0; // 2026-09-15 12:00 UTC: the same day in most time zones
    const struct {
        const char* locale;
        const char* date;
    } cases[] = {{"en_US", "Sep 15, 2026"}, {"en_GB", "15 Sept 2026"}, {"de_DE", "15. Sept. 2026"}};
    for (const auto& c : cases) {
        // Only the start is compared, because the time that follows depends on the machine's time
        // zone.
        const std::string text = NgnDateTimeUtils::chatDateForLocale(c.locale)->stringFromDate(noon);
        EXPECT_EQ(text.rfind(c.date, 0), 0u) << c.locale << ": " << text;
    }
    EXPECT_FALSE(NgnDateTimeUtils::chatDate().stringFromDate(noon).empty());
}

// The new values all differ from what creation set, so a setter that did nothing would be noticed.
// The key "Z" also stays although the name is Ann: a key set by hand is not worked out again from
// the name.
TEST(NgnContact, EveryFieldHasASetter) {
    auto c = NgnContact::createWithXTARNUser(std::string("5"), "acct", "Ann", "a@example.org", "");
    c->setName_pin("Z");
    c->setAccountName("other");
    c->setPicture({1, 2, 3});
    c->setIsXTARNContact(false);
    c->setContactEmail("b@example.org");
    EXPECT_EQ(c->name_pin(), "Z");
    EXPECT_EQ(c->accountName(), "other");
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(c->picture(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(c->isXTARNContact());
    EXPECT_EQ(c->contactEmail(), "b@example.org");
}

// A person without any name: built, the first entry names it; refreshed, the name stays empty and the
// index key keeps its value (the address book gives every entry as a multi-value list).
TEST(NgnContact, RefreshDoesNotNameAContactFromItsEntries) {
    auto person = std::make_shared<zavrel::addressbook::ABPerson>();
    person->phones.push_back({"mobile", "+33 6 11"});
    auto c = NgnContact::createWithABRecord(person);
    EXPECT_EQ(c->displayName(), "+33 6 11");
    const std::string pin = c->name_pin();
    c->setDisplayName("");
    c->refreshData();
    EXPECT_EQ(c->displayName(), "");
    EXPECT_EQ(c->name_pin(), pin);
    // Still one number after the refresh: the entries are rebuilt, not added to those already
    // there.
    ASSERT_EQ(c->phoneNumbers().size(), 1u);
}

// Encodes under one carrier and decodes under another, so a value that depends on the carrier
// cannot simply be carried over. Under US, "0611" is archived as +1611.
TEST_F(PhoneNumberTest, ContactArchiveRoundTrip) {
    auto c = NgnContact::createWithXTARNUser(std::string("42"), "acct", "李雷", "li@example.org", "");
    const auto archive = c->encodeWithCoder();
    NgnPhoneNumber::setCarrierCountryCode(std::string("US"));
    auto back = NgnContact::initWithCoder(archive);
    EXPECT_EQ(back->xtarnId(), "042");
    EXPECT_EQ(back->displayName(), "李雷");
    EXPECT_EQ(back->name_pin(), "L");
    EXPECT_TRUE(back->isXTARNContact());
    ASSERT_EQ(back->allNumbers().size(), 2u);
    EXPECT_EQ(back->getMainEmail()->number(), "li@example.org");
    // Real numbers are recomputed with the current carrier, not read back.
    NgnPhoneNumber national("0611", "mobile");
    auto restored = NgnPhoneNumber::initWithCoder(national.encodeWithCoder());
    EXPECT_EQ(national.encodeWithCoder().at("real_number").toString(), "+1611");
    NgnPhoneNumber::setCarrierCountryCode(std::string("FR"));
    // The number was decoded while US was set, yet it gives +33611 after the switch to FR, so the
    // result follows the current carrier and is not fixed at decoding.
    EXPECT_EQ(restored->real_number(), "+33611");
    EXPECT_EQ(restored->description(), "mobile");
    EXPECT_EQ(restored->type(), NgnPhoneNumberType_Number);
}

// The file name is the contact's id, a dot and the cookie from the picture URL, here "05.XYZ" for
// id "5". Without a URL there is no file. A URL without a cookie gets a generated one, so a
// changed picture does not reuse the old file.
TEST(NgnContact, AvatarFileNameComesFromTheCookie) {
    auto c = NgnContact::createWithXTARNUser(std::string("5"), "", "Eve", "", "");
    EXPECT_EQ(c->getLocalAvatarFile(), "");
    c->setRemotePictureUrl("http://127.0.0.1:9/a.png?x=1&Cookie=XYZ");
    EXPECT_EQ(std::filesystem::path(c->getLocalAvatarFile()).filename(), "05.XYZ");
    c->setRemotePictureUrl("http://127.0.0.1:9/b.png");
    const std::string first = c->getLocalAvatarFile();
    c->setRemotePictureUrl("http://127.0.0.1:9/c.png");
    EXPECT_NE(c->getLocalAvatarFile(), first); // a new generated cookie per URL
    // A cookie that names a path never leaves the avatar folder.
    c->setRemotePictureUrl("http://127.0.0.1:9/d.png?cookie=../../etc/x");
    EXPECT_EQ(c->getLocalAvatarFile(), "");
}

// The contact service over a folder of vCards -------------------------------------------------------------

void writeCard(const std::string& path, const std::string& text) {
    // Written under another name and then renamed, so a service watching the folder finds either
    // the old card or the complete new one, not a half-written file. The stream is closed first to
    // get all bytes out before the rename.
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << text;
    out.close();
    std::filesystem::rename(path + ".tmp", path);
}

// Fills a folder with cards that each show one trait: only a given name, no name, several numbers,
// two people in one file, a broken card, a card without entries, and a number shared by two
// people. That makes eight listed contacts. The service is built but not started, so a test can
// still change the folder or replace the service.
class ContactServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = zavrel::test::makeTempDir("vcards");
        writeCard(dir + "/01-first-only.vcf",
                  "BEGIN:VCARD\nVERSION:3.0\nN:;Zoe;;;\nTEL;TYPE=CELL:0611\nEND:VCARD\n");
        writeCard(dir + "/02-no-name.vcf", "BEGIN:VCARD\nVERSION:4.0\nTEL:0622\nEND:VCARD\n");
        writeCard(dir + "/03-many.vcf",
                  "BEGIN:VCARD\nVERSION:3.0\nFN:Many Numbers\nTEL;TYPE=HOME:0633\nTEL;TYPE=WORK:0644\n"
                  "TEL;TYPE=CELL:+33 6 55\nEMAIL:many@example.org\nEND:VCARD\n");
        writeCard(dir + "/04-chinese.vcf", "BEGIN:VCARD\nVERSION:4.0\nFN:张伟\nTEL:0666\nEND:VCARD\nBEGIN:"
                                           "VCARD\nFN:长江\nTEL:0677\nEND:VCARD\n");
        writeCard(dir + "/05-malformed.vcf", "BEGIN:VCARD\ngarbage line\nFN:Broken Bob\nTEL:0688\n");
        writeCard(dir + "/06-nothing.vcf", "BEGIN:VCARD\nFN:No Entries\nEND:VCARD\n");
        writeCard(dir + "/07-shared.vcf", "BEGIN:VCARD\nFN:Aaron Shared\nTEL:0699\nEND:VCARD\n"
                                          "BEGIN:VCARD\nFN:Yves Shared\nTEL:0699\nEND:VCARD\n");
        service = std::make_shared<NgnContactService>(dir);
    }
    void TearDown() override {
        service->stop();
        // Needed because a test may set a carrier, which would otherwise stay in force for later
        // ones.
        NgnPhoneNumber::setCarrierCountryCode(std::nullopt);
    }
    // Returns the first match, or null when nobody has that name, so callers check it before use.
    std::shared_ptr<NgnContact> named(const std::string& name) {
        auto found =
            service->contactsWithPredicate([&](const NgnContact& c) { return c.displayName() == name; });
        return found.empty() ? nullptr : found[0];
    }
    std::string dir;
    std::shared_ptr<NgnContactService> service;
};

TEST_F(ContactServiceTest, LoadsMapsAndKeys) {
    engine_test::NotificationCounter loaded(kNgnContactEventArgs_Name);
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return loaded.count() >= 1; }));
    EXPECT_EQ(loaded.received()[0].objectAs<NgnContactEventArgs>()->eventType(), CONTACT_LIST_LOADED);

    const auto contacts = service->contacts();
    // One contact each from the first three files, two from the fourth, one from the fifth despite
    // its bad line and missing END, and two from the last: 3 + 2 + 1 + 2 = 8.
    ASSERT_EQ(contacts.size(), 8u); // the card without entries is not listed
    EXPECT_EQ(named("No Entries"), nullptr);
    struct Expect {
        const char* number;
        const char* display;
        const char* key;
    };
    const Expect expects[] = {
        {"0611", "Zoe", "Z"},         {"0622", "0622", "~"}, {"0644", "Many Numbers", "M"},
        {"0666", "张伟", "Z"},        {"0677", "长江", "C"}, {"0688", "Broken Bob", "B"},
        {"0699", "Yves Shared", "Y"}, // later in name order wins
    };
    for (const auto& e : expects) {
        auto c = service->getContactByPhoneNumber(std::string(e.number));
        ASSERT_NE(c, nullptr) << e.number;
        EXPECT_EQ(c->displayName(), e.display);
        EXPECT_EQ(c->name_pin(), e.key) << e.number;
    }
    auto many = named("Many Numbers");
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->phoneNumbers().size(), 3u);
    EXPECT_EQ(many->emails().size(), 1u);
    EXPECT_EQ(many->allNumbers().size(), 4u);
    // Numbers are keyed as stored; a normalised lookup goes through the real-number map.
    NgnPhoneNumber::setCarrierCountryCode(std::string("FR"));
    EXPECT_EQ(service->getContactByPhoneNumber(std::string("+33633")), nullptr);
    // The stored number is "0633". Under FR it normalises to +33633, as does the query once its
    // space is gone, so the two meet here, while the exact lookup above misses. The carrier is set
    // after the load, so this lookup has to respect a later change.
    EXPECT_EQ(service->getContactByRealNumber("+33 633"), many);
    EXPECT_EQ(service->getContactByPhoneNumber(std::nullopt), nullptr);
}

// Waits on the contacts themselves and not on a number of events, since nothing fixes how many
// events one file change causes. 0612 occurs only in the rewritten card, so finding it proves the
// reload; removing a file must in turn take its number out of the map.
TEST_F(ContactServiceTest, RefreshesWhenAFileChanges) {
    engine_test::NotificationCounter loaded(kNgnContactEventArgs_Name);
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return loaded.count() >= 1; }));
    writeCard(dir + "/01-first-only.vcf", "BEGIN:VCARD\nFN:Zoe Renamed\nTEL:0611\nTEL:0612\nEND:VCARD\n");
    ASSERT_TRUE(zavrel::test::waitUntil([&] {
        auto c = service->getContactByPhoneNumber(std::string("0612"));
        return c && c->displayName() == "Zoe Renamed";
    }));
    std::filesystem::remove(dir + "/02-no-name.vcf");
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return !service->getContactByPhoneNumber(std::string("0622")); }));
    // One event from the start and at least one from the changes; several changes may share a
    // reload.
    EXPECT_GE(loaded.count(), 2);
    service->stop();
    // stop() empties the list, so no stale contacts can be read from a stopped service.
    EXPECT_TRUE(service->contacts().empty());
}

// Those who wait for the loaded event must not hang because the folder is missing: the start
// succeeds, the list is empty and the event still comes.
TEST_F(ContactServiceTest, MissingFolderLoadsNothingAndStillNotifies) {
    service = std::make_shared<NgnContactService>(dir + "/does-not-exist");
    engine_test::NotificationCounter loaded(kNgnContactEventArgs_Name);
    ASSERT_TRUE(service->start());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return loaded.count() >= 1; }));
    EXPECT_TRUE(service->contacts().empty());
}

// A favourite looks its name up on first use and keeps the answer, even when that was only the
// number. That is why "0611" survives the start until reload() asks again. Nothing waits between
// start() and that lookup, so the contacts have to be in place when start() returns.
TEST_F(ContactServiceTest, NamesShownForNumbersComeFromTheAddressBook) {
    auto favourite = std::make_shared<NgnFavorite>("0611", 1);
    auto unknown = std::make_shared<NgnFavorite>("0000", 1);
    EXPECT_EQ(favourite->displayName(), "0611"); // nothing started yet
    ASSERT_TRUE(service->start());
    EXPECT_EQ(favourite->displayName(), "0611"); // looked up once, kept
    favourite->reload();
    EXPECT_EQ(favourite->displayName(), "Zoe");
    EXPECT_EQ(unknown->displayName(), "0000");
    auto call = NgnHistoryEvent::createAudioVideoEventWithRemoteParty("0644", false);
    EXPECT_EQ(call->remotePartyDisplayName(), "Many Numbers");
    // The user part of the URI is looked up as a phone number; without a contact that part itself
    // is shown.
    EXPECT_EQ(NgnUriUtils::getDisplayName(std::string("sip:0666@h.test")), "张伟");
    EXPECT_EQ(NgnUriUtils::getDisplayName(std::string("sip:0999@h.test")), "0999");
}

// Adds three people to the eight of the fixture. The non-empty parts of an address are joined with
// ", ", so the missing region between Paris and 75001 leaves no gap, and an address with no parts
// at all is dropped.
TEST_F(ContactServiceTest, PeopleWithOnlyAPostalAddressAreListedWithoutANumber) {
    writeCard(dir + "/08-address.vcf",
              "BEGIN:VCARD\nFN:Ada Address\nADR;TYPE=WORK:;;1 Main St;Paris;;75001;France\nEND:VCARD\n"
              "BEGIN:VCARD\nADR;TYPE=HOME:;;9 Quay;Lyon\nADR:;;;;;;\nEND:VCARD\n"
              "BEGIN:VCARD\nFN:Paul Phone\nTEL:0601\nADR;TYPE=HOME:;;2 Rue;Nice\nEND:VCARD\n");
    ASSERT_TRUE(service->start());
    EXPECT_EQ(service->contacts().size(), 11u);
    struct Expect {
        const char* display;
        const char* address;
        size_t phones;
    };
    const Expect expects[] = {
        {"Ada Address", "1 Main St, Paris, 75001, France", 0},
        {"9 Quay, Lyon", "9 Quay, Lyon", 0}, // no name: the address is shown; the empty one is dropped
        {"Paul Phone", "2 Rue, Nice", 1},
    };
    for (const auto& e : expects) {
        auto c = named(e.display);
        ASSERT_NE(c, nullptr) << e.display;
        const auto all = c->allNumbers();
        ASSERT_EQ(all.size(), e.phones + 1) << e.display;
        const auto& address = all.back(); // read after phones and e-mails
        EXPECT_EQ(address->number(), e.address);
        EXPECT_EQ(address->description(), "Address");
        EXPECT_EQ(address->type(), NgnPhoneNumberType_Number);
        EXPECT_EQ(c->phoneNumbers().size(), e.phones) << e.display;
        EXPECT_TRUE(c->emails().empty());
        // An address has the type of an ordinary number but must not be offered as the main phone
        // number, so the first two people have none.
        EXPECT_EQ(c->getMainPhoneNumber() ? c->getMainPhoneNumber()->number() : "", e.phones ? "0601" : "");
    }
    EXPECT_EQ(named("9 Quay, Lyon")->name_pin(), "~");
    // Addresses are not numbers: the number map has only the phone.
    EXPECT_EQ(service->getContactByPhoneNumber(std::string("1 Main St, Paris, 75001, France")), nullptr);
    EXPECT_EQ(service->getContactByPhoneNumber(std::string("0601")), named("Paul Phone"));
}

// The process engine's own address book, favourites and storage.
TEST(EngineContacts, FriendListChangeReResolvesTheFavourites) {
    const std::string folder = zavrel::addressbook::ABAddressBook::defaultContactsDirectory();
    std::filesystem::create_directories(folder);
    NgnEngine* engine = NgnEngine::getInstance();
    engine->start();
    auto storage = engine->getStorageService();
    auto favourite = std::make_shared<NgnFavorite>("0655", 1);
    ASSERT_TRUE(storage->addFavorite(favourite));
    // This call matters beyond its check: it makes the favourite keep "0655", which the later
    // steps need to tell a kept name from a new one.
    EXPECT_EQ(favourite->displayName(), "0655"); // looked up now, before the card exists

    engine_test::NotificationCounter contactEvents(kNgnContactEventArgs_Name);
    writeCard(folder + "/fanny.vcf", "BEGIN:VCARD\nFN:Fanny Fav\nTEL:0655\nEND:VCARD\n");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return ngnLookupContactByPhoneNumber("0655") != nullptr; }));
    // Neither the address book's own event (type 3) nor another type touch the favourites.
    zavrel::test::processEventsFor(100);
    const int seen = contactEvents.count();
    EXPECT_GE(seen, 1);
    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnContactEventArgs_Name, std::make_shared<NgnContactEventArgs>("0655", CONTACT_AVATAR_CHANGED));
    // Waiting until the event has arrived gives the next check its meaning; otherwise the name
    // might be unchanged just because nothing had been delivered yet.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return contactEvents.count() > seen; }));
    EXPECT_EQ(favourite->displayName(), "0655");

    NgnNotificationCenter::postNotificationOnMainThreadWithName(
        kNgnContactEventArgs_Name, std::make_shared<NgnContactEventArgs>(CONTACT_FRIENDS_CHANGED));
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return favourite->displayName() == "Fanny Fav"; }));

    EXPECT_TRUE(storage->deleteFavorite(favourite));
    // The engine is stopped before the card is removed, so the removal does not set off another
    // refresh.
    engine->stop();
    std::filesystem::remove(folder + "/fanny.vcf");
}

// Loads a second time on top of the one done by start(), which gives two events. The list still
// has eight contacts and not sixteen, because a load replaces the previous result.
TEST_F(ContactServiceTest, AsynchronousLoad) {
    engine_test::NotificationCounter loaded(kNgnContactEventArgs_Name);
    ASSERT_TRUE(service->start());
    service->load(true);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return loaded.count() >= 2; }));
    EXPECT_EQ(service->contacts().size(), 8u);
}

} // namespace
