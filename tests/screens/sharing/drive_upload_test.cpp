// Adding a document to a group, against the Drive fake and the document server fake: the office
// files listed by containment, an upload with conversion, the permission for anyone as writer, the
// registration with the upload's links and size; "complete!" only when all three succeeded; an
// unreadable file refused; every result alert closes the screen. Snapshots at 2x.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/cloud/OAuthSession.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/EngineDriveUploadHost.h"
#include "screens/sharing/popupfileViewController.h"
#include "tests/fixtures/document_server_fake.h"
#include "tests/fixtures/drive_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::sharing {
namespace {

namespace ut = ui::testing;
namespace fs = std::filesystem;

// A completed connect is the whole test and nothing is sent. The kernel completes it for a
// listening socket even before the program accepts, while a closed loopback port refuses at once.
bool tcpPortAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port and address go into the structure in network byte order, hence htons and htonl.
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return answered;
}

// The query value of the name in the address, as it is written there.
std::string queryValue(const std::string& url, const std::string& name) {
    // For "a?state=x1&b=2" and "state", the name is found at 2, the value starts at 2 + 5 + 1 = 8
    // and ends before the "&" at 10, which gives "x1". Without a later "&" the length becomes huge
    // and substr stops at the end of the text.
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 1;
    return url.substr(from, url.find('&', from) - from);
}

// The port of the sign-in's loopback listener, from the sign-in page's address; 0 when none.
int redirectPort(const std::string& url) {
    const auto at = url.find("127.0.0.1%3A");
    if (at == std::string::npos) return 0;
    return std::atoi(url.substr(at + 12, url.find("%2F", at) - at - 12).c_str());
}

// What the browser's redirect to the sign-in's loopback listener asks.
void redirect(int port, const std::string& query) {
    // Plays the browser's part with a plain socket. If nobody listens, the connect fails and the
    // function returns without a word, so the caller has to check for the effect.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // The empty line at the end closes the request head; without it an HTTP server would go on
        // waiting for more headers.
        const std::string request = "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        (void)!::write(fd, request.data(), request.size());
        // Waiting for the answer keeps the connection open until the listener has dealt with the
        // request or closed it.
        char answer[512];
        (void)!::read(fd, answer, sizeof answer);
    }
    ::close(fd);
}

// The alert is recognised by its title alone, so a change of that title in the sign-in code has to
// be made here as well.
bool signInAlertShown() {
    for (const auto& alert : ui::AlertView::visibleAlerts())
        if (alert->title() == "No browser could be opened") return true;
    return false;
}

// Stands in for the application's host, with switches for the sign-in's states: a valid token, an
// expired one, nobody signed in, or a browser sign-in left open. The upload asks for its client
// off the test's thread, which can therefore press Cancel while driveClient() is still blocked;
// that is why the counters and the expiry flag are atomic.
struct FakeUploadHost : DriveUploadHost {
    std::string folder = test::makeTempDir("documents");
    std::string drive, token, server;
    bool signedIn = true;
    std::atomic<bool> staleFirst{false}; // the stored token has expired: the first call is refused
    std::atomic<int> refreshes{0};
    // No stored token: the sign-in goes to the browser, which never comes back (the person left it).
    std::unique_ptr<cloud::OAuthSession> browserSignIn;
    std::atomic<int> browsersOpened{0}, clientsAsked{0};
    std::string redirectPort; // of the sign-in's loopback listener
    std::string documentsFolder() override { return folder; }
    std::string userName() override { return "alice"; }
    // With a browser sign-in set, the token comes from it and the call blocks until that sign-in
    // ends; otherwise the fixed token is used at once. No token, or signedIn being false, gives no
    // client.
    std::optional<cloud::GoogleDriveClient> driveClient() override {
        std::optional<std::string> bearer = token;
        if (browserSignIn) bearer = browserSignIn->accessToken();
        // Counted after the token was asked for, so a count of 1 also tells a test that a blocked
        // sign-in has returned.
        ++clientsAsked;
        if (!signedIn || !bearer) return std::nullopt;
        // The flag is not reset here: as long as it is set, this method hands out the expired
        // token, and only refreshedDriveClient() gives one that works.
        return cloud::GoogleDriveClient(drive, staleFirst ? "ya29.expired" : *bearer, 20);
    }
    // Called while another thread may be waiting in accessToken(); its effect is to make that wait
    // return.
    void cancelSignIn() override {
        if (browserSignIn) browserSignIn->cancelSignIn();
    }
    std::optional<cloud::GoogleDriveClient> refreshedDriveClient() override {
        ++refreshes;
        return cloud::GoogleDriveClient(drive, token, 20);
    }
    std::shared_ptr<const DocumentServerClient> documentServer() override {
        return std::make_shared<DocumentServerClient>(server, 20);
    }
};

