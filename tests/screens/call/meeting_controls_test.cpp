// The meeting controls of the video page: the invite menu, the phone prompt, the contact and address
// book pickers, the invitations as the web API receives them and the texts of their results, the
// participant list, the documents the file panel offers, and the meeting marked ended.
#include <QApplication>
#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/services/NgnContact.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/WebView.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/DBDownloadFile.h"
#include "screens/call/EngineDropboxHost.h"
#include "screens/call/MeetingInvitations.h"
#include "screens/sharing/PulldownMenu.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/screens/call/call_fixture.h"
#include "tests/support/colour_pdf.h"
#include "tests/support/test_home.h"

namespace calltest {
namespace {

using namespace zavrel::engine;
using zavrel::addressbook::ABPerson;

// Expected for codes without a text of their own, and for 6090 and 7010 when several people are
// invited at once. The tests compare it whole, so a change of one character in the controls' text
// shows up here.
constexpr const char* kGeneral =
    "Error happened when you invite the participant to this conference, please try later!";
// The two blanks before "later" belong to the expected text. The comparisons are exact, so tidying
// this literal alone makes the 6090 checks fail.
constexpr const char* kPush =
    "You can not invite the participant because we cannot push to server now, please try  later!";

// One row of the result table: the first two fields are the arguments of inviteFailureText, the
// third is what must come back.
struct FailureCase {
    int code;
    bool severalAtOnce;
    const char* text; // nullptr: invited
};

// The flag matters for two codes of the table. 6090 and 7010 have their own text for a single
// invitation and fall back to the general one in bulk, while 6060 reads the same both ways. Codes
// 3 and 1 stand for results without a text of their own.
TEST(MeetingInvitationModel, ResultCodesGiveTheirTexts) {
    const FailureCase cases[] = {
        {0, false, nullptr},
        {0, true, nullptr},
        {6060, false,
         "You can not invite the participant because you are not the chairman of this conference!"},
        {6060, true,
         "You can not invite the participant because you are not the chairman of this conference!"},
        {6080, true, "You can not invite the participant because this conference have been closed!"},
        {6090, false, kPush},
        {6090, true, kGeneral}, // the bulk request does not tell it apart
        {7010, false, "You can not invite the normal phone now because you have no VOIP access!"},
        {7010, true, kGeneral},
        {3, false, kGeneral},
        {1, true, kGeneral},
    };
    // A row with a null text demands an empty optional, not an empty string. For the others
    // value_or turns an absent text into "(none)", so a failure prints a readable mismatch and no
    // empty optional is dereferenced.
    for (const auto& c : cases) {
        const auto text = inviteFailureText(c.code, c.severalAtOnce);
        if (!c.text)
            EXPECT_FALSE(text) << c.code;
        else
            EXPECT_EQ(text.value_or("(none)"), c.text) << c.code << " bulk " << c.severalAtOnce;
    }
}

// Blanks and line ends go from both ends, blanks between digits stay, and one plus is dropped. "
// ++44 20 7946 0000\r\n" thus becomes "+44 20 7946 0000". Input with nothing left after that, such
// as " + ", gives no number at all, which lets the caller refuse it without sending.
TEST(MeetingInvitationModel, TypedNumbersLoseBlanksAndOneLeadingPlus) {
    const std::pair<const char*, const char*> cases[] = {
        {"+420601234567\n", "420601234567"},
        {"  ++44 20 7946 0000\r\n", "+44 20 7946 0000"}, // only the first plus goes
        {"\t6500000000 ", "6500000000"},
        {"6500000000", "6500000000"},
        {"", nullptr},
        {" \r\n", nullptr},
        {"+", nullptr},
        {" + ", nullptr},
    };
    // A null second member means that no number may come back; an empty string would fail this
    // check.
    for (const auto& [typed, sent] : cases) {
        const auto got = phoneNumberToInvite(typed);
        if (!sent)
            EXPECT_FALSE(got) << "'" << typed << "'";
        else
            EXPECT_EQ(got.value_or("(none)"), sent) << "'" << typed << "'";
    }
}

// Builds the nesting meetingParticipants reads: "meeting", in it "participants", in that one
// dictionary with "id" and "name" per person, in the order given. The result code is not part of
// it, as the tests pass that as a separate argument.
zavrel::foundation::Dictionary meetingReply(std::vector<std::pair<std::string, std::string>> people) {
    zavrel::foundation::Array list;
    for (const auto& [id, name] : people) {
        zavrel::foundation::Dictionary p;
        p["id"] = id;
        p["name"] = name;
        list.emplace_back(std::move(p));
    }
    zavrel::foundation::Dictionary meeting;
    meeting["participants"] = list;
    zavrel::foundation::Dictionary reply;
    reply["meeting"] = meeting;
    return reply;
}

// The list is written as "id,name" entries joined by semicolons, and the user is left out by id
// wherever the entry stands, first or last. An empty list and no list are different results: code
// 0 with nobody else gives "", a failing code gives no value. The value_or defaults keep the two
// apart in the checks.
TEST(MeetingInvitationModel, ParticipantsLeaveTheUserOut) {
    const auto reply = meetingReply({{"01001", "Me"}, {"01003", "Eva"}, {"01004", "Jan"}});
    EXPECT_EQ(meetingParticipants(0, reply, "01001").value_or("(none)"), "01003,Eva;01004,Jan");
    EXPECT_EQ(
        meetingParticipants(0, meetingReply({{"01003", "Eva"}, {"01001", "Me"}}), "01001").value_or("-"),
        "01003,Eva");
    EXPECT_EQ(meetingParticipants(0, meetingReply({}), "01001").value_or("(none)"), "");
    // An id with the list's separators in it would read back as the user or as other entries.
    EXPECT_EQ(meetingParticipants(
                  0, meetingReply({{"01001,x", "Eva"}, {"01003;01001", "Jan"}, {"01004", "Li"}}), "01001")
                  .value_or("-"),
              "01004,Li");
    EXPECT_EQ(meetingParticipants(0, {}, "01001").value_or("(none)"), "") << "no meeting object";
    // The reply still holds three people here, so these two lines show that a non-zero code
    // decides the result whatever the reply contains.
    EXPECT_FALSE(meetingParticipants(6080, reply, "01001"));
    EXPECT_FALSE(meetingParticipants(3, reply, "01001"));
    // Numbers as ids (the service sends either).
    zavrel::foundation::Dictionary numeric = reply;
    (*numeric["meeting"].dictionary())["participants"] =
        zavrel::foundation::Array{zavrel::foundation::Dictionary{{"id", 1003}, {"name", "Eva"}}};
    // The integer 1003 is written as "1003", without being padded to the five digits the text ids
    // have.
    EXPECT_EQ(meetingParticipants(0, numeric, "01001").value_or("(none)"), "1003,Eva");
}

// The last extension decides, so "x.pdf.bak" is not taken for a PDF, and a name without a dot is
// left out. Names that pass keep their order and their own spelling: "Report.PDF" comes back in
// capitals although it is matched without regard to case.
TEST(MeetingInvitationModel, TheFilePanelOffersDocumentsByLowerCaseExtension) {
    EXPECT_EQ(shareableDocuments({"notes.txt", "Report.PDF", "a.docx", "movie.mp4", "noext", "x.pdf.bak",
                                  "slides.PpTx", "photo.jpeg", "sheet.xls"}),
              (std::vector<std::string>{"Report.PDF", "a.docx", "movie.mp4", "slides.PpTx", "sheet.xls"}));
}

// Fixture for tests that act on the page of a running meeting. A test calls meeting() first, acts
// on the page, then calls answered() before it looks at what the fake host recorded, because
// invitations are answered asynchronously.
class MeetingControlsTest : public CallScreenTest {
protected:
    void TearDown() override {
        // Answers still on their way reach a host that is still there.
        uitest::waitFor([&] { return !page_ || page_->meetingControls().pendingRequests() == 0; });
        // The factory is shared by the whole process and may capture a test's locals by reference.
        // Left in place, it would be called in a later test after those locals are gone, and
        // WithoutAContactPickerAPlainPageStandsIn would not get the plain page.
        MeetingControls::setContactPickerFactory({});
        CallScreenTest::TearDown();
    }
    // A meeting call in progress on the video page.
    VideoCallViewController& meeting() {
        // The meeting id is set before showCall, so the page is built for a meeting from the
        // start. "55" is what follows the @ in the requests the host records.
        call = addCall(71, kMediaAudio | kMediaVideo, true, kCallInProgress);
        call->meetingId = std::string("55");
        conference = showCall(call);
        // State and flag change before the event is posted, so a handler that reads the call while
        // taking the event already finds it connected.
        call->state = kCallInCall;
        call->connected = true;
        post(*call, INVITE_EVENT_CONNECTED);
        page_ = &conference->videoCallController();
        return *page_;
    }
    // Waits for the answer of the invitations sent so far.
    bool answered() {
        // False means the wait ran out with a request still pending. Tests assert on it, since
        // checks on the host's records would otherwise run too early.
        return uitest::waitFor([&] { return page_->meetingControls().pendingRequests() == 0; });
    }
    // The page's clock shows the wall time since the call began: on a loaded machine a second can pass
    // before the picture (a tap, a prompt's wait), and the clock is not what these pictures check.
    void expectPageLooksLike(const std::string& name, bool withOverlays = false) {
        page_->labelDuration().setText("00:00");
        expectLooksLike(*conference->view(), name, withOverlays);
    }
    // The alert shown last, or null when none is up, so callers assert on the pointer before using
    // it.
    std::shared_ptr<ui::AlertView> prompt() {
        auto alerts = ut::shownAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    std::shared_ptr<FakeCall> call;
    std::shared_ptr<ConferencePageView> conference;
    // Not owned: it points into conference, which has to stay alive as long as it is used. It is
    // null until meeting() has run, which TearDown allows for.
    VideoCallViewController* page_ = nullptr;
};

// Follows one invitation from the toolbar button through the menu and the prompt to the request.
// The tag 100 tells this sheet from the choice among a person's numbers, which carries 101.
TEST_F(MeetingControlsTest, TheInviteButtonOffersThreeWaysAndATypedNumberIsInvited) {
    auto& p = meeting();
    ut::tap(p.buttonToolBarInvite());
    auto sheets = ut::shownActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), "Invite");
    EXPECT_EQ(sheets[0]->tag(), 100);
    ASSERT_EQ(sheets[0]->numberOfButtons(), 4);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "Invite Xtarn/Zavrel Users");
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(1), "Invite Normal Phone in Contacts");
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(2), "Invite Normal Phone");
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->cancelButtonIndex()), "Cancel");
    expectPageLooksLike("video_meeting_invite_menu", true);

    ASSERT_TRUE(ut::answerActionSheet("Invite Normal Phone"));
    auto alert = prompt();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), 1);
    EXPECT_EQ(alert->title(), "Invite");
    EXPECT_EQ(alert->message(),
              "Please enter the phone number (Add International Prefix):\r\n\t(e.g. 6500000000)");
    auto* field = alert->textFieldAtIndex(0);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholder(), "Enter the phone number");
    EXPECT_EQ(field->keyboardType(), ui::KeyboardType::NamePhonePad);
    // Typed with a blank, a plus and a line end on purpose. The host must receive 420601234567,
    // which shows that the prompt's text passes through the same clean-up as in the model test
    // above.
    field->setText(" +420601234567\n");
    ut::wait(300); // the field draws its new text
    expectPageLooksLike("video_meeting_phone_prompt", true);
    ASSERT_TRUE(ut::answerAlert("Invite"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(host->meetingRequestsSent(), std::vector<std::string>{"phone:420601234567@55"});
    EXPECT_EQ(ui::ProgressHUD::status(),
              "Invite successfully, please wait for him/her to join the conference!");
    EXPECT_TRUE(host->alerts.empty());
}

// Code 6090 is answered twice, first to a single phone number and then to service users, because
// the text depends on the way of inviting and not on the code alone.
TEST_F(MeetingControlsTest, ARefusedInvitationDismissesTheIndicatorAndAlerts) {
    auto& p = meeting();
    host->inviteCode = 6090;
    p.meetingControls().invitePSTN("6500000000");
    // Checked before waiting for the answer: the indicator has to be up as soon as the request is
    // under way, and it must be gone again once the refusal is in.
    EXPECT_EQ(ui::ProgressHUD::status(), "Invite...");
    ASSERT_TRUE(answered());
    EXPECT_FALSE(ui::ProgressHUD::isVisible());
    EXPECT_EQ(host->alerts, std::vector<std::string>{kPush});

    // The same code for several service users at once gives the general text.
    auto a = NgnContact::createWithXTARNUser(std::string("01003"), "eva", "Eva", "", "");
    // A list of one contact still takes the bulk way, so the refusal reads as the general text and
    // not as the push text.
    p.meetingControls().inviteContacts({InviteEntry{std::nullopt, a}});
    ASSERT_TRUE(answered());
    EXPECT_EQ(host->alerts.back(), kGeneral);

    // A prompt left blank sends nothing and says what is missing.
    p.meetingControls().invitePSTN(" \n");
    EXPECT_EQ(ui::ProgressHUD::kind(), ui::ProgressHUD::Kind::Error);
    EXPECT_EQ(ui::ProgressHUD::status(), "Enter the phone number");
    // Two requests are the phone number and the contact from above. The blank prompt must not have
    // added a third.
    EXPECT_EQ(host->meetingRequestsSent().size(), 2u);
}

// The choice mixes the three forms an entry can take: a service contact, an address book contact
// with a phone, and a bare number without a contact. They have to be sorted into one joint request
// and one request per phone.
TEST_F(MeetingControlsTest, ThePickersChoiceSendsOneRequestForServiceUsersThenThePhones) {
    auto& p = meeting();
    std::shared_ptr<ui::ViewController> shown;
    InviteListen* listener = nullptr;
    int presentedSteps = 0;
    // The factory keeps references to the three locals above, so the test can play the picker
    // itself: it holds the listener to call and counts how often the step after presenting is run.
    MeetingControls::setContactPickerFactory([&](InviteListen& l) {
        listener = &l;
        shown = std::make_shared<ui::ViewController>();
        return MeetingControls::ContactPicker{shown, [&] { ++presentedSteps; }, {}};
    });
    ut::tap(p.buttonToolBarInvite());
    ASSERT_TRUE(ut::answerActionSheet("Invite Xtarn/Zavrel Users"));
    // The picker counts as shown once it has a presenting controller. Waiting for that also makes
    // sure the factory has run, so listener and presentedSteps are set.
    ASSERT_TRUE(uitest::waitFor([&] { return shown && shown->presentingViewController(); }));
    ASSERT_TRUE(listener);
    EXPECT_EQ(presentedSteps, 1) << "the picker turned to multi-select once on screen";

    auto eva = NgnContact::createWithXTARNUser(std::string("01003"), "eva", "Eva", "", "");
    auto jan = NgnContact::createWithXTARNUser(std::string("01004"), "jan", "Jan", "", "");
    ABPerson card;
    card.compositeName = "Petra";
    card.phones = {{"mobile", "+420 777 123 456"}};
    auto petra = NgnContact::createWithABRecord(std::make_shared<const ABPerson>(card));
    // A single tap invites nobody.
    listener->shouldContinueAfterClickContact();
    EXPECT_TRUE(host->meetingRequestsSent().empty());
    // The phone contact stands second on purpose. The service users must still travel together in
    // their own order, 01003, 01009, 01004, with the bare number 01009 among them, and Petra's
    // phone must follow as a separate request.
    listener->shouldContinueWithMultiContact(
        {InviteEntry{std::nullopt, eva}, InviteEntry{std::nullopt, petra},
         InviteEntry{std::string("01009"), nullptr}, InviteEntry{std::nullopt, jan}});
    EXPECT_EQ(shown->presentingViewController(), nullptr) << "Done closes the picker";
    ASSERT_TRUE(answered());
    EXPECT_EQ(
        host->meetingRequestsSent(),
        (std::vector<std::string>{"many:01003,01009,01004@55",
                                  "phone:" + petra->getMainPhoneNumber()->normalizePhoneNumber() + "@55"}));
    // The expectation above is built with normalizePhoneNumber itself, so it would agree with
    // blanks left in the number. This line pins down that they are removed.
    EXPECT_EQ(petra->getMainPhoneNumber()->normalizePhoneNumber().find(' '), std::string::npos);
}

// No factory is set here, because TearDown clears it after each test of this fixture. The controls
// then have to present a page of their own, and closing it ends the presentation while
// contactPicker() still gives the page.
TEST_F(MeetingControlsTest, WithoutAContactPickerAPlainPageStandsIn) {
    auto& p = meeting();
    p.meetingControls().showInviteDialog();
    ASSERT_TRUE(uitest::waitFor([&] {
        auto* picker = p.meetingControls().contactPicker();
        return picker && picker->presentingViewController();
    }));
    expectLooksLike(*p.meetingControls().contactPicker()->view(), "video_meeting_contact_standin");
    p.meetingControls().dismissContactView();
    EXPECT_EQ(p.meetingControls().contactPicker()->presentingViewController(), nullptr);
}

// The picker's callbacks are called directly, as a tap on a person would. A person without numbers
// ends the matter quietly; one with three gets a sheet first, then the prompt with the chosen
// number filled in for confirmation.
TEST_F(MeetingControlsTest, AnAddressBookPersonsNumbersAreOfferedAndTheChosenOneConfirmed) {
    auto& p = meeting();
    ut::tap(p.buttonToolBarInvite());
    ASSERT_TRUE(ut::answerActionSheet("Invite Normal Phone in Contacts"));
    ASSERT_TRUE(uitest::waitFor([&] {
        auto* picker = p.meetingControls().peoplePicker();
        return picker && picker->presentingViewController();
    }));
    auto& picker = *p.meetingControls().peoplePicker();

    // Nobody's number: the picker closes without a prompt.
    ABPerson nobody;
    nobody.compositeName = "No Number";
    p.meetingControls().didSelectPerson(picker, nobody);
    EXPECT_EQ(picker.presentingViewController(), nullptr);
    EXPECT_TRUE(ut::shownAlerts().empty());
    EXPECT_TRUE(ut::shownActionSheets().empty());

    ABPerson three;
    three.compositeName = "Three Numbers";
    three.phones = {{"mobile", "+420 601 111 111"}, {"work", "+420 602 222 222"}, {"home", "603 333 333"}};
    // False keeps the picker from going on to the person's own page, since the number is chosen in
    // the action sheet instead.
    EXPECT_FALSE(p.meetingControls().shouldContinueAfterSelectingPerson(picker, three));
    auto sheets = ut::shownActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->tag(), 101);
    EXPECT_EQ(sheets[0]->title(), "Invite to conference");
    ASSERT_EQ(sheets[0]->numberOfButtons(), 4);
    // The sheet's rows are compared with the contact's own list by index, because the chosen row
    // has to lead back to the same number. With three numbers at 0 to 2, Cancel sits at 3.
    const auto numbers = p.meetingControls().selectedPhone()->phoneNumbers();
    ASSERT_EQ(numbers.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sheets[0]->buttonTitleAtIndex(i),
                  numbers[size_t(i)]->description() + " " + numbers[size_t(i)]->number());
    EXPECT_EQ(sheets[0]->cancelButtonIndex(), 3);
    expectPageLooksLike("video_meeting_phone_choice", true);
    // The second row is taken, not the first, so a prompt that filled in the first number
    // regardless would be noticed.
    ASSERT_TRUE(ut::answerActionSheet(sheets[0]->buttonTitleAtIndex(1)));
    auto alert = prompt();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(),
              "Please confirm the phone number (Add International Prefix):\r\n\t(e.g. 6500000000)");
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), numbers[1]->normalizePhoneNumber());
    ASSERT_TRUE(ut::answerAlert("Invite"));
    ASSERT_TRUE(answered());
    auto expected = numbers[1]->normalizePhoneNumber();
    // The prompt shows the normalized number, but the request goes out without one leading plus,
    // so the expectation drops it the same way.
    if (!expected.empty() && expected[0] == '+') expected.erase(0, 1);
    EXPECT_EQ(host->meetingRequestsSent(), std::vector<std::string>{"phone:" + expected + "@55"});
}

