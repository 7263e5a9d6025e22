// Composed screens compared with reviewed references, and saved as PNG files for a person to look at:
// set ZAVREL_UI_SNAPSHOTS to a folder.
// The same screens drawn under another machine's fonts, locale, DPI and style must not change a pixel.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/ui/AddressBookViews.h"
#include "platform/ui/Kit.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/test_home.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Pickers show a fixed moment, so that two runs draw the same (14 March 2025, 09:26 UTC).
constexpr double kGalleryDate = 1741944360;

// Each test builds one or more screens and hands them to save, which both compares and writes
// them. The test names matter beyond this class: GalleryElsewhere starts the same binary again
// with the filter GalleryTest.*, so a test added here also runs in its child processes and changes
// the number of pictures it expects.
class GalleryTest : public UiTest {
protected:
    // Compares the screen with its reviewed reference (tests/platform/ui/references/gallery_<name>.png),
    // and saves it at 1x and 2x to the chosen folder, or to the test's home, and checks the files.
    void save(const View& v, const std::string& name) {
        // An empty string from the comparison means a match; otherwise the text goes into the
        // failure message. The check is an EXPECT, so a screen that differs from its reference is
        // still written below, where a person can look at it.
        EXPECT_EQ(ut::compareWithReference(v, "tests/platform/ui/references/gallery_" + name + ".png"), "")
            << name;
        // The variable does two jobs: it names the folder and, by being set at all, decides
        // whether the files are kept after the checks.
        const char* dir = std::getenv("ZAVREL_UI_SNAPSHOTS");
        const std::string folder = dir ? dir : QDir::tempPath().toStdString();
        for (int k : {1, 2}) {
            const std::string path = folder + "/" + name + "@" + std::to_string(k) + "x.png";
            // A failed ASSERT returns from save only, not from the test that called it: the
            // remaining scale is skipped, but the test goes on to its next screen.
            ASSERT_TRUE(snapshot(v, path, k));
            QImage img(QString::fromStdString(path));
            // The width is read back from the file in pixels, so a view 320 points wide must give
            // 320 at 1x and 640 at 2x. A file that can't be loaded gives a null image of width 0
            // and fails here too.
            EXPECT_EQ(img.width(), int(v.frame().width() * k));
            // Without a chosen folder the picture was needed only for the width check. With one it
            // must stay, because the comparison between machines reads the files after the child
            // process has ended.
            if (!dir) QFile::remove(QString::fromStdString(path));
        }
    }
};