// Presents a real upload screen over an empty opener, wired to the fake host and through it to the
// two fake servers. Tests drive the screen by row number, then read what the servers received and
// which alerts were logged.
class DriveUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both servers have to be up before their endpoints are copied into the host below.
        ASSERT_TRUE(drive.ok());
        ASSERT_TRUE(documents.ok());
        ui::setTestMode(true);
        // The log belongs to the process and not to the fixture, so entries from earlier tests are
        // still in it.
        ui::clearAlertLog();
        host->drive = drive.endpoint();
        host->token = drive.accessToken;
        host->server = documents.host();
        // Written before the screen exists, so its first listing finds them. Binary mode and the
        // string's own length keep the zero byte and the line ending in data.xlsx intact.
        for (const auto& [name, bytes] : files)
            std::ofstream(fs::path(host->folder) / name, std::ios::binary) << bytes;
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        opener = std::make_shared<ui::ViewController>();
        window->setRootViewController(opener);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        screen = std::make_shared<popupfileViewController>(host);
        // Set before presenting: the navigation bar shows it as the title, and the registration
        // sends it as GroupKey.
        screen->groupname = "Design Team";
        opener->presentViewController(screen, false);
        QApplication::processEvents();
    }
    void TearDown() override {
        // An upload still running uses the host and the servers, so it has to end before anything
        // is taken apart. This also covers a test that stopped early at a fatal check.
        test::waitUntil([&] { return !screen->isUploading(); }, 30000);
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // Repeats until nothing is presented, because a test may leave the screen open or already
        // closed.
        while (opener->presentedViewController())
            opener->dismissViewController(false);
        screen.reset();
        window->setRootViewController(nullptr);
        QApplication::processEvents();
    }
    // The screen takes a row index, and that index depends on the sorted listing, so tests go by
    // name. A name that is not listed records a failure and falls back to row 0.
    size_t rowOf(const std::string& name) {
        const auto& list = screen->nfile();
        for (size_t i = 0; i < list.size(); ++i)
            if (fs::path(list[i]).filename() == name) return i;
        ADD_FAILURE() << name << " not listed";
        return 0;
    }
    // Uploads the file and waits for the result alert; returns its message.
    std::string uploadAndWait(const std::string& name) {
        // Emptied first, so that the result found below belongs to this upload and not to an
        // earlier one in the same test.
        ui::clearAlertLog();
        screen->upload(rowOf(name));
        // Not a fatal check, since those can only be used in functions returning void and this one
        // returns the message.
        EXPECT_TRUE(test::waitUntil([&] { return !screen->isUploading(); }, 30000));
        QApplication::processEvents();
        // The wait alert is titled "Uploading file", so this title picks out the result alone. The
        // fallback text equals none of the expected messages, and a missing alert therefore fails
        // the caller's comparison.
        for (const auto& record : ui::alertLog())
            if (record.title == "Upload File") return record.message;
        return "<no result alert>";
    }
    // The screen, or with alert the alert shown now (alerts have a window of their own).
    void expectLooksLikeReference(const std::string& name, bool alert = false) {
        // Made once and shared by the tests of this process; the names passed in keep the pictures
        // apart.
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        const ui::View* shown = window.get();
        if (alert) {
            const auto alerts = ui::AlertView::visibleAlerts();
            ASSERT_FALSE(alerts.empty());
            ASSERT_NE(alerts.back()->boxView(), nullptr);
            // The picture is taken of the alert's whole window, reached through its box, because a
            // snapshot of the main window would not contain it.
            shown = alerts.back()->boxView()->window();
            ASSERT_NE(shown, nullptr);
        }
        ASSERT_TRUE(ui::snapshot(*shown, path, 2));
        EXPECT_TRUE(test::matchesReference(path, name));
    }

    // The servers are declared before the host, window and screen, so they are destroyed after
    // them.
    test::FakeDrive drive;
    test::FakeDocumentServer documents;
    // Shared with the screen, which is why a test can still change the host's switches after
    // SetUp.
    std::shared_ptr<FakeUploadHost> host = std::make_shared<FakeUploadHost>();
    // The names probe the listing: "archive.docs.zip" contains ".doc" without ending in it, and
    // "notes.txt" has no office extension. The bytes of data.xlsx are a trap for the upload body,
    // with a zero byte, a line ending and two dashes as in a multipart boundary. The length 8 is
    // given because the literal would otherwise end at the zero byte.
    std::vector<std::pair<std::string, std::string>> files = {{"report.doc", "doc bytes"},
                                                              {"data.xlsx", std::string("x\0y\r\n--z", 8)},
                                                              {"slides.pptx", "ppt"},
                                                              {"notes.txt", "not an office file"},
                                                              {"archive.docs.zip", "zip"}};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> opener;
    std::shared_ptr<popupfileViewController> screen;
};

