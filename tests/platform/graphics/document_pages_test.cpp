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
#include "tests/support/test_home.h"

using namespace zavrel::graphics;

namespace {

// A PDF of US Letter pages (612 x 792 points), each filled with one colour (r, g, b from 0 to 1).
std::string colourPdf(const std::vector<std::array<double, 3>>& colours) {
    std::vector<std::string> objects;
    const size_t n = colours.size();
    std::string kids;
    for (size_t i = 0; i < n; ++i)
        kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (size_t i = 0; i < n; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R >>");
        std::ostringstream stream;
        stream << colours[i][0] << " " << colours[i][1] << " " << colours[i][2] << " rg 0 0 612 792 re f";
        const std::string content = stream.str();
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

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
    const std::string pdf = write(folder, "three.pdf", colourPdf({{1, 0, 0}, {0, 0.5, 1}, {0, 1, 0}}));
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
    const std::string pdf = write(folder, "ok.pdf", colourPdf({{1, 1, 1}}));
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