TEST_F(MeetingControlsTest, AnEndedMeetingIsMarkedEnded) {
    auto& p = meeting();
    call->state = kCallTerminated;
    call->code = 200;
    post(*call, INVITE_EVENT_TERMINATED);
    EXPECT_EQ(p.labelRemoteParty().text(), "Meeting Room");
    EXPECT_FALSE(host->endedMeetings.empty());
    // The meeting is named by the call's meetingId, "55", and not by the id of the call, 71.
    EXPECT_EQ(host->endedMeetings.front(), "55");
    // A one-to-one call has no meeting to mark.
    auto other = addCall(72, kMediaAudio | kMediaVideo, true, kCallInProgress);
    // This call is built without a meetingId. Its end may add nothing else to the list, though the
    // loop below accepts "55" being recorded more than once.
    auto second = showCall(other);
    other->state = kCallTerminated;
    post(*other, INVITE_EVENT_TERMINATED);
    for (const auto& m : host->endedMeetings)
        EXPECT_EQ(m, "55");
}

// The documents folder as the user left it.
void writeDocument(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a page lists the folder. A file of the same name is replaced.
    std::ofstream(zavrel::foundation::documentsDirectory() + "/" + name) << text;
}

// Adds the way to the Dropbox item for tests of the file panel. It uses page_, so meeting() must
// have run first.
class MeetingSharingTest : public MeetingControlsTest {
public:
    // ≡ › More › Dropbox, by taps, on the meeting's page.
    void tapDropbox() {
        auto& p = *page_;
        ut::tap(p.buttonToolBarOptionMenu());
        ut::tap(*p.meetingSharing().panel()->moreButton());
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(ut::answerActionSheet("Dropbox"));
    }
};