// Listed by name, so that the list does not change with the filesystem's own order.
TEST_F(DriveUploadTest, ListsTheOfficeFilesByContainment) {
    // Compared by file name, since the list holds full paths and the folder is a temporary one.
    // Four of the five files remain.
    std::vector<std::string> names;
    for (const auto& path : screen->nfile())
        names.push_back(fs::path(path).filename().string());
    EXPECT_EQ(names,
              (std::vector<std::string>{"archive.docs.zip", "data.xlsx", "report.doc", "slides.pptx"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 4);
    EXPECT_EQ(screen->navigationBar()->shownTitle(), "Design Team");
    // Refresh sees a new file.
    std::ofstream(fs::path(host->folder) / "plan.ppt") << "p";
    // A new file shows up only after this call. It is removed again before the snapshot, so that
    // the picture holds the original four rows.
    screen->Refresh();
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 5);
    fs::remove(fs::path(host->folder) / "plan.ppt");
    screen->Refresh();
    expectLooksLikeReference("drive_upload_list");
}

// Follows one upload through all three steps and checks each at its receiver: the file and its
// permission at the Drive fake, the form at the document server.
TEST_F(DriveUploadTest, AnUploadIsConvertedOpenedToAnyoneAndRegistered) {
    // Returns while the upload is still under way, which is what lets the test look at the wait
    // alert next.
    screen->upload(rowOf("data.xlsx"));
    ASSERT_NE(screen->waitAlert(), nullptr);
    EXPECT_EQ(screen->waitAlert()->title(), "Uploading file");
    EXPECT_EQ(screen->waitAlert()->message(), "Please wait...");
    expectLooksLikeReference("drive_upload_wait", true);
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isUploading(); }, 30000));
    QApplication::processEvents();
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().title, "Upload File");
    EXPECT_EQ(ui::alertLog().back().message, "complete!");
    expectLooksLikeReference("drive_upload_complete", true);

    const auto files = drive.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].title, "data.xlsx");
    EXPECT_EQ(files[0].mimeType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_TRUE(files[0].converted);
    // Byte for byte, so a body cut at the zero byte or a changed line ending would show.
    EXPECT_EQ(files[0].bytes, std::string("x\0y\r\n--z", 8));
    ASSERT_EQ(files[0].permissions.size(), 1u);
    // The quotes are part of the text looked for, so a whole JSON string has to match, while the
    // order of the keys and the spacing stay free.
    EXPECT_NE(files[0].permissions[0].find("\"anyone\""), std::string::npos);
    EXPECT_NE(files[0].permissions[0].find("\"writer\""), std::string::npos);
    const auto registrations = documents.registrations();
    ASSERT_EQ(registrations.size(), 1u);
    const auto& form = registrations[0];
    EXPECT_EQ(form.at("Name"), "data.xlsx");
    EXPECT_EQ(form.at("Owner"), "alice");
    // The address carries "&" and "=" of its own, so it arrives whole only if the form encoded it;
    // otherwise the value would end at "a=1".
    EXPECT_EQ(form.at("ViewURL"), drive.endpoint() + "/embed/file1?a=1&b=2");
    EXPECT_EQ(form.at("EditURL"), " ");
    EXPECT_EQ(form.at("DownloadURL"), drive.endpoint() + "/open/file1?usp=drivesdk");
    // The size of the local file: the 8 bytes of x, zero, y, carriage return, line feed, two
    // dashes and z.
    EXPECT_EQ(form.at("FileSize"), "8");
    EXPECT_EQ(form.at("FileID"), "file1");
    EXPECT_EQ(form.at("GroupKey"), "Design Team");
    // The document is in the group's list now.
    ASSERT_EQ(documents.documents("Design Team").size(), 1u);

    // OK closes the screen.
    ASSERT_TRUE(ut::answerAlert("OK"));
    ASSERT_TRUE(test::waitUntil([&] { return opener->presentedViewController() == nullptr; }, 10000));
}