// Puts the simple controls on one screen at fixed frames and with fixed values, so that a change
// in how one of them is drawn shows up against the reference. Changing a value or a frame here
// calls for a new reference picture.
TEST_F(GalleryTest, BasicViews) {
    root->setBackgroundColor(Color::groupTableBackground());
    auto title = add<Label>(Rect(20, 20, 280, 30));
    title->setText("Basic views");
    title->setFont(Font::boldSystemFont(22));
    title->setTextAlignment(TextAlignment::Center);

    auto card = add<View>(Rect(20, 60, 280, 120));
    card->setBackgroundColor(Color::white());
    card->setCornerRadius(10);
    card->setBorderWidth(1);
    card->setBorderColor(Color::lightGray());
    card->setShadow(Color::black(), 0.4, Size{0, 3}, 5);
    // The label's frame is in the card's own coordinates: 12 points of margin, 256 of text and 12
    // of margin again fill the card's width of 280.
    auto text = std::make_shared<Label>(Rect(12, 10, 256, 60));
    text->setText("A card with rounded corners, a border, a shadow and two lines of wrapped text.");
    text->setNumberOfLines(2);
    text->setFont(Font::systemFont(14));
    card->addSubview(text);

    auto call = add<Button>(Rect(20, 200, 130, 44), ButtonType::Custom);
    // The 10 by 10 image keeps 4 points at each edge and stretches only the 2 by 2 middle, so it
    // can fill a button of 130 by 44 from a tiny source.
    call->setBackgroundImage(Image::filled({10, 10}, Color::rgb(76, 217, 100)).resizable({4, 4, 4, 4}));
    call->setTitle("Call");
    call->setCornerRadius(8);
    // The background is an image with square corners; it has to be clipped for the corner radius
    // of 8 to show.
    call->setClipsToBounds(true);
    auto end = add<Button>(Rect(170, 200, 130, 44), ButtonType::System);
    end->setTitle("Cancel");

    auto grad = add<View>(Rect(20, 260, 280, 40));
    // Both points have y = 0.5 and x runs from 0 to 1 in units of the view's size, so the colours
    // change from left to right and not from top to bottom.
    grad->setGradient({Color::rgb(0, 122, 255), Color::rgb(90, 200, 250)}, {0, 0.5}, {1, 0.5});
    auto sw = add<Switch>(Rect(20, 320, 0, 0));
    sw->setOn(true);
    auto slider = add<Slider>(Rect(90, 320, 210, 31));
    slider->setValue(0.3);
    auto seg =
        add<SegmentedControl>(Rect(20, 370, 280, 29), std::vector<std::string>{"All", "Missed", "Outgoing"});
    seg->setFrame(Rect(20, 370, 280, 29));
    seg->setSelectedSegmentIndex(1);
    // Sits near the top right corner of the Cancel button, whose right edge is at 170 + 130 = 300.
    // It is added after the button, so it is drawn over it.
    auto badge = add<BadgeView>(Rect(290, 200, 0, 0));
    badge->setValue("12");
    auto progress = add<ProgressView>(Rect(20, 420, 280, 3));
    progress->setProgress(0.6);
    auto pc = add<PageControl>(Rect(20, 440, 280, 37));
    pc->setNumberOfPages(4);
    pc->setPageIndicatorTintColor(Color::lightGray());
    pc->setCurrentPageIndicatorTintColor(Color::darkGray());
    auto spin = add<ActivityIndicator>(Rect(150, 490, 20, 20), ActivityIndicatorStyle::Gray);
    spin->startAnimating();
    save(*root, "basic_views");
}

// Tab icons drawn with the context, in the grey of a resting tab and the tint of the chosen one.
Image tabIcon(bool person, const Color& color) {
    // A canvas of 30 by 30 points at scale 2, so that the icon has enough pixels for the 2x
    // pictures. All coordinates below are in points.
    ImageContext ic(Size{30, 30}, 2);
    GraphicsContext& gc = ic.context();
    gc.setFillColor(color);
    gc.setStrokeColor(color);
    gc.setLineWidth(2);
    if (person) {
        gc.fillEllipse(Rect(10, 3, 10, 10));
        Path body;
        body.moveTo({5, 27});
        // The shoulders are one cubic curve whose control points lie at y = 14, but the curve
        // itself rises only to (27 + 3 * 14 + 3 * 14 + 27) / 8 = 17.25. The head ends at 3 + 10 =
        // 13, which leaves a gap of about 4 points between the two.
        body.curveTo({5, 14}, {25, 14}, {25, 27});
        body.closeSubpath();
        gc.fillPath(body);
    } else {
        gc.strokeEllipse(Rect(3, 3, 24, 24));
        // Set after the ring, which has no ends, so that only the two hands get round caps. Both
        // hands start at the centre of the ring, (15, 15).
        gc.setLineCap(LineCap::Round);
        gc.drawLine({15, 15}, {15, 8});
        gc.drawLine({15, 15}, {20, 18});
    }
    return ic.image();
}

// Sets both images from the same shape, so choosing a tab changes its colour and nothing else.
void giveTab(ViewController& vc, const std::string& title, bool person) {
    vc.tabBarItem().setTitle(title);
    vc.tabBarItem().setImage(tabIcon(person, Color::rgb(146, 146, 146)));
    vc.tabBarItem().setSelectedImage(tabIcon(person, Color::tint()));
}

