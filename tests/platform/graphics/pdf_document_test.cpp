// PDF pages read back through poppler: sizes, pictures with the page's aspect, and files that are no
// PDF. The files are written here with Qt's PDF writer, so each page's colour and shape are known.
#include <gtest/gtest.h>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics/PdfDocument.h"
#include "tests/support/loaded_library.h"
#include "tests/support/test_home.h"

namespace graphics {
namespace {

struct PageSpec {
    double widthPoints;
    double heightPoints;
    QColor fill;
};

// A PDF whose pages are each filled with one colour.
std::string writePdf(const std::vector<PageSpec>& pages) {
    static int counter = 0;
    const std::string path = zavrel::test::makeTempDir("pdf") + "/doc" + std::to_string(++counter) + ".pdf";
    QPdfWriter writer(QString::fromStdString(path));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (size_t i = 0; i < pages.size(); ++i) {
        const QPageSize size(QSizeF(pages[i].widthPoints, pages[i].heightPoints), QPageSize::Point);
        writer.setPageSize(size);
        if (i == 0)
            painter.begin(&writer);
        else
            writer.newPage();
        painter.fillRect(QRectF(0, 0, pages[i].widthPoints, pages[i].heightPoints), pages[i].fill);
    }
    painter.end();
    return path;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool near(const ui::Color& a, const QColor& b) {
    return std::abs(a.r * 255 - b.red()) < 8 && std::abs(a.g * 255 - b.green()) < 8 &&
           std::abs(a.b * 255 - b.blue()) < 8;
}

// The reader is a module that the first document loads: a program that opens none never loads poppler.
// First in the file, so that no document was opened before it.
TEST(PdfModule, PopplerLoadsWithTheFirstDocument) {
    const auto path = writePdf({{200, 100, Qt::green}});
    EXPECT_FALSE(zavrel::test::isLibraryLoaded("libpoppler"));
    std::string error;
    EXPECT_FALSE(PdfDocument::open(path + ".missing", &error)); // refused before the module is needed
    EXPECT_EQ(error, "no such file");
    EXPECT_FALSE(zavrel::test::isLibraryLoaded("libpoppler"));
    const auto pdf = PdfDocument::open(path, &error);
    ASSERT_TRUE(pdf) << error;
    EXPECT_EQ(pdf->pageCount(), 1);
    EXPECT_TRUE(zavrel::test::isLibraryLoaded("libpoppler-qt5"));
    EXPECT_TRUE(zavrel::test::isLibraryLoaded("zavrel_pdf"));
}

TEST(PdfDocument, PagesKeepTheirSizeColourAndAspectWhenDrawn) {
    const auto path = writePdf({{595, 842, Qt::red}, {842, 595, Qt::blue}});
    std::string error;
    const auto pdf = PdfDocument::open(path, &error);
    ASSERT_TRUE(pdf) << error;
    ASSERT_EQ(pdf->pageCount(), 2);
    EXPECT_NEAR(pdf->pageSize(0).width, 595, 1);
    EXPECT_NEAR(pdf->pageSize(0).height, 842, 1);
    EXPECT_NEAR(pdf->pageSize(1).width, 842, 1);

    struct Case {
        int page;
        ui::Size fit;
        double scale;
        double pixelsWide, pixelsHigh; // the page's shape inside the fit, at the scale
        QColor colour;
    };
    const Case cases[] = {
        {0, {650, 420}, 2, 595.0 * 840 / 842, 840, Qt::red},  // tall page in a wide box
        {1, {650, 420}, 2, 842.0 * 840 / 595, 840, Qt::blue}, // wide page, still height-bound
        {1, {100, 1000}, 1, 100, 595.0 * 100 / 842, Qt::blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const ui::Image picture = pdf->render(c.page, c.fit, c.scale);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.scale(), c.scale);
        EXPECT_NEAR(picture.size().width * c.scale, c.pixelsWide, 2);
        EXPECT_NEAR(picture.size().height * c.scale, c.pixelsHigh, 2);
        const int cx = static_cast<int>(picture.size().width * c.scale / 2);
        const int cy = static_cast<int>(picture.size().height * c.scale / 2);
        EXPECT_TRUE(near(picture.pixel(cx, cy), c.colour));
    }
}

TEST(PdfDocument, RequestsOutsideThePagesOrTooLargeAreHandled) {
    const auto pdf = PdfDocument::open(writePdf({{200, 100, Qt::green}}));
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->render(-1, {100, 100}).isNull());
    EXPECT_TRUE(pdf->render(1, {100, 100}).isNull());
    EXPECT_TRUE(pdf->render(0, {0, 100}).isNull());
    EXPECT_EQ(pdf->pageSize(7).width, 0);
    const ui::Image huge = pdf->render(0, {1e9, 1e9}, 2);
    ASSERT_FALSE(huge.isNull());
    EXPECT_LE(huge.size().width * huge.scale(), PdfDocument::kMaxPixels);
}

TEST(PdfDocument, FilesThatAreNoPdfAreRefusedWithAReason) {
    const std::string dir = zavrel::test::makeTempDir("notpdf");
    const std::string text = dir + "/notes.pdf";
    std::ofstream(text) << "%PDF-1.4\nthis is not really a PDF\n";
    const auto good = bytesOf(writePdf({{100, 100, Qt::black}}));
    const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));

    std::string error;
    EXPECT_FALSE(PdfDocument::open(dir + "/missing.pdf", &error));
    EXPECT_EQ(error, "no such file");
    error.clear();
    EXPECT_FALSE(PdfDocument::open(text, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(PdfDocument::fromData({}, &error));
    EXPECT_FALSE(error.empty());
    // A file cut short: poppler may rebuild what it can, but never hands back a broken document.
    if (const auto partial = PdfDocument::fromData(cut)) {
        EXPECT_GE(partial->pageCount(), 1);
    }
    ASSERT_TRUE(PdfDocument::fromData(good));
}

TEST(PdfDocument, PagesRenderFromSeveralThreadsAtOnce) {
    const auto pdf = PdfDocument::open(writePdf({{300, 300, Qt::red}, {300, 300, Qt::blue}}));
    ASSERT_TRUE(pdf);
    std::vector<ui::Image> pictures(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < pictures.size(); ++i)
        threads.emplace_back([&, i] { pictures[i] = pdf->render(static_cast<int>(i % 2), {150, 150}); });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_FALSE(pictures[i].isNull());
        EXPECT_TRUE(near(pictures[i].pixel(75, 75), i % 2 ? QColor(Qt::blue) : QColor(Qt::red)));
    }
}

} // namespace
} // namespace graphics