TEST_F(DriveUploadTest, AnExpiredTokenIsRenewedOnce) {
    // Stays set for the whole test, so the upload can succeed only through the refreshed client.
    // Exactly one refresh and one stored file show that the refused call was repeated once and
    // left no second copy.
    host->staleFirst = true;
    EXPECT_EQ(uploadAndWait("report.doc"), "complete!");
    EXPECT_EQ(host->refreshes.load(), 1);
    ASSERT_EQ(drive.files().size(), 1u);
    EXPECT_EQ(drive.files()[0].title, "report.doc");
}

// The browser sign-in left unfinished: Cancel on the wait ends it at once (its loopback listener
// closes), no result alert follows and the list stays for another try.
TEST_F(DriveUploadTest, CancelGivesUpAnAbandonedSignInAndTheListStays) {
    host->browserSignIn = std::make_unique<cloud::OAuthSession>(
        cloud::OAuthClient{drive.endpoint() + "/auth", drive.endpoint() + "/token", "zavrel-test", "",
                           "https://www.googleapis.com/auth/drive.file"},
        "KT_IZAVREL_UPLOAD_TEST", [this](const std::string& url) {
            // Nothing is opened here: the address is kept just to learn the listener's port, and
            // the sign-in goes on waiting for a redirect that does not come.
            const auto at = url.find("127.0.0.1%3A");
            host->redirectPort =
                at == std::string::npos ? "" : url.substr(at + 12, url.find("%2F", at) - at - 12);
            // Raised after the port is stored, so a thread that sees the new count can also read
            // the port.
            ++host->browsersOpened;
        });
    // Drops a token that an earlier run may have stored under this item; with one in place,
    // accessToken() could answer without a browser and there would be nothing to cancel.
    host->browserSignIn->signOut();
    ui::clearAlertLog();
    screen->upload(rowOf("report.doc"));
    // Cancel must hit a sign-in that is really waiting, so the test holds back until the browser
    // has been asked for.
    ASSERT_TRUE(test::waitUntil([&] { return host->browsersOpened == 1; }, 10000));
    ASSERT_NE(screen->waitAlert(), nullptr);
    expectLooksLikeReference("drive_upload_wait", true);
    ASSERT_TRUE(ut::answerAlert("Cancel"));
    // Checked without waiting: the screen is free as soon as Cancel is answered, even if the other
    // thread is still on its way out.
    EXPECT_FALSE(screen->isUploading());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The sign-in gave up at once: the listener no longer takes the browser's redirect.
    ASSERT_TRUE(test::waitUntil([&] { return host->clientsAsked == 1; }, 5000));
    // The count awaited above rises only after accessToken() has returned. That also makes it
    // possible to destroy the session below, as nobody is inside it any more.
    ASSERT_FALSE(host->redirectPort.empty());
    EXPECT_FALSE(tcpPortAnswers(std::stoi(host->redirectPort)));
    EXPECT_TRUE(drive.files().empty());
    EXPECT_EQ(opener->presentedViewController(), screen.get()) << "the list stays";

    // Another try goes through, and the given-up one never says anything.
    host->browserSignIn.reset();
    // With the session gone, the host falls back to its fixed token and this try needs no sign-in.
    screen->upload(rowOf("data.xlsx"));
    ASSERT_TRUE(test::waitUntil([&] { return !screen->isUploading(); }, 30000));
    QApplication::processEvents();
    // The log was last cleared before the first try, so a late message from the cancelled upload
    // would appear here as a second entry.
    std::vector<std::string> results;
    for (const auto& record : ui::alertLog())
        if (record.title == "Upload File") results.push_back(record.message);
    EXPECT_EQ(results, std::vector<std::string>{"complete!"});
    ASSERT_EQ(drive.files().size(), 1u);
    EXPECT_EQ(drive.files()[0].title, "data.xlsx");
}