// Builds its own window instead of using the fixture's root, because bars, alerts and sheets are
// laid out around a window. The alert and the sheet are shown over the same window one after the
// other, each dismissed once its picture is saved.
TEST_F(GalleryTest, NavigationTabsAndAlert) {
    auto window = std::make_shared<Window>();
    auto list = std::make_shared<ViewController>();
    list->setTitle("Contacts");
    auto detail = std::make_shared<ViewController>();
    detail->setTitle("Ann Smith");
    detail->navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonSystemItem::Edit, nullptr));
    auto nav = std::make_shared<NavigationController>(list);
    auto tabs = std::make_shared<TabBarController>();
    auto recents = std::make_shared<ViewController>();
    recents->setTitle("Recents");
    // The tab item is set on the navigation controller and not on the list inside it, since the
    // navigation controller is what the tab bar controller is given.
    giveTab(*nav, "Contacts", true);
    giveTab(*recents, "Recents", false);
    tabs->setViewControllers({nav, recents});
    nav->tabBarItem().setBadgeValue("3");
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // Pushed without animation, so that the picture shows the detail screen at rest and not
    // somewhere along a transition.
    nav->pushViewController(detail, false);
    auto field = std::make_shared<TextField>(Rect(20, 20, 280, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("Phone number");
    field->setClearButtonMode(TextFieldViewMode::Always);
    field->setText("+44 20 7946 0000");
    detail->view()->addSubview(field);
    auto search = std::make_shared<SearchBar>(Rect(0, 70, 320, 44));
    search->setShowsCancelButton(true);
    detail->view()->addSubview(search);
    save(*window, "navigation_tabs");

    auto alert = AlertView::create("Join meeting", "Enter the room number", nullptr, "Cancel", {"Join"});
    alert->setAlertViewStyle(AlertViewStyle::PlainTextInput);
    alert->show();
    // Only the alert's box is saved here, while the sheet below is saved with its whole dimming
    // view. The references therefore differ in size.
    save(*alert->boxView(), "alert");
    alert->dismissWithClickedButtonIndex(0, false);
    auto sheet = ActionSheet::create("Photo", nullptr, "Cancel", "Delete", {"Take photo"});
    sheet->showInView(window.get());
    save(*sheet->dimmingView(), "action_sheet");
    sheet->dismissWithClickedButtonIndex(2, false);
    // The first responder is looked up through a static call and not through this window, so focus
    // left in a text field is given up before the local views go away and the next test starts.
    if (View* fr = View::firstResponder()) fr->resignFirstResponder();
}

// A fixed data source of two sections with six rows each. All its answers come from the section
// and row numbers alone, so reloading or scrolling the table can't change what is drawn.
class Rows : public TableViewDataSource {
public:
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int) override { return 6; }
    std::string titleForHeaderInSection(TableView&, int s) override { return s ? "Friends" : "Favourites"; }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"F", "R"}; }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        // The table may hand back a cell of another style. As the detail label belongs to the
        // subtitle layout, such a cell is replaced by a new one under the same identifier, and
        // everything visible is then set afresh, which also makes reused cells correct.
        auto c = t.dequeueReusableCell("row", ip);
        if (c->style() != TableViewCellStyle::Subtitle)
            c = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
        // Ten numbers are set aside for each section, so labels don't repeat: row 3 reads Contact
        // 3 in the first section and Contact 13 in the second. This holds while a section has at
        // most ten rows.
        c->textLabel()->setText("Contact " + std::to_string(ip.section * 10 + ip.row));
        c->detailTextLabel()->setText("online");
        c->imageView()->setImage(Image::filled({30, 30}, Color::rgb(90, 200, 250)));
        // Even rows, row 0 included, get the detail button and odd rows the plain indicator, so
        // that both accessories are in the picture.
        c->setAccessoryType(ip.row % 2 ? TableViewCellAccessoryType::DisclosureIndicator
                                       : TableViewCellAccessoryType::DetailDisclosureButton);
        return c;
    }
};

