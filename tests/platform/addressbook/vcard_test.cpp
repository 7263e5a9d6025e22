// vCard reading and the address book over a folder of files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/addressbook/ABAddressBook.h"
#include "platform/addressbook/UnreadableContactFiles.h"
#include "platform/addressbook/VCard.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/peer_process.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_for.h"

namespace {

using namespace zavrel::addressbook;

// One card brings together the forms common in version 3. CELL gives the label "mobile" although
// VOICE is listed too, the group prefix "item1." is dropped, and INTERNET does not hide HOME.
TEST(VCard, ReadsVersion3WithFoldingEscapesAndTypes) {
    const std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;John;;;\r\nFN:John\r\n  Doe\r\n"
                             "TEL;TYPE=CELL,VOICE:+33 6 12 34 56 78\r\nitem1.TEL;type=WORK:01 23 45 67 89\r\n"
                             "EMAIL;TYPE=INTERNET,HOME:john@example.org\r\nNOTE:a\\, b\\; c\\nd\r\n"
                             "ADR;TYPE=HOME:;;1 Main St;Paris;;75001;France\r\n"
                             "PHOTO;ENCODING=b;TYPE=PNG:aGVsbG8=\r\nEND:VCARD\r\n";
    const auto r = parseVCards(text);
    ASSERT_EQ(r.people.size(), 1u);
    const auto& p = r.people[0];
    // A line break followed by a space is a fold and both are removed. The continuation here
    // starts with two spaces, so one remains and "John" and "Doe" stay apart.
    EXPECT_EQ(p.compositeName, "John Doe");
    EXPECT_EQ(p.firstName, "John");
    EXPECT_EQ(p.lastName, "Doe");
    ASSERT_EQ(p.phones.size(), 2u);
    EXPECT_EQ(p.phones[0].label, "mobile");
    EXPECT_EQ(p.phones[0].value, "+33 6 12 34 56 78");
    EXPECT_EQ(p.phones[1].label, "work");
    ASSERT_EQ(p.emails.size(), 1u);
    EXPECT_EQ(p.emails[0].label, "home");
    ASSERT_EQ(p.addresses.size(), 1u);
    // The empty box, extended and region parts leave no stray commas behind.
    EXPECT_EQ(p.addresses[0].value, "1 Main St, Paris, 75001, France");
    // The photo's base64 text "aGVsbG8=" decodes to the five bytes of "hello".
    EXPECT_EQ(std::string(p.imageData.begin(), p.imageData.end()), "hello");
    EXPECT_TRUE(r.problems.empty());
}

// These cards use bare line feeds and the version 4 forms: a number written as a "tel:" address
// loses that prefix, a quoted type list "voice,home" gives "home", and the photo comes from a data
// address.
TEST(VCard, ReadsVersion4AndSeveralCards) {
    const std::string text =
        "BEGIN:VCARD\nVERSION:4.0\nFN:张三\nTEL;VALUE=uri;TYPE=\"voice,home\":tel:+86-10-1234-5678\n"
        "PHOTO:data:image/png;base64,aGk=\nEND:VCARD\n"
        "BEGIN:VCARD\nVERSION:4.0\nTEL:555\nEND:VCARD\n";
    const auto r = parseVCards(text);
    ASSERT_EQ(r.people.size(), 2u);
    EXPECT_EQ(r.people[0].compositeName, "张三");
    ASSERT_EQ(r.people[0].phones.size(), 1u);
    EXPECT_EQ(r.people[0].phones[0].value, "+86-10-1234-5678");
    EXPECT_EQ(r.people[0].phones[0].label, "home");
    EXPECT_EQ(std::string(r.people[0].imageData.begin(), r.people[0].imageData.end()), "hi");
    // A card without FN or N is kept, and no name is made up from its number.
    EXPECT_TRUE(r.people[1].compositeName.empty());
    EXPECT_EQ(r.people[1].phones[0].value, "555");
}

// Bad input costs as little as possible: a junk line or an unusable photo is skipped and the
// person kept, and a card that just stops still counts. Text outside a card gives no person.
TEST(VCard, MalformedInputIsSkippedWithAReason) {
    struct Case {
        const char* name;
        std::string text;
        size_t people;
        const char* problem;
    };
    // The binary row states its length of 6 because it starts with a zero byte; taken as a C
    // string it would be empty and repeat the row above it.
    const Case cases[] = {
        {"line without colon", "BEGIN:VCARD\nthis is junk\nFN:Ann\nEND:VCARD\n", 1, "malformed line"},
        {"missing END", "BEGIN:VCARD\nFN:Ann\n", 1, "without END"},
        {"outside a card", "FN:Nobody\n", 0, "outside a card"},
        {"empty", "", 0, nullptr},
        {"binary", std::string("\0\1\2:\xff\xfe", 6), 0, "outside a card"},
        {"bad photo", "BEGIN:VCARD\nFN:A\nPHOTO:http://x/y.png\nEND:VCARD\n", 1, "photo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = parseVCards(c.text);
        EXPECT_EQ(r.people.size(), c.people);
        if (c.problem) {
            // The first problem must exist before it is indexed; only its text is checked, so
            // further problems are allowed.
            ASSERT_FALSE(r.problems.empty());
            EXPECT_NE(r.problems[0].find(c.problem), std::string::npos) << r.problems[0];
        } else {
            EXPECT_TRUE(r.problems.empty());
        }
    }
}

// An ADR line is split at its unescaped semicolons, and the parts must come out twice: joined by
// commas for display, and as separate fields. In "4\, Rue \; Bis;Nice" the escaped semicolon stays
// in the street, so there are two parts and not three.
TEST(VCard, PostalAddressesJoinTheirNonEmptyParts) {
    struct Case {
        const char* line;
        const char* value; // nullptr: no address kept
        const char* label;
        const char* street;  // the box and extended parts lead the street's lines
        const char* country; // parts past the country stay with it
    };
    const Case cases[] = {
        {"ADR;TYPE=WORK:PO 7;Floor 2;1 Main St;Paris;IDF;75001;France",
         "PO 7, Floor 2, 1 Main St, Paris, IDF, 75001, France", "work", "PO 7\nFloor 2\n1 Main St", "France"},
        {"ADR:;;9 Quay;Lyon;;;", "9 Quay, Lyon", "other", "9 Quay", ""},
        {"ADR;TYPE=home:;;4\\, Rue \\; Bis;Nice", "4, Rue ; Bis, Nice", "home", "4, Rue ; Bis",
         ""},                                      // escapes
        {"ADR:PO 7", "PO 7", "other", "PO 7", ""}, // a box
        {"ADR:;;1 Main St;;;;France;Europe", "1 Main St, France, Europe", "other", "1 Main St",
         "France, Europe"},
        {"ADR:;;  ;;;;", nullptr, nullptr, nullptr, nullptr}, // only blanks
        {"ADR:", nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = parseVCards(std::string("BEGIN:VCARD\nFN:A\n") + c.line + "\nEND:VCARD\n");
        ASSERT_EQ(r.people.size(), 1u);
        const auto& addresses = r.people[0].addresses;
        // Lines with nothing but blanks or empty parts give no address at all, yet the person is
        // still read.
        if (!c.value) {
            EXPECT_TRUE(addresses.empty());
            continue;
        }
        ASSERT_EQ(addresses.size(), 1u);
        EXPECT_EQ(addresses[0].value, c.value);
        EXPECT_EQ(addresses[0].label, c.label);
        ASSERT_EQ(r.people[0].postalAddresses.size(), 1u);
        EXPECT_EQ(r.people[0].postalAddresses[0].street, c.street);
        EXPECT_EQ(r.people[0].postalAddresses[0].country, c.country);
        // The digits in an address must not be taken for a phone number.
        EXPECT_TRUE(r.people[0].phones.empty());
    }
}

// The service is part of the property's name, so a name with a control character or with bytes
// outside ASCII is not accepted as one. X-PHONETIC-FIRST-NAME is well formed but has a meaning of
// its own and gives no user either.
TEST(VCard, InstantMessagesComeFromWellFormedServiceNames) {
    const auto r = parseVCards("BEGIN:VCARD\nFN:A\nX-JABBER:alice@example.org\nX-SKYPE-USERNAME:alice.s\n"
                               "X-BAD\x01NAME:junk\nX-\xff\xff:junk\nX-PHONETIC-FIRST-NAME:Ali\nEND:VCARD\n");
    ASSERT_EQ(r.people.size(), 1u);
    std::vector<std::string> users;
    for (const auto& im : r.people[0].instantMessages)
        users.push_back(im.username);
    EXPECT_EQ(users, (std::vector<std::string>{"alice@example.org", "alice.s"}));
}

// What formatVCard writes reads back as the same person: escapes, labels, folding of long lines
// (also inside UTF-8 text) and the photo.
TEST(VCard, WrittenCardsReadBackAsTheSamePerson) {
    ABPerson photo;
    photo.firstName = "Čeněk";
    photo.lastName = "Dvořák";
    photo.compositeName = "Čeněk Dvořák";
    // 300 bytes become 400 base64 characters, far more than one line may hold, so the photo has to
    // be folded and joined again.
    photo.imageData.assign(300, 0xAB);
    ABPerson tricky;
    // The separators and the escape character themselves appear in the names; an unescaped ";" in
    // the first name would shift the parts of N.
    tricky.firstName = "A;B";
    tricky.lastName = "C,D\\E";
    tricky.compositeName = "Name with ; , \\ and\nnewline";
    // Numbers that begin with "tel:" or a space, or hold a lone CR, as a reader may give them.
    tricky.phones = {{"mobile", "+420 777 123 456"}, {"work", "1002"}, {"fax", "5"},
                     {"home", "tel:+86-10"},         {"other", " 7"},  {"other", "1\r2"}};
    tricky.emails = {{"home", "a@example.com"}, {"other", "b@example.com"}};
    tricky.addresses = {{"home", "Long Street 1, Praha"}};
    ABPerson longName;
    // The 70 ASCII bytes bring the two-byte letters close to the 75-byte limit, so a fold that
    // counted bytes without regard to characters could cut a letter in half.
    longName.compositeName =
        std::string(40, 'x') + std::string(30, 'y') + "ěščřžýáíéůú" + std::string(60, 'z');
    longName.phones = {{"mobile", "1"}};
    for (const auto& person : {photo, tricky, longName}) {
        const std::string card = formatVCard(person);
        // This walks the card line by line; the length is in bytes and leaves out the line break,
        // as the 75-byte limit of the format does.
        for (size_t start = 0, end; (end = card.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_LE(end - start, 75u) << card;
        const auto read = parseVCards(card);
        EXPECT_TRUE(read.problems.empty()) << card;
        ASSERT_EQ(read.people.size(), 1u) << card;
        const auto& back = read.people[0];
        EXPECT_EQ(back.compositeName, person.compositeName);
        EXPECT_EQ(back.firstName, person.firstName);
        EXPECT_EQ(back.lastName, person.lastName);
        ASSERT_EQ(back.phones.size(), person.phones.size());
        // Labels are compared as well as values, so "fax" or "other" must be written in a form the
        // reader maps back to the same word.
        for (size_t i = 0; i < person.phones.size(); ++i) {
            EXPECT_EQ(back.phones[i].label, person.phones[i].label);
            EXPECT_EQ(back.phones[i].value, person.phones[i].value);
        }
        ASSERT_EQ(back.emails.size(), person.emails.size());
        ASSERT_EQ(back.addresses.size(), person.addresses.size());
        if (!person.addresses.empty()) {
            EXPECT_EQ(back.addresses[0].value, person.addresses[0].value);
        }
        EXPECT_EQ(back.imageData, person.imageData);
    }
}

// A new person gets a file of its own; an edited one has its file rewritten; a card that shares its
// file, or a file outside the folder, is refused and nothing changes.
TEST(ABAddressBook, SavesNewAndEditedPeopleIntoTheFolder) {
    const std::string dir = zavrel::test::makeTempDir("contacts");
    // Two people share one file from the start, which is the case that must be refused further
    // down.
    std::ofstream(dir + "/two.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEND:VCARD\r\n"
                                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ben\r\nEND:VCARD\r\n";
    auto book = ABAddressBook::create(dir);
    ABPerson carol;
    carol.firstName = "Carol";
    carol.compositeName = "Carol";
    carol.phones = {{"mobile", "777"}};
    // savePerson changes its argument: the new person is given the path of the file it was written
    // to, and later saves use that path to find it.
    ASSERT_TRUE(book->savePerson(carol));
    EXPECT_FALSE(carol.sourceFile.empty());
    auto people = book->copyArrayOfAllPeople();
    ASSERT_EQ(people.size(), 3u);
    // The person is looked up by name because nothing here depends on the order in which the
    // folder is listed.
    auto found =
        std::find_if(people.begin(), people.end(), [](const ABPerson& p) { return p.firstName == "Carol"; });
    ASSERT_NE(found, people.end());
    found->phones[0].value = "778";
    // The copy is needed because found points into people, which is replaced after the save.
    ABPerson edited = *found;
    ASSERT_TRUE(book->savePerson(edited));
    // The same path and still three people show that the edit rewrote the file instead of adding a
    // second one.
    EXPECT_EQ(edited.sourceFile, carol.sourceFile);
    people = book->copyArrayOfAllPeople();
    ASSERT_EQ(people.size(), 3u);
    found =
        std::find_if(people.begin(), people.end(), [](const ABPerson& p) { return p.firstName == "Carol"; });
    ASSERT_NE(found, people.end());
    EXPECT_EQ(found->phones[0].value, "778");

    ABPerson ann = people[0].compositeName == "Ann" ? people[0] : people[1];
    ASSERT_EQ(ann.compositeName, "Ann");
    ann.compositeName = "Anna";
    // Writing Ann back would replace the whole file and lose Ben.
    EXPECT_FALSE(book->savePerson(ann)); // Ben shares the file
    ABPerson elsewhere = carol;
    // The folder exists, so the refusal is due to the path lying outside the book's own folder and
    // not to a failed write.
    elsewhere.sourceFile = zavrel::test::makeTempDir("elsewhere") + "/x.vcf";
    EXPECT_FALSE(book->savePerson(elsewhere));
    people = book->copyArrayOfAllPeople();
    EXPECT_EQ(people.size(), 3u);
    EXPECT_TRUE(std::none_of(people.begin(), people.end(),
                             [](const ABPerson& p) { return p.compositeName == "Anna"; }));
}

// A folder that does not exist counts as not yet decided, an existing one as authorized.
TEST(ABAddressBook, ReadsTheFolderAndReportsChanges) {
    const std::string dir = zavrel::test::makeTempDir("contacts");
    EXPECT_EQ(ABAddressBook::authorizationStatus(dir + "/missing"), kABAuthorizationStatusNotDetermined);
    EXPECT_EQ(ABAddressBook::authorizationStatus(dir), kABAuthorizationStatusAuthorized);
    std::ofstream(dir + "/a.vcf") << "BEGIN:VCARD\nFN:Ann\nTEL:1\nEND:VCARD\n";
    // The text is a valid card, so leaving it out shows that files are chosen by their ending.
    std::ofstream(dir + "/notes.txt") << "BEGIN:VCARD\nFN:Not a contact file\nEND:VCARD\n";
    auto book = ABAddressBook::create(dir);
    ASSERT_EQ(book->copyArrayOfAllPeople().size(), 1u);
    // granted is read right after the call, so the answer has to be given before requestAccess
    // returns.
    bool granted = false;
    book->requestAccess([&](bool g) { granted = g; });
    EXPECT_TRUE(granted);

    // The counter is atomic because the callback may run on the thread that watches the folder.
    std::atomic<int> changes{0};
    book->registerExternalChangeCallback([&] { ++changes; });
    std::ofstream(dir + "/b.vcf") << "BEGIN:VCARD\nFN:Bob\nTEL:2\nEND:VCARD\n";
    // The loop waits for up to 100 times 20 milliseconds, two seconds, and stops at the first
    // change. One written file can cause more than one event, so at least one is required and not
    // exactly one.
    for (int i = 0; i < 100 && changes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(changes.load(), 1);
    // revert() discards what was read before, so the next copy includes the new file.
    book->revert();
    const auto people = book->copyArrayOfAllPeople();
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[1].compositeName, "Bob");
    EXPECT_EQ(people[1].sourceFile, dir + "/b.vcf");
    // The callback refers to changes, so it must be removed before this test's locals go.
    book->unregisterExternalChangeCallback();
}

// A file that gives no person is told once per run, naming it, besides the log; an empty file or a card
// with one bad line is no such file.
TEST(ABAddressBook, AContactFileThatCannotBeReadIsToldOncePerRun) {
    const std::string dir = zavrel::test::makeTempDir("contacts");
    std::ofstream(dir + "/ann.vcf") << "BEGIN:VCARD\nFN:Ann\nTEL:1\nEND:VCARD\n";
    std::ofstream(dir + "/bob.vcf") << "BEGIN:VCARD\nFN:Bob\n\x01garbled\nTEL:2\nEND:VCARD\n";
    std::ofstream(dir + "/empty.vcf");
    // The length of 16 is given because the data contains zero bytes, at which a C string would
    // end.
    std::ofstream(dir + "/photo.vcf", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    std::ofstream(dir + "/notes.vcf") << "Ann's number is 1\n";
    std::vector<std::pair<std::string, std::string>> told;
    std::mutex toldMutex;
    // The teller locks because it may be called from another thread than the one that checks the
    // list.
    setUnreadableContactFileTeller([&](const std::string& file, const std::string& reason) {
        std::lock_guard lock(toldMutex);
        told.emplace_back(file, reason);
    });
    auto book = ABAddressBook::create(dir);
    EXPECT_EQ(book->copyArrayOfAllPeople().size(), 2u);
    // The folder is read a second time here; the same two files must not be told again. Bob is not
    // told although one of his lines is bad, as his card still gives a person.
    book->revert();
    {
        std::lock_guard lock(toldMutex);
        EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{
                            {dir + "/notes.vcf", "it holds no contact card"},
                            {dir + "/photo.vcf", "it holds no contact card"}}));
    }
    // A file that cannot be opened (permissions bind only those who are not root).
    if (::geteuid() != 0) {
        std::ofstream(dir + "/locked.vcf") << "BEGIN:VCARD\nFN:Cleo\nEND:VCARD\n";
        ::chmod((dir + "/locked.vcf").c_str(), 0);
        // The mutex is taken only after revert(), because the teller locks it while the folder is
        // read and would otherwise block.
        book->revert();
        std::lock_guard lock(toldMutex);
        // The third entry is the new file alone, so the two told earlier stay silent on this
        // reading as well.
        ASSERT_EQ(told.size(), 3u);
        EXPECT_EQ(told[2], std::make_pair(dir + "/locked.vcf", std::string("it cannot be opened")));
    }
    // The teller is shared by the whole program and refers to locals of this test, so it is
    // removed before they are destroyed.
    setUnreadableContactFileTeller(nullptr);
}

// The first launch has no contacts folder: asking for access makes it, and contacts put there later
// are followed.
TEST(ABAddressBook, AskingWithoutAFolderMakesItAndFollowsIt) {
    // The temporary folder exists but "Contacts" inside it does not, which is the state of a first
    // launch.
    const std::string dir = zavrel::test::makeTempDir("contacts") + "/Contacts";
    auto book = ABAddressBook::create(dir);
    EXPECT_EQ(ABAddressBook::authorizationStatus(dir), kABAuthorizationStatusNotDetermined);
    // Reading from a folder that is not there gives an empty list and does not create it; the
    // status is still undetermined until access is asked for.
    EXPECT_TRUE(book->copyArrayOfAllPeople().empty());
    bool granted = false;
    book->requestAccess([&](bool g) { granted = g; });
    EXPECT_TRUE(granted);
    EXPECT_EQ(ABAddressBook::authorizationStatus(dir), kABAuthorizationStatusAuthorized);

    std::atomic<int> changes{0};
    // The book was made before its folder was, so this shows that watching works for a folder
    // created in the meantime.
    book->registerExternalChangeCallback([&] { ++changes; });
    std::ofstream(dir + "/c.vcf") << "BEGIN:VCARD\nFN:Cid\nTEL:3\nEND:VCARD\n";
    for (int i = 0; i < 250 && changes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(changes.load(), 1);
    book->revert();
    ASSERT_EQ(book->copyArrayOfAllPeople().size(), 1u);
    EXPECT_EQ(book->copyArrayOfAllPeople()[0].compositeName, "Cid");
    book->unregisterExternalChangeCallback();
}

} // namespace

namespace {

// The program ends while an address book, kept by something never destroyed (as the application's
// engine is), still watches and its callback is posting to the main thread: the watcher is stopped
// and joined before the main-thread queue is destroyed. Runs in a child process that exits.
TEST(ABAddressBookChild, ExitsWhileTheWatcherPosts) {
    // The variable is set only by the parent test; in an ordinary run this test would end the
    // whole test program through exit().
    if (!std::getenv("ZAVREL_ADDRESSBOOK_CHILD")) GTEST_SKIP() << "runs only as the child of the test below";
    const std::string dir = zavrel::test::makeTempDir("contacts");
    // The shared pointer is allocated and never deleted, so no destructor of the book stops the
    // watcher when the process exits.
    static auto* book = new std::shared_ptr<ABAddressBook>(ABAddressBook::create(dir));
    static std::atomic<bool> posting{false};
    (*book)->registerExternalChangeCallback([] {
        posting = true;
        // 400 posts a millisecond apart keep the callback busy for at least 0.4 seconds, long
        // enough for the exit below to fall in the middle of them.
        for (int i = 0; i < 400; ++i) {
            zavrel::foundation::dispatchMain([] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::ofstream(dir + "/a.vcf") << "BEGIN:VCARD\nFN:Ann\nTEL:1\nEND:VCARD\n";
    for (int i = 0; i < 500 && !posting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Exiting before the callback has started would pass without having tested anything.
    ASSERT_TRUE(posting.load());
    // exit() destroys the static objects, among them those the callback is still using; a plain
    // _Exit would skip that and miss the point.
    std::exit(0);
}

TEST(ABAddressBook, TheProgramEndsCleanlyWhileTheWatcherPosts) {
    zavrel::test::PeerOptions o;
    // The child is this same test program, limited by the filter to the one child test.
    o.program = "/proc/self/exe";
    o.args = {"--gtest_filter=ABAddressBookChild.*"};
    o.env["ZAVREL_ADDRESSBOOK_CHILD"] = "1";
    // Options already set for the sanitizer are kept and the new one is added after them, so a
    // data race found in the child ends it at once.
    o.env["TSAN_OPTIONS"] =
        std::string(std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "") + " halt_on_error=1";
    std::string error;
    auto child = zavrel::test::PeerProcess::start(o, &error);
    ASSERT_TRUE(child) << error;
    // The limit of 60 seconds turns a child that hangs on exit into a failure.
    ASSERT_TRUE(zavrel_test::waitFor([&] { return !child->running(); }, std::chrono::seconds(60)));
    // Three things are checked: the exit status, that no signal ended the child, and that its
    // output holds no sanitizer report, which could appear even beside a status of 0.
    EXPECT_EQ(child->exitCode(), 0) << child->output();
    EXPECT_EQ(child->endSignal(), 0) << child->output();
    EXPECT_EQ(child->output().find("Sanitizer"), std::string::npos) << child->output();
}

} // namespace

// Names in the desktop's order: the locale's name format says whether the family name leads.
TEST(CompositeNameFormat, FamilyNameFirstWhereTheFormatPutsItFirst) {
    // Whichever of the family and given name fields comes first decides, and salutations or titles
    // before them are passed over. In "%%f%g" the two percent signs are read as a pair, so the "f"
    // is plain text and "%g" is the first name field. A lone "%" at the end has no letter after it
    // and counts as no field.
    const struct {
        const char* format;
        bool familyFirst;
    } cases[] = {
        {"%p%t%g%t%m%t%f", false},    // C, en_US
        {"%d%t%g%t%f", false},        // de_DE
        {"%f%t%g", true},             // family name, then given name
        {"%p%t%F%t%G", true},         // upper-case forms
        {"%d%t%s%t%f%t%g%t%m", true}, // a salutation first
        {"%g", false},                // given name only
        {"%f", true},                 // family name only
        {"", false},
        {"%", false},
        {"%%f%g", false}, // "%%" is a percent sign: no family field here
    };
    for (const auto& c : cases)
        EXPECT_EQ(zavrel::addressbook::nameFormatPutsFamilyNameFirst(c.format), c.familyFirst) << c.format;
    // The process's own locale is C here: given name first.
    EXPECT_FALSE(zavrel::addressbook::ABPersonCompositeNameFormatIsLastNameFirst());
}