// Breaks one step per row and expects the same message each time; the totals show where the chain
// stopped. A step that fails keeps the later ones from running, so a refused permission leaves a
// file on the Drive but sends no registration.
TEST_F(DriveUploadTest, AnyFailedStepSaysSorryAndTheScreenCloses) {
    const fs::path folder = host->folder;
    // Both names pass the listing, which goes by name, so the trouble only comes out when the
    // upload tries to read them.
    fs::create_directory(folder / "folder.doc");                // a directory, not a file
    fs::create_symlink(folder / "gone", folder / "broken.doc"); // dangling
    screen->Refresh();
    struct Row {
        const char* name;
        std::string file;
        // In the first two a 0 lets the step through, while the registration needs an explicit
        // 200.
        int uploadStatus, permissionStatus, registrationStatus;
        bool signedIn;
        // The servers are not reset between rows, so the numbers add up: 0 uploads after the first
        // row, 1 after the second, 2 after the third, and still 2 for the last three, which never
        // reach the Drive.
        size_t uploads, registrations; // totals the fakes received after the row
    } rows[] = {
        {"upload refused", "report.doc", 403, 0, 200, true, 0, 0},
        // Uploaded but not opened to the others: the group never lists what they cannot open.
        {"permission refused", "report.doc", 0, 500, 200, true, 1, 0},
        {"registration refused", "slides.pptx", 0, 0, 500, true, 2, 1}, // received, and refused
        {"not signed in", "report.doc", 0, 0, 200, false, 2, 1},
        {"a directory", "folder.doc", 0, 0, 200, true, 2, 1},
        {"a dangling link", "broken.doc", 0, 0, 200, true, 2, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All switches are set again in each row, so no failure carries over into the next one.
        drive.setUploadStatus(row.uploadStatus);
        drive.setPermissionStatus(row.permissionStatus);
        documents.setRegistrationStatus(row.registrationStatus);
        host->signedIn = row.signedIn;
        // The first row finds the screen still open from SetUp; the later ones find it closed by
        // the OK that ended the row before.
        if (!opener->presentedViewController()) {
            opener->presentViewController(screen, false);
            QApplication::processEvents();
        }
        EXPECT_EQ(uploadAndWait(row.file), "Sorry, an error occurred!");
        EXPECT_EQ(drive.files().size(), row.uploads);
        EXPECT_EQ(documents.registrations().size(), row.registrations);
        // One picture is enough, as the message is the same in each row. The name is turned into a
        // std::string because comparing two char pointers would compare addresses.
        if (std::string(row.name) == "upload refused") expectLooksLikeReference("drive_upload_error", true);
        ASSERT_TRUE(ut::answerAlert("OK"));
        // The next row decides whether to present the screen again by looking at the opener, so
        // the closing has to be finished first.
        ASSERT_TRUE(test::waitUntil([&] { return opener->presentedViewController() == nullptr; }, 10000));
    }
}

// The application's Drive host where no browser opens: the sign-in's alert belongs to the upload
// screen. The screen going (every screen closes at a call's end) takes the alert and the upload with
// it, and a later redirect finds nobody listening; a sign-in that ends takes its alert away.
TEST_F(DriveUploadTest, TheSignInAlertAndTheUploadGoWithTheirScreen) {
    // The application's own host is used here in place of the fake, and it takes its endpoints and
    // client from the environment; these point it at the Drive fake.
    const std::map<std::string, std::string> settings = {
        {"ZAVREL_DRIVE_ENDPOINT", drive.endpoint()},
        {"ZAVREL_DRIVE_AUTH_ENDPOINT", drive.endpoint() + "/auth"},
        {"ZAVREL_DRIVE_TOKEN_ENDPOINT", drive.endpoint() + "/token"},
        {"ZAVREL_DRIVE_CLIENT_ID", "zavrel-test"}};
    for (const auto& [name, value] : settings)
        setenv(name.c_str(), value.c_str(), 1);
    // Signing out clears the token stored under the application's item, so that the upload has to
    // go through the sign-in. The empty client and the idle opener do no harm, since no sign-in is
    // started with them.
    cloud::OAuthSession(cloud::OAuthClient{}, kDriveKeychainItem, [](const std::string&) {}).signOut();
    // This host lists the application's documents folder and not the fixture's temporary one, so
    // the test needs a file of its own there.
    const fs::path document = fs::path(foundation::documentsDirectory()) / "report.doc";
    std::ofstream(document) << "doc bytes";
    // The opener must be free before it can present the screens made in the loop.
    opener->dismissViewController(false);
    for (const bool screenGoes : {true, false}) {
        SCOPED_TRACE(screenGoes ? "the screen goes" : "the sign-in ends");
        ui::clearAlertLog();
        std::string opened;
        auto upload = std::make_shared<popupfileViewController>(
            std::make_shared<EngineDriveUploadHost>([&](const std::string& url) {
                // Keeps the address for its port and state, then reports that no browser could be
                // opened, which is what brings up the sign-in's alert.
                opened = url;
                return false; // no browser
            }));
        upload->groupname = "Design Team";
        opener->presentViewController(upload, false);
        QApplication::processEvents();
        const auto& files = upload->nfile();
        // Looked up by full path, because the folder may hold other documents and the row is not
        // known in advance.
        const auto row = std::find(files.begin(), files.end(), document.string());
        ASSERT_NE(row, files.end());
        upload->upload(size_t(row - files.begin()));
        ASSERT_TRUE(test::waitUntil([] { return signInAlertShown(); }, 10000));
        const int port = redirectPort(opened);
        // Shows that the listener is up beforehand; otherwise a refused connection later on would
        // prove nothing.
        ASSERT_TRUE(port > 0 && tcpPortAnswers(port)) << opened;
        if (screenGoes) {
            opener->dismissViewController(false);
            QApplication::processEvents();
            // Alert and upload must be gone after a single round of events, whereas the listener
            // may take a moment longer to close and is waited for.
            EXPECT_FALSE(signInAlertShown()) << "the alert outlived its screen";
            EXPECT_FALSE(upload->isUploading());
            EXPECT_TRUE(test::waitUntil([&] { return !tcpPortAnswers(port); }, 5000))
                << "the sign-in still listens for its redirect";
        } else {
            // Answers as a person refusing access would. The state is sent back exactly as it was
            // written in the address, still encoded, so that the sign-in can match the redirect to
            // its own request.
            redirect(port, "error=access_denied&state=" + queryValue(opened, "state"));
            ASSERT_TRUE(test::waitUntil([&] { return !upload->isUploading(); }, 10000));
            QApplication::processEvents();
            EXPECT_FALSE(signInAlertShown()) << "the alert outlived the sign-in";
            // The refused sign-in fails the upload, which shows its own result alert; answering
            // that one closes the screen as after any other result.
            ASSERT_TRUE(ut::answerAlert("OK")); // the upload's own result
            ASSERT_TRUE(test::waitUntil([&] { return opener->presentedViewController() == nullptr; }));
        }
        // Released before the next pass, so that each pass starts with a host and a sign-in of its
        // own.
        upload.reset();
        QApplication::processEvents();
        EXPECT_TRUE(drive.files().empty());
    }
    fs::remove(document);
    // The environment belongs to the process, so the settings would otherwise reach the tests that
    // run later.
    for (const auto& [name, value] : settings)
        unsetenv(name.c_str());
    // Puts the fixture's screen back where SetUp had left it, for TearDown to take down.
    opener->presentViewController(screen, false);
}

} // namespace
} // namespace zavrel::sharing