TEST_F(GalleryTest, TableAndPicker) {
    Rows rows;
    auto table = add<TableView>(Rect(0, 0, 320, 340), TableViewStyle::Plain);
    table->setDataSource(&rows);
    // The rows have to be loaded before the next lines, which select one row and look up the cell
    // of another.
    table->reloadData();
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    // A drag of 180 points to the left, from x = 280 to 100, across a row the data source calls
    // editable. The cell is dereferenced at once, so the row must be one that is on screen; row 3
    // is near the top of the table.
    ut::drag(*table->cellForRowAtIndexPath(IndexPath{0, 3}), Point{280, 22}, Point{100, 24});
    auto picker = add<DatePicker>(Rect(0, 350, 320, 216));
    picker->setDatePickerMode(DatePickerMode::Date);
    picker->setDate(kGalleryDate);
    save(*root, "table_picker");
}

// A ribbon that draws with the context: a dashed path, a curve with round caps and a shadowed star.
class Drawing : public View {
protected:
    void drawRect(GraphicsContext& gc, const Rect&) override {
        gc.setShadow({0, 2}, 3, Color(0, 0, 0, 0.4));
        Path star;
        for (int i = 0; i < 10; ++i) {
            // The radius alternates between 28 for the tips and 12 for the notches, 36 degrees
            // apart. The angle starts at -90 degrees and y grows downwards, so i = 0 gives the top
            // tip at (40, 12) and i = 1 the notch at about (47, 30).
            const double r = i % 2 ? 12 : 28, a = -M_PI / 2 + i * M_PI / 5;
            star.lineTo({40 + r * std::cos(a), 40 + r * std::sin(a)});
        }
        star.closeSubpath();
        gc.setFillColor(Color::rgb(255, 204, 0));
        gc.fillPath(star);
        // The shadow is part of the context's state and would otherwise fall under the wave, the
        // dashed frame and the gradient as well.
        gc.clearShadow();
        Path wave;
        wave.moveTo({90, 60});
        wave.curveTo({120, 0}, {150, 100}, {180, 30});
        gc.setStrokeColor(Color::rgb(255, 59, 48));
        gc.setLineWidth(6);
        gc.setLineCap(LineCap::Round);
        gc.strokePath(wave);
        gc.setLineWidth(2);
        // Back to flat ends before dashing: at a width of 2, round caps would add 1 point to both
        // ends of each dash and turn 6 on, 4 off into what looks like 8 on, 2 off.
        gc.setLineCap(LineCap::Butt);
        gc.setLineDash(0, {6, 4});
        gc.setStrokeColor(Color::rgb(0, 122, 255));
        gc.strokeRoundedRect(Rect(200, 12, 70, 56), 12);
        // An empty pattern means solid lines again, so the dashes don't carry over to anything
        // stroked later.
        gc.setLineDash(0, {});
        // Centred in the dashed frame: 200 + 70 / 2 = 235 and 12 + 56 / 2 = 40. The radius of 22
        // stays inside half the frame's height, 28. The last point lies 7 points to the left of
        // and above the centre, which puts the white off centre.
        gc.drawRadialGradient({Color::white(), Color::rgb(88, 86, 214)}, {}, {235, 40}, 22, {228, 33});
    }
};

