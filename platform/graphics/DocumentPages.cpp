/*
 * Turns a document into PNG files, one for each page drawn. renderDocumentPages checks its input,
 * makes a fresh folder, has soffice convert an Office file into that folder, and passes the PDF to
 * drawPdf, which writes the pictures beside it. Conversions run one at a time under
 * gConversionMutex, while PDFs are drawn without that lock. Failures travel back as text in
 * DocumentPages::error.
 */
#include "platform/graphics/DocumentPages.h"

#include "platform/graphics/PdfDocument.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace graphics {

namespace fs = std::filesystem;

namespace {

// LibreOffice runs one conversion at a time per profile.
std::mutex gConversionMutex; // guards the profile folder while soffice runs

// The result keeps its dot, "Report.PDF" giving ".pdf", and is empty for a name without an
// extension.
std::string lowerExtension(const std::string& fileName) {
    std::string ext = fs::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string freshFolder(const std::string& parent, const std::string& prefix) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern must be a writable string. It also fails
    // when the parent could not be created, which is why ec goes unread.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// Runs soffice to put `input` as a PDF into outFolder; the PDF's path, or empty with the error set.
std::string convertToPdf(const std::string& input, const std::string& cacheFolder,
                         const std::string& outFolder, int timeoutSeconds, std::string* error) {
    // Held until soffice has ended. Time spent waiting here does not count against the timeout, as
    // the deadline is set only after the start.
    std::lock_guard lock(gConversionMutex);
    const std::string profile = "-env:UserInstallation=file://" + cacheFolder + "/libreoffice-profile";
    std::string args[] = {"soffice",      profile, "--headless", "--norestore", "--nolockcheck",
                          "--convert-to", "pdf",   "--outdir",   outFolder,     input};
    // The pointers lead into args, which must therefore stay alive through the spawn; the extra
    // slot holds the closing null.
    char* argv[std::size(args) + 1];
    for (size_t i = 0; i < std::size(args); ++i)
        argv[i] = args[i].data();
    argv[std::size(args)] = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a conversion that hangs is ended with every helper it started.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) below
    // reach the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "soffice", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        *error = "LibreOffice (soffice) could not be started";
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // Returns 0 while soffice still runs, and the loop then sleeps 20 ms before asking again.
        // An interrupted call is simply retried.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            *error = "LibreOffice could not be waited for";
            return {};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            // The killed child must still be waited for, or it would stay behind as a zombie.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            *error = "LibreOffice took longer than " + std::to_string(timeoutSeconds) + " s";
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // soffice names its output after the input: "/a/report.docx" becomes "report.pdf" in
    // outFolder. The file is checked as well as the exit status.
    const std::string pdf = outFolder + "/" + fs::path(input).stem().string() + ".pdf";
    std::error_code ec;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::is_regular_file(pdf, ec)) {
        *error = "LibreOffice could not convert the document";
        return {};
    }
    return pdf;
}

DocumentPages drawPdf(const std::string& pdf, const std::string& outFolder, int widthPixels, int maxPages) {
    DocumentPages pages;
    std::string why;
    const auto document = PdfDocument::open(pdf, &why);
    if (!document) {
        // Compares the reader's exact wording, so a change to that message would turn a locked
        // document into "not a PDF document".
        pages.error = why == "the PDF asks for a password" ? "the document is locked" : "not a PDF document";
        return pages;
    }
    pages.pageCount = document->pageCount();
    // The height limit is kMaxPixels, so normally the width decides: a 595 x 842 point page at
    // 1000 pixels comes out about 1415 high. A very tall page hits the limit and comes out
    // narrower.
    for (int i = 0; i < pages.pageCount && i < maxPages; ++i) {
        // As wide as asked, as high as the page's shape makes it.
        const ui::Image picture =
            document->render(i, ui::Size{double(widthPixels), double(PdfDocument::kMaxPixels)}, 1);
        // A page that cannot be drawn is left out but still counted in pageCount. File names use
        // the page number, so they show a gap there.
        if (picture.isNull()) continue;
        const std::string file = outFolder + "/page-" + std::to_string(i + 1) + ".png";
        if (!picture.save(file)) {
            pages.error = "the page pictures could not be written";
            // Clearing the list keeps the rule that an error comes without pictures.
            pages.pictures.clear();
            return pages;
        }
        if (pages.pictures.empty()) {
            pages.width = static_cast<int>(picture.size().width);
            pages.height = static_cast<int>(picture.size().height);
        }
        pages.pictures.push_back(file);
    }
    if (pages.pictures.empty()) pages.error = "the document has no page to show";
    return pages;
}

} // namespace

DocumentKind documentKind(const std::string& fileName) {
    const std::string ext = lowerExtension(fileName);
    if (ext == ".pdf") return DocumentKind::Pdf;
    static const char* const office[] = {".doc",  ".docx", ".xls", ".xlsx", ".ppt",
                                         ".pptx", ".odt",  ".ods", ".odp",  ".rtf"};
    for (const char* o : office)
        if (ext == o) return DocumentKind::Office;
    return DocumentKind::Other;
}

DocumentPages renderDocumentPages(const std::string& path, const std::string& cacheFolder, int widthPixels,
                                  int maxPages, int timeoutSeconds) {
    DocumentPages pages;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        pages.error = "no such document";
        return pages;
    }
    const DocumentKind kind = documentKind(path);
    if (kind == DocumentKind::Other) {
        pages.error = "not a PDF or Office document";
        return pages;
    }
    // 8192 equals PdfDocument::kMaxPixels, beyond which render() would shrink the page anyway.
    if (widthPixels <= 0 || widthPixels > 8192 || maxPages <= 0) {
        pages.error = "no page size to draw at";
        return pages;
    }
    const std::string outFolder = freshFolder(cacheFolder, "pages-");
    if (outFolder.empty()) {
        pages.error = "no folder for the page pictures";
        return pages;
    }
    std::string pdf = path;
    if (kind == DocumentKind::Office) {
        // Absolute paths serve the profile address, and keep a file name starting with "-" from
        // being read as an option.
        pdf = convertToPdf(fs::absolute(path, ec).string(), fs::absolute(cacheFolder, ec).string(), outFolder,
                           timeoutSeconds, &pages.error);
        if (pdf.empty()) return pages;
    }
    return drawPdf(pdf, outFolder, widthPixels, maxPages);
}

} // namespace graphics