// The rows of the "Shareable files" panel as shown.
std::vector<std::string> panelRows(zavrel::sharing::PulldownMenu& panel) {
    // Reads the texts from the cells instead of the data behind them. A row outside the visible
    // part has no cell and is entered as a marker, so the result keeps one element per row and
    // positions stay comparable.
    std::vector<std::string> out;
    auto& table = *panel.menuList();
    for (int i = 0; i < table.numberOfRowsInSection(0); ++i) {
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0));
        out.push_back(cell ? cell->textLabel()->text() : "<not visible>");
    }
    return out;
}

// A Word document written by LibreOffice from a page of HTML, into the documents folder.
void writeWordDocument(const std::string& name, const std::string& html) {
    const std::string folder = zavrel::test::makeTempDir("word");
    // LibreOffice names its output after the source, so the page of HTML gets the stem of the
    // wanted document: "agenda.docx" is converted from "agenda.html" and copied out under its own
    // name.
    const std::string source = folder + "/" + std::filesystem::path(name).stem().string() + ".html";
    std::ofstream(source) << html;
    // The profile lies in the temporary folder, which keeps the conversion apart from the user's
    // own LibreOffice settings and from an instance that is already running. An exit status other
    // than 0 fails the test here.
    ASSERT_EQ(std::system(("soffice -env:UserInstallation=file://" + folder +
                           "/profile --headless --convert-to 'docx:MS Word 2007 XML' --outdir '" + folder +
                           "' '" + source + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::filesystem::copy_file(folder + "/" + std::filesystem::path(name).stem().string() + ".docx",
                               zavrel::foundation::documentsDirectory() + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

TEST_F(MeetingSharingTest, TheMenuButtonOfAMeetingListsItsDocumentsAndOpensOne) {
    // The lists below are compared whole, so documents left by other tests would break them.
    // Subfolders are left alone.
    for (const auto& entry : std::filesystem::directory_iterator(zavrel::foundation::documentsDirectory()))
        if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    writeWordDocument("agenda.docx", "<h1>Agenda</h1><p>1. Budget</p><p>2. Travel</p>");
    writeDocument("Report.PDF", "%PDF-1.4");
    writeDocument("notes.txt", "not offered");
    auto& p = meeting();
    ASSERT_FALSE(p.buttonToolBarOptionMenu().isHidden()) << "a meeting shows its menu button";
    ut::tap(p.buttonToolBarOptionMenu());
    auto& sharing = p.meetingSharing();
    EXPECT_TRUE(sharing.isPanelOpen());
    // Capitals sort before small letters, which puts "Report.PDF" ahead of "agenda.docx". The taps
    // below rely on this order: row 1 is the Word file, row 0 the PDF.
    EXPECT_EQ(sharing.Allfiles(), (std::vector<std::string>{"Report.PDF", "agenda.docx"}));
    ASSERT_NE(sharing.panel(), nullptr);
    auto& panel = *sharing.panel();
    EXPECT_EQ(panel.superview(), p.view());
    EXPECT_EQ(panel.titleLabel()->text(), "Shareable files");
    EXPECT_EQ(panelRows(panel), sharing.Allfiles());
    expectPageLooksLike("video_meeting_files_panel");

    ut::tap(*panel.menuList()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    EXPECT_FALSE(sharing.isPanelOpen()) << "choosing closes the panel";
    ASSERT_TRUE(sharing.viewWS().superview());
    EXPECT_EQ(sharing.movieShow().superview(), &sharing.viewWS());
    // The Word file shows as its pages (LibreOffice, then poppler), a spinner while they are drawn.
    EXPECT_NE(sharing.pagesSpinner(), nullptr);
    // Two minutes are allowed because LibreOffice has to start and convert the file before its
    // pages can be drawn.
    ASSERT_TRUE(uitest::waitFor([&] { return sharing.documentsShown() == 1; }, 120000));
    EXPECT_EQ(sharing.pagesSpinner(), nullptr);
    // A Letter page as wide as the 320-point view is 320 * 11 / 8.5 = 414.1 points high; 2 points
    // are allowed for rounding. A lower content height would mean a cut page or one drawn too
    // small.
    EXPECT_GT(sharing.movieShow().contentHeight(), 320.0 * 11 / 8.5 - 2)
        << "a whole page, as wide as the view";
    ASSERT_TRUE(sharing.backButton());
    EXPECT_EQ(sharing.backButton()->frame(), (ui::Rect{2, 0, 60, 60}));
    expectPageLooksLike("video_meeting_document");
    ut::tap(*sharing.backButton());
    EXPECT_EQ(sharing.viewWS().superview(), nullptr);
    EXPECT_EQ(sharing.movieShow().superview(), nullptr);

    // A PDF that is none: the alert, and the overlay goes. The toolbar hides itself after ten
    // seconds, which drawing the Word file's pages may take: a tap on the picture brings it back.
    if (!p.isToolbarShown()) p.handleSingleTap();
    ASSERT_TRUE(uitest::waitFor([&] { return p.isToolbarShown(); }, 15000));
    ut::tap(p.buttonToolBarOptionMenu());
    ASSERT_TRUE(sharing.isPanelOpen());
    // Row 0 is the PDF that consists of its header alone, so it is listed by its name but cannot
    // be opened.
    ut::tap(*panel.menuList()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(uitest::waitFor([] { return !ui::AlertView::visibleAlerts().empty(); }, 60000));
    const auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Loading Fail !");
    EXPECT_EQ(alert->message(), "Please try later...");
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(sharing.viewWS().superview(), nullptr);

    // The button lists the folder afresh; Cancel slides the panel away.
    writeDocument("budget.xlsx", "");
    ut::tap(p.buttonToolBarOptionMenu());
    EXPECT_TRUE(sharing.isPanelOpen());
    EXPECT_EQ(sharing.Allfiles(), (std::vector<std::string>{"Report.PDF", "agenda.docx", "budget.xlsx"}));
    EXPECT_EQ(panelRows(panel), sharing.Allfiles());
    ut::tap(*panel.cancelButton());
    EXPECT_FALSE(sharing.isPanelOpen());
    EXPECT_EQ(panel.superview(), nullptr);
}

TEST_F(MeetingSharingTest, ARowOfAFilteredOrShortenedListOpensItsOwnDocument) {
    for (const auto& entry : std::filesystem::directory_iterator(zavrel::foundation::documentsDirectory()))
        if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    // One colour a document: what the overlay shows tells which was opened.
    writeDocument("agenda.pdf", zavrel::test::colourPdf({{1, 0, 0}}));
    writeDocument("budget.pdf", zavrel::test::colourPdf({{0, 0, 1}}));
    writeDocument("résumé.pdf", zavrel::test::colourPdf({{0, 1, 0}}));
    auto& p = meeting();
    ut::tap(p.buttonToolBarOptionMenu());
    auto& sharing = p.meetingSharing();
    auto& panel = *sharing.panel();
    // documentsShown() goes on counting over the page's life, so the caller passes 1 for the first
    // document and 2 for the second. Events are processed once more to let the view paint before a
    // 100 by 100 patch is averaged and its alpha masked off. A timeout gives 0, which is black and
    // matches none of the three colours.
    auto shownColour = [&](int documents) {
        if (!uitest::waitFor([&] { return sharing.documentsShown() == documents; }, 60000)) return 0u;
        QApplication::processEvents();
        return ut::averageColor(sharing.movieShow(), {100, 100, 100, 100}) & 0xFFFFFFu;
    };
    // Typed "RESUME": the one row shown is the third document.
    ut::tap(*panel.searchBar()->textField());
    // The search has to ignore both case and accents for "RESUME" to find "résumé.pdf".
    ut::typeText(*panel.searchBar()->textField(), "RESUME");
    ASSERT_EQ(panelRows(panel), std::vector<std::string>{"résumé.pdf"});
    ut::tap(*panel.menuList()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    // Green proves the mapping: row 0 of the filtered list is the third document, whereas row 0 of
    // the full list would have shown red.
    EXPECT_EQ(shownColour(1), 0x00FF00u);
    ut::tap(*sharing.backButton());

    // Opened again, the panel still filters; its search cancelled, every document shows. After
    // agenda.pdf is deleted there, the first row is the budget.
    ut::tap(p.buttonToolBarOptionMenu());
    EXPECT_EQ(panelRows(panel), std::vector<std::string>{"résumé.pdf"});
    ut::tap(*panel.searchBar()->textField());
    ut::tap(*panel.searchBar()->cancelButton());
    ASSERT_EQ(panelRows(panel).size(), 3u);
    ut::tap(*panel.editButton());
    // The edit is committed directly, as the row's delete button would do it. It has to remove the
    // file from the folder as well as the row, since the next tap counts on the shortened list.
    panel.commitEditingStyle(*panel.menuList(), ui::TableViewCellEditingStyle::Delete,
                             ui::IndexPath::forRow(0, 0));
    EXPECT_FALSE(std::filesystem::exists(zavrel::foundation::documentsDirectory() + "/agenda.pdf"));
    // The second tap on the button ends editing, so that the tap on the row below opens the
    // document.
    ut::tap(*panel.editButton());
    ut::tap(*panel.menuList()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
    EXPECT_EQ(shownColour(2), 0x0000FFu);
}

// The call goes through the same steps as in meeting() but carries no meetingId, and that is what
// keeps the button hidden.
TEST_F(MeetingSharingTest, AOneToOneCallHasNoMenuButton) {
    auto one = addCall(73, kMediaAudio | kMediaVideo, true, kCallInProgress);
    auto page = showCall(one);
    one->state = kCallInCall;
    one->connected = true;
    post(*one, INVITE_EVENT_CONNECTED);
    EXPECT_TRUE(page->videoCallController().buttonToolBarOptionMenu().isHidden());
}

TEST_F(MeetingSharingTest, MoreOpensAWebPageWhoseAddressCanBeChanged) {
    const std::string page2 = zavrel::foundation::documentsDirectory() + "/minutes.html";
    writeDocument("minutes.html", "<h2>Minutes</h2><p>Agreed.</p>");
    auto& p = meeting();
    ut::tap(p.buttonToolBarOptionMenu());
    auto& sharing = p.meetingSharing();
    ut::tap(*sharing.panel()->moreButton());
    auto sheets = ut::shownActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    // Three buttons are right for a page without a Dropbox client. A client left set by another
    // test would add its item and break this count, so the tests that set one put it back to null.
    ASSERT_EQ(sheets[0]->numberOfButtons(), 3);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "photos");
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(1), "Share Web");
    ASSERT_TRUE(ut::answerActionSheet("Share Web"));
    EXPECT_FALSE(sharing.isPanelOpen());
    EXPECT_EQ(sharing.txtf().text(), MeetingSharing::kDefaultStartPage);
    // The bar fills the 320-point width: Back takes 0 to 60 and the address field 60 to 320. Both
    // end at 15 + 40 = 55, and the web view starts right below at 56.
    EXPECT_EQ(sharing.txtf().frame(), (ui::Rect{60, 15, 260, 40}));
    EXPECT_EQ(sharing.backButton()->frame(), (ui::Rect{0, 15, 60, 40}));
    EXPECT_EQ(sharing.movieShow().frame(), (ui::Rect{0, 56, 320, 508}));
    // A page that cannot load leaves the overlay empty; another address loads on Return.
    EXPECT_EQ(sharing.movieShow().plainText(), "");
    expectPageLooksLike("video_meeting_web");
    sharing.txtf().setText("file://" + page2);
    ut::pressReturn(sharing.txtf());
    // Address and text are read without a wait, so the local page has to be loaded by the time the
    // Return key has been handled.
    EXPECT_EQ(sharing.movieShow().currentURL(), "file://" + page2);
    EXPECT_NE(sharing.movieShow().plainText().find("Agreed."), std::string::npos);
    ut::tap(*sharing.backButton());
    EXPECT_EQ(sharing.viewWS().superview(), nullptr);
}

// A picture file the photo picker hands over, as the file dialog would.
struct PhotoAnswer : ui::ImageFileChooser {
    std::string path;
    // Answers within the call itself, so there is no dialog to operate; the path must be set
    // before the picker asks for it.
    void chooseImageFile(const std::string&, std::function<void(const std::string&)> done) override {
        done(path);
    }
};

TEST_F(MeetingSharingTest, APhotoChosenShowsOverTheVideoUntilBack) {
    const std::string photo = zavrel::foundation::documentsDirectory() + "/holiday.png";
    // The width of 300 is what the check on the shown image recognizes the picture by.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 160, 60));
    ASSERT_TRUE(picture.save(QString::fromStdString(photo)));
    auto chooser = std::make_shared<PhotoAnswer>();
    chooser->path = photo;
    ui::ImagePickerController::setFileChooser(chooser);
    auto& p = meeting();
    auto& sharing = p.meetingSharing();
    // Opens the More sheet straight away, without going through the file panel.
    sharing.OPenTMenu();
    ASSERT_TRUE(ut::answerActionSheet("photos"));
    ASSERT_TRUE(uitest::waitFor([&] { return sharing.imgView().superview() != nullptr; }));
    // The chooser is set for the whole process, so it is taken back once the picture has arrived;
    // taking it back earlier could leave the picker without its answer.
    ui::ImagePickerController::setFileChooser(nullptr);
    EXPECT_EQ(sharing.imgView().image().size().width, 300);
    EXPECT_EQ(sharing.photoPicker()->presentingViewController(), nullptr) << "the picker went";
    ut::tap(*sharing.backButton());
    EXPECT_EQ(sharing.imgView().superview(), nullptr);
    EXPECT_EQ(sharing.viewWS().superview(), nullptr);
}

// The overlay is opened and no Back is tapped: the end of the call alone must take both the
// overlay and the web view off the page.
TEST_F(MeetingSharingTest, TheEndOfTheMeetingClosesTheWebPage) {
    auto& p = meeting();
    p.meetingSharing().openWeb();
    ASSERT_TRUE(p.meetingSharing().viewWS().superview());
    call->state = kCallTerminated;
    post(*call, INVITE_EVENT_TERMINATED);
    EXPECT_EQ(p.meetingSharing().viewWS().superview(), nullptr);
    EXPECT_EQ(p.meetingSharing().movieShow().superview(), nullptr);
}

} // namespace
} // namespace calltest

namespace calltest {
namespace {

// With a Dropbox client the More menu offers "Dropbox", which presents the picker over the call.
TEST_F(MeetingSharingTest, MoreOffersDropboxWhenAClientIsSet) {
    // Its calls return at once with default results. isLinked() is left to the base class, whose
    // answer lets the picker open without a sign-in, unlike the client in the next test.
    struct NoDropbox : DropboxHost {
        zavrel::cloud::DropboxResult listFolder(const std::string&,
                                                std::vector<zavrel::cloud::DropboxEntry>*) override {
            return {};
        }
        zavrel::cloud::DropboxResult download(const std::string&, const std::string&) override { return {}; }
        zavrel::cloud::DropboxResult sharedLink(const std::string&, std::string*) override { return {}; }
        bool relink() override { return false; }
    };
    // Set before More is tapped, because the sheet offers the item according to the client it
    // finds then.
    DropboxHost::setShared(std::make_shared<NoDropbox>());
    auto& p = meeting();
    ut::tap(p.buttonToolBarOptionMenu());
    auto& sharing = p.meetingSharing();
    ut::tap(*sharing.panel()->moreButton());
    auto sheets = ut::shownActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(2), "Dropbox");
    ASSERT_TRUE(ut::answerActionSheet("Dropbox"));
    ut::wait(50);
    auto* picker = sharing.dropboxPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->navigationController());
    EXPECT_TRUE(picker->navigationController()->presentingViewController()) << "presented over the call";
    // The folder listing runs on its own, so the test lets it finish before it taps Back.
    ASSERT_TRUE(uitest::waitFor([&] { return !picker->isBusy(); }));
    ASSERT_TRUE(picker->navigationItem().leftBarButtonItem()->shownView());
    ut::tap(*picker->navigationItem().leftBarButtonItem()->shownView());
    ut::wait(50);
    // Once closed, the picker may no longer have a navigation controller, so that is tested before
    // it is asked who presents it.
    EXPECT_FALSE(picker->navigationController() && picker->navigationController()->presentingViewController())
        << "Back closes it";
    DropboxHost::setShared(nullptr);
}

// Without a signed-in Dropbox account the item starts the sign-in and shows no picker; another tap
// while it waits starts no second one, and the call's end gives it up, its thread done by then.
TEST_F(MeetingSharingTest, DropboxSignsInFirstOnceAtATimeAndGivesUpWithTheCall) {
    // A sign-in waits until it is given up, as one with no browser to answer it.
    struct Unlinked : DropboxHost {
        // link() runs on the sign-in's thread while the test reads the counters from its own,
        // hence the atomics. links counts sign-ins started, returned those that have come to their
        // end.
        std::atomic<int> links{0}, returned{0};
        std::mutex mutex;
        std::condition_variable given;
        bool givenUp = false;
        zavrel::cloud::DropboxResult listFolder(const std::string&,
                                                std::vector<zavrel::cloud::DropboxEntry>*) override {
            return {};
        }
        zavrel::cloud::DropboxResult download(const std::string&, const std::string&) override { return {}; }
        zavrel::cloud::DropboxResult sharedLink(const std::string&, std::string*) override { return {}; }
        bool relink() override { return false; }
        bool isLinked() override { return false; }
        bool link() override {
            ++links;
            std::unique_lock lock(mutex);
            // The flag is tested under the mutex before and after waiting, so a cancel that comes
            // before the wait begins is not lost. The limit of 30 s lets the thread end even if
            // nobody cancels.
            given.wait_for(lock, std::chrono::seconds(30), [this] { return givenUp; });
            ++returned;
            return false;
        }
        void cancelSignIn() override {
            std::lock_guard lock(mutex);
            givenUp = true;
            given.notify_all();
        }
    };
    // Hides the fixture's member of the same name; in this test host means the Dropbox client.
    auto host = std::make_shared<Unlinked>();
    DropboxHost::setShared(host);
    auto& sharing = meeting().meetingSharing();
    ASSERT_NO_FATAL_FAILURE(tapDropbox());
    // Waits until the thread has really entered link(), so the second tap below falls into a
    // sign-in in progress.
    EXPECT_TRUE(uitest::waitFor([&] { return host->links == 1; }));
    EXPECT_EQ(sharing.dropboxPicker(), nullptr) << "no picker before the account is linked";
    ASSERT_NO_FATAL_FAILURE(tapDropbox());
    EXPECT_TRUE(sharing.isSigningInToDropbox());

    call->state = kCallTerminated;
    post(*call, INVITE_EVENT_TERMINATED);
    // Read directly after the event, without a wait: ending the call has to cancel the sign-in and
    // see its thread through before post() returns.
    EXPECT_EQ(host->returned, 1) << "the sign-in outlives the call";
    EXPECT_EQ(host->links, 1) << "a second sign-in was started";
    EXPECT_FALSE(sharing.isSigningInToDropbox());
    // Releases a sign-in that is still waiting if the checks above failed. After a cancel it
    // changes nothing, as the flag stays set.
    host->cancelSignIn();
    DropboxHost::setShared(nullptr);
}

// The application's Dropbox client with no browser to open (here: an address the desktop cannot
// open): the sign-in address is shown to copy, and the call's end gives the sign-in up.
TEST_F(MeetingSharingTest, ADropboxSignInWithoutABrowserShowsTheAddressToCopy) {
    setenv("ZAVREL_DROPBOX_AUTH_ENDPOINT", "dropbox.invalid/oauth2/authorize", 1);
    setenv("ZAVREL_DROPBOX_APP_KEY", "app-key", 1);
    // The client reads both variables while it is constructed, so they can be removed right after
    // it and do not reach other tests. The address checked below still comes from them.
    auto host = std::make_shared<EngineDropboxHost>();
    unsetenv("ZAVREL_DROPBOX_AUTH_ENDPOINT");
    unsetenv("ZAVREL_DROPBOX_APP_KEY");
    DropboxHost::setShared(host);
    auto& sharing = meeting().meetingSharing();
    // The log keeps alerts from earlier on, and the search by title below must not find an old
    // one.
    ui::clearAlertLog();
    ASSERT_NO_FATAL_FAILURE(tapDropbox());
    // Gives the message of the alert with this title, or an empty string until it is logged, which
    // makes it usable as the condition of the wait.
    const auto shown = [] {
        for (const auto& alert : ui::alertLog())
            if (alert.title == "No browser could be opened") return alert.message;
        return std::string();
    };
    ASSERT_TRUE(uitest::waitFor([&] { return !shown().empty(); })) << "nothing shown";
    // The question mark is part of the search: the address has to be shown with its query, since
    // it is the whole address the user copies.
    EXPECT_NE(shown().find("dropbox.invalid/oauth2/authorize?"), std::string::npos) << shown();
    EXPECT_TRUE(ut::answerAlert("Copy"));
    // Copying answers the alert but not the sign-in, which goes on waiting for the browser until
    // the call ends.
    EXPECT_TRUE(sharing.isSigningInToDropbox());
    call->state = kCallTerminated;
    post(*call, INVITE_EVENT_TERMINATED);
    EXPECT_FALSE(sharing.isSigningInToDropbox());
    DropboxHost::setShared(nullptr);
}

} // namespace
} // namespace calltest