TEST_F(GalleryTest, LayersAndDrawing) {
    root->setBackgroundColor(Color::groupTableBackground());
    auto title = add<Label>(Rect(20, 20, 280, 30));
    title->setText("Layers");
    title->setFont(Font::boldSystemFont(22));
    title->setTextAlignment(TextAlignment::Center);

    // A turned box carries its label with it.
    auto box = add<View>(Rect(30, 80, 120, 44));
    box->setBackgroundColor(Color::rgb(0, 122, 255));
    box->setCornerRadius(8);
    auto label = std::make_shared<Label>(Rect(0, 0, 120, 44));
    label->setText("Turned");
    label->setTextColor(Color::white());
    label->setTextAlignment(TextAlignment::Center);
    box->addSubview(label);
    // A twelfth of pi is 15 degrees. The transform is set on the box alone; the label has none of
    // its own and has to turn with its superview.
    box->setTransform(AffineTransform::makeRotation(-M_PI / 12));

    // A clipped circle: a photo-like square of stripes inside, rounded smoothly.
    auto avatar = add<View>(Rect(190, 66, 90, 90));
    // Half the side of 90, which makes the rounded square a full circle.
    avatar->setCornerRadius(45);
    avatar->setClipsToBounds(true);
    for (int i = 0; i < 6; ++i) {
        auto stripe = std::make_shared<View>(Rect(0, i * 15, 90, 15));
        // Six stripes of 15 points fill the 90 exactly. The factors keep each channel within 0 to
        // 255: the last stripe, i = 5, is (200, 75, 105).
        stripe->setBackgroundColor(Color::rgb(40 * i, 200 - 25 * i, 255 - 30 * i));
        avatar->addSubview(stripe);
    }

    // A translucent card over a coloured band: one layer, faded as a whole.
    auto band = add<View>(Rect(0, 180, 320, 40));
    band->setBackgroundColor(Color::rgb(76, 217, 100));
    // Reaches 10 points above and below the band, so the picture shows the card faded over two
    // different backgrounds.
    auto card = add<View>(Rect(40, 170, 240, 60));
    card->setBackgroundColor(Color::white());
    card->setCornerRadius(10);
    card->setShadow(Color::black(), 0.35, Size{0, 3}, 6);
    auto cardText = std::make_shared<Label>(Rect(14, 10, 212, 40));
    cardText->setText("Half transparent, shadowed");
    cardText->setTextAlignment(TextAlignment::Center);
    card->addSubview(cardText);
    // Applied to the card as one layer. If the background, text and shadow were each faded
    // separately, they would show through one another.
    card->setAlpha(0.75);

    // Cards of a carousel turned in perspective about their centres.
    for (int i = 0; i < 3; ++i) {
        auto c = add<View>(Rect(25 + i * 95, 260, 80, 110));
        c->setBackgroundColor(Color::rgb(255, 149 - 40 * i, 0));
        c->setCornerRadius(6);
        c->setClipsToBounds(true);
        auto t = std::make_shared<Label>(Rect(0, 40, 80, 30));
        t->setText(std::to_string(i + 1));
        t->setFont(Font::boldSystemFont(26));
        t->setTextColor(Color::white());
        t->setTextAlignment(TextAlignment::Center);
        c->addSubview(t);
        // The angles are -36, 0 and 36 degrees about the vertical axis, so the outer cards mirror
        // each other and the middle one stays flat. Perspective comes first in the chain; without
        // it a turned card would only look narrower.
        c->setTransform3D(Transform3D::makePerspective(400).rotate((i - 1) * M_PI / 5, 0, 1, 0));
    }

    auto drawing = add<Drawing>(Rect(20, 400, 280, 90));
    drawing->setBackgroundColor(Color::white());
    drawing->setCornerRadius(12);

    auto mask = add<View>(Rect(120, 500, 80, 56));
    mask->setBackgroundColor(Color::rgb(175, 82, 222));
    Path heart;
    heart.moveTo({40, 54});
    // The two halves mirror each other about x = 40, as the control points show: -10 and 90, 10
    // and 70. Some of them lie outside the 80 by 56 view, but the curve doesn't: half-way along,
    // the left side is at x = 10.
    heart.curveTo({-10, 24}, {10, -8}, {40, 14});
    heart.curveTo({70, -8}, {90, 24}, {40, 54});
    mask->setMaskPath(heart);

    save(*root, "layers");
}

