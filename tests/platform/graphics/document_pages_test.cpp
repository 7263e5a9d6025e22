// Documents drawn as page pictures: PDFs written here by hand, an Office file that LibreOffice
// converts, and the files that are no document at all.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/graphics/DocumentPages.h"
#include "tests/support/colour_pdf.h"
#include "tests/support/test_home.h"

using namespace graphics;

namespace {

std::string write(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

QRgb middle(const std::string& png) {
    const QImage picture(QString::fromStdString(png));
    return picture.isNull() ? 0 : picture.pixel(picture.width() / 2, picture.height() / 2);
}

} // namespace

TEST(DocumentPages, KindsByExtensionInAnyCase) {
    const std::pair<const char*, DocumentKind> rows[] = {
        {"a.pdf", DocumentKind::Pdf},           {"B.PDF", DocumentKind::Pdf},
        {"r.doc", DocumentKind::Office},        {"r.DOCX", DocumentKind::Office},
        {"s.xls", DocumentKind::Office},        {"s.xlsx", DocumentKind::Office},
        {"p.ppt", DocumentKind::Office},        {"p.pptx", DocumentKind::Office},
        {"o.odt", DocumentKind::Office},        {"n.txt", DocumentKind::Other},
        {"pdf", DocumentKind::Other},           {"x.pdf.png", DocumentKind::Other},
        {"report.docx.pdf", DocumentKind::Pdf}, {"", DocumentKind::Other},
    };
    for (const auto& [name, kind] : rows)
        EXPECT_EQ(documentKind(name), kind) << name;
}

TEST(DocumentPages, APdfIsDrawnPageByPageAtTheWidthAsked) {
    const std::string folder = zavrel::test::makeTempDir("pdf");
    const std::string pdf =
        write(folder, "three.pdf", zavrel::test::colourPdf({{1, 0, 0}, {0, 0.5, 1}, {0, 1, 0}}));
    const DocumentPages pages = renderDocumentPages(pdf, folder + "/cache", 640);
    ASSERT_TRUE(pages.ok()) << pages.error;
    EXPECT_EQ(pages.pageCount, 3);
    ASSERT_EQ(pages.pictures.size(), 3u);
    EXPECT_EQ(pages.width, 640);
    EXPECT_NEAR(pages.height, 640 * 792 / 612, 2); // the page's proportions kept
    EXPECT_EQ(middle(pages.pictures[0]), qRgb(255, 0, 0));
    EXPECT_EQ(qBlue(middle(pages.pictures[1])), 255);
    EXPECT_EQ(middle(pages.pictures[2]), qRgb(0, 255, 0));

    // At most the pages asked for; the count still tells them all.
    const DocumentPages first = renderDocumentPages(pdf, folder + "/cache", 100, 1);
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(first.pageCount, 3);
    EXPECT_EQ(first.pictures.size(), 1u);
    EXPECT_EQ(first.width, 100);
}

TEST(DocumentPages, AnOfficeFileIsConvertedByLibreOfficeThenDrawn) {
    const std::string folder = zavrel::test::makeTempDir("office");
    // A Word document that LibreOffice writes itself, from a page with a black band.
    const std::string html = write(folder, "agenda.html",
                                   "<html><body><h1>Agenda</h1><p style='background:#000;color:#000'>"
                                   "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX</p></body></html>");
    ASSERT_EQ(std::system(("soffice -env:UserInstallation=file://" + folder +
                           "/profile --headless --convert-to 'docx:MS Word 2007 XML' --outdir '" + folder +
                           "' '" + html + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const DocumentPages pages = renderDocumentPages(folder + "/agenda.docx", folder + "/cache", 640);
    ASSERT_TRUE(pages.ok()) << pages.error;
    EXPECT_GE(pages.pageCount, 1);
    ASSERT_FALSE(pages.pictures.empty());
    EXPECT_EQ(pages.width, 640);
    EXPECT_GT(pages.height, 640); // a portrait page
    // The text and its band are drawn: dark pixels in the upper part of a white page.
    const QImage picture(QString::fromStdString(pages.pictures[0]));
    int dark = 0;
    for (int y = 0; y < picture.height() / 3; ++y)
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 64 ? 1 : 0;
    EXPECT_GT(dark, 1000);
    EXPECT_EQ(qGray(picture.pixel(5, picture.height() - 5)), 255) << "white margins";
}

TEST(DocumentPages, WhatIsNoDocumentIsRefusedWithAReason) {
    const std::string folder = zavrel::test::makeTempDir("bad");
    const std::string garbage = write(folder, "broken.pdf", "%PDF-1.4\nthis is not a PDF\x01\x02");
    const std::string text = write(folder, "notes.txt", "plain text");
    const std::string pdf = write(folder, "ok.pdf", zavrel::test::colourPdf({{1, 1, 1}}));
    struct Row {
        std::string path;
        int width;
    } rows[] = {
        {folder + "/missing.pdf", 320}, {garbage, 320}, {text, 320}, {folder, 320}, {pdf, 0}, {pdf, 100000},
    };
    for (const auto& row : rows) {
        const DocumentPages pages = renderDocumentPages(row.path, folder + "/cache", row.width);
        EXPECT_FALSE(pages.ok()) << row.path << " " << row.width;
        EXPECT_TRUE(pages.pictures.empty());
    }
}

TEST(DocumentPages, WithoutLibreOfficeAnOfficeFileSaysSo) {
    const std::string folder = zavrel::test::makeTempDir("nolo");
    const std::string doc = write(folder, "a.doc", "<p>x</p>");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", folder.c_str(), 1);
    const DocumentPages pages = renderDocumentPages(doc, folder + "/cache", 320);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(pages.error, "LibreOffice (soffice) could not be started");
}