TEST_F(GalleryTest, PeoplePickerSearchAndSheetContent) {
    // The contacts are written by the test itself, so the picture doesn't depend on an address
    // book of the person running it. Each temporary stream closes its file at the end of its
    // statement, before the address book is opened on the folder.
    const std::string folder = zavrel::test::makeTempDir("gallery-contacts");
    for (const char* name : {"Ann Berg", "Bob Stone", "Dana Holt", "Erik Lund", "Hanna Ek"})
        std::ofstream(folder + "/" + name + ".vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" << name
                                                    << "\r\nTEL;TYPE=CELL:+46 70 555 01\r\nEND:VCARD\r\n";
    auto window = std::make_shared<Window>();
    auto picker = std::make_shared<PeoplePickerNavigationController>(ABAddressBook::create(folder));
    window->setRootViewController(picker);
    window->makeKeyAndVisible();
    save(*window, "people_picker");
    ut::tap(*picker->searchBar()->textField());
    // The letters occur in Ann, Dana and Hanna, at the start of one name and inside the others,
    // but not in Bob Stone or Erik Lund.
    ut::typeText(*picker->searchBar()->textField(), "an");
    save(*window, "people_search");
    // The search is closed first, because the next tap goes to the full list of people and not to
    // the list of results.
    picker->searchDisplayController()->setActive(false);
    ut::tap(*picker->peopleTableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    save(*window, "person_card");

    auto sheet = ActionSheet::create("Remind me", nullptr, "Cancel", {}, {});
    // The height is that of its two parts: 44 for the toolbar and 216 for the picker make 260, and
    // both are as wide as the content, 304.
    auto content = std::make_shared<View>(Rect(0, 0, 304, 260));
    auto toolbar = std::make_shared<Toolbar>(Rect(0, 0, 304, 44));
    toolbar->setItems({std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace, nullptr),
                       std::make_shared<BarButtonItem>(BarButtonSystemItem::Done, nullptr)});
    auto date = std::make_shared<DatePicker>(Rect(0, 44, 304, 216));
    date->setDatePickerMode(DatePickerMode::Time);
    date->setDate(kGalleryDate);
    content->addSubview(toolbar);
    content->addSubview(date);
    sheet->setContentView(content);
    sheet->showInView(window.get());
    save(*sheet->dimmingView(), "sheet_with_picker");
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    if (View* fr = View::firstResponder()) fr->resignFirstResponder();
    // Comes last, when the screens built on the folder have been saved.
    zavrel::test::removeTree(folder);
}

// Another machine: a fontconfig that knows only DejaVu (made the default) and asks for hinted,
// subpixel, aliased text; another locale, font DPI and widget style.
class GalleryElsewhere : public ::testing::Test {
protected:
    // With withFonts false the file names no font folder at all, while the aliases and the drawing
    // settings stay. The cache goes into the test's own folder, so the run neither reads nor fills
    // the user's font cache.
    static std::string writeFontconfig(const std::string& folder, bool withFonts) {
        const std::string path = folder + "/fonts.conf";
        std::ofstream(path)
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            << (withFonts ? "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n" : "") << "  <cachedir>"
            << folder << "/cache</cachedir>\n"
            << "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family>"
               "</prefer></alias>\n"
            << "  <alias><family>Liberation Sans</family><prefer><family>DejaVu Sans</family>"
               "</prefer></alias>\n"
            << "  <match target=\"font\">\n"
               "    <edit name=\"antialias\" mode=\"assign\"><bool>false</bool></edit>\n"
               "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
               "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>\n"
               "    <edit name=\"autohint\" mode=\"assign\"><bool>true</bool></edit>\n"
               "    <edit name=\"rgba\" mode=\"assign\"><const>rgb</const></edit>\n"
               "    <edit name=\"lcdfilter\" mode=\"assign\"><const>lcddefault</const></edit>\n"
               "    <edit name=\"embolden\" mode=\"assign\"><bool>true</bool></edit>\n"
               "  </match>\n</fontconfig>\n";
        return path;
    }
    // Runs this binary's gallery into `folder` with the environment changed; true when it passed.
    static bool runGallery(const std::string& folder, const std::map<QString, QString>& changes,
                           QString* out) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the folder set, save in the child keeps its files, and this process can read them
        // after the child has ended.
        env.insert("ZAVREL_UI_SNAPSHOTS", QString::fromStdString(folder));
        for (const auto& [name, value] : changes)
            env.insert(name, value);
        child.setProcessEnvironment(env);
        // Errors and normal output arrive in one stream, so the text given back on failure holds
        // both in the order they were written.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter leaves out GalleryElsewhere; with it included, each child would start
        // children of its own without end.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=GalleryTest.*"});
        const bool finished = child.waitForFinished(120000);
        *out = QString::fromLocal8Bit(child.readAll());
        // All three are needed: a child that never started or took over two minutes hasn't
        // finished, a crash is no normal exit, and a failed comparison gives an exit code other
        // than 0.
        return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    }
    // The names of the PNG files in a folder, sorted.
    static QStringList pictures(const std::string& folder) {
        // Only PNG files count, since the same folder can also hold fonts.conf and the font cache.
        QStringList names = QDir(QString::fromStdString(folder)).entryList({"*.png"}, QDir::Files);
        names.sort();
        return names;
    }
};

// Draws the gallery once in the present environment and then twice in a changed one, and compares
// the files pixel by pixel. The drawing happens in child processes because fonts, locale and style
// are read when a Qt application starts and can't be swapped fully afterwards.
TEST_F(GalleryElsewhere, SnapshotsAreTheSamePixelForPixel) {
    const std::string here = zavrel::test::makeTempDir("gallery-here");
    QString log;
    ASSERT_TRUE(runGallery(here, {}, &log)) << log.toStdString();
    const QStringList names = pictures(here);
    // Ten screens at 1x and 2x, and the 2x pictures compared with the references.
    ASSERT_EQ(names.size(), 30) << names.join(" ").toStdString();

    for (bool withFonts : {true, false}) {
        SCOPED_TRACE(withFonts ? "DejaVu as the host's only font" : "no host fonts at all");
        const std::string there = zavrel::test::makeTempDir("gallery-there");
        const std::string config = writeFontconfig(there, withFonts);
        ASSERT_TRUE(runGallery(there,
                               {{"FONTCONFIG_FILE", QString::fromStdString(config)},
                                {"LANG", "cs_CZ.UTF-8"},
                                {"LC_ALL", "cs_CZ.UTF-8"},
                                {"QT_FONT_DPI", "144"},
                                {"QT_STYLE_OVERRIDE", "Windows"}},
                               &log))
            << log.toStdString();
        ASSERT_EQ(pictures(there), names);
        for (const QString& name : names) {
            const QImage a(QString::fromStdString(here) + "/" + name);
            const QImage b(QString::fromStdString(there) + "/" + name);
            // An ASSERT, because the loops below take their bounds from the first picture and read
            // the second with the same coordinates.
            ASSERT_EQ(a.size(), b.size()) << name.toStdString();
            // Both are brought to one format, so that only the colours are compared and not the
            // way each file happens to store them.
            const QImage ca = a.convertToFormat(QImage::Format_ARGB32);
            const QImage cb = b.convertToFormat(QImage::Format_ARGB32);
            int differing = 0;
            for (int y = 0; y < ca.height(); ++y)
                for (int x = 0; x < ca.width(); ++x)
                    differing += ca.pixel(x, y) != cb.pixel(x, y);
            EXPECT_EQ(differing, 0) << name.toStdString() << " differs in " << differing << " pixels ("
                                    << there << ")";
        }
    }
}

} // namespace
