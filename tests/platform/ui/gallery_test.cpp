// Composed screens saved as PNG files for a person to look at: set ZAVREL_UI_SNAPSHOTS to a folder.
#include <QDir>
#include <QImage>
#include <cstdlib>

#include "platform/ui/Kit.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

class GalleryTest : public UiTest {
protected:
    // Saves to the chosen folder, or to the test's home, and checks the file.
    void save(const View& v, const std::string& name) {
        const char* dir = std::getenv("ZAVREL_UI_SNAPSHOTS");
        const std::string folder = dir ? dir : QDir::tempPath().toStdString();
        const std::string path = folder + "/" + name + ".png";
        ASSERT_TRUE(snapshot(v, path, 2));
        QImage img(QString::fromStdString(path));
        EXPECT_EQ(img.width(), int(v.frame().width() * 2));
        if (!dir) QFile::remove(QString::fromStdString(path));
    }
};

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
    auto text = std::make_shared<Label>(Rect(12, 10, 256, 60));
    text->setText("A card with rounded corners, a border, a shadow and two lines of wrapped text.");
    text->setNumberOfLines(2);
    text->setFont(Font::systemFont(14));
    card->addSubview(text);

    auto call = add<Button>(Rect(20, 200, 130, 44), ButtonType::Custom);
    call->setBackgroundImage(Image::filled({10, 10}, Color::rgb(76, 217, 100)).resizable({4, 4, 4, 4}));
    call->setTitle("Call");
    call->setCornerRadius(8);
    call->setClipsToBounds(true);
    auto end = add<Button>(Rect(170, 200, 130, 44), ButtonType::System);
    end->setTitle("Cancel");

    auto grad = add<View>(Rect(20, 260, 280, 40));
    grad->setGradient({Color::rgb(0, 122, 255), Color::rgb(90, 200, 250)}, {0, 0.5}, {1, 0.5});
    auto sw = add<Switch>(Rect(20, 320, 0, 0));
    sw->setOn(true);
    auto slider = add<Slider>(Rect(90, 320, 210, 31));
    slider->setValue(0.3);
    auto seg = add<SegmentedControl>(Rect(20, 370, 280, 29), std::vector<std::string>{"All", "Missed", "Outgoing"});
    seg->setFrame(Rect(20, 370, 280, 29));
    seg->setSelectedSegmentIndex(1);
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

TEST_F(GalleryTest, NavigationTabsAndAlert) {
    auto window = std::make_shared<Window>();
    auto list = std::make_shared<ViewController>();
    list->setTitle("Contacts");
    auto detail = std::make_shared<ViewController>();
    detail->setTitle("Ann Smith");
    detail->navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(BarButtonSystemItem::Edit, nullptr));
    auto nav = std::make_shared<NavigationController>(list);
    auto tabs = std::make_shared<TabBarController>();
    auto recents = std::make_shared<ViewController>();
    recents->setTitle("Recents");
    tabs->setViewControllers({nav, recents});
    nav->tabBarItem().setBadgeValue("3");
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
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
    save(*alert->boxView(), "alert");
    alert->dismissWithClickedButtonIndex(0, false);
    auto sheet = ActionSheet::create("Photo", nullptr, "Cancel", "Delete", {"Take photo"});
    sheet->showInView(window.get());
    save(*sheet->dimmingView(), "action_sheet");
    sheet->dismissWithClickedButtonIndex(2, false);
    if (View* fr = View::firstResponder()) fr->resignFirstResponder();
}

class Rows : public TableViewDataSource {
public:
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    int numberOfRowsInSection(TableView&, int) override { return 6; }
    std::string titleForHeaderInSection(TableView&, int s) override { return s ? "Friends" : "Favourites"; }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"F", "R"}; }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return true; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto c = t.dequeueReusableCell("row", ip);
        if (c->style() != TableViewCellStyle::Subtitle) c = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
        c->textLabel()->setText("Contact " + std::to_string(ip.section * 10 + ip.row));
        c->detailTextLabel()->setText("online");
        c->imageView()->setImage(Image::filled({30, 30}, Color::rgb(90, 200, 250)));
        c->setAccessoryType(ip.row % 2 ? TableViewCellAccessoryType::DisclosureIndicator
                                       : TableViewCellAccessoryType::DetailDisclosureButton);
        return c;
    }
};

TEST_F(GalleryTest, TableAndPicker) {
    Rows rows;
    auto table = add<TableView>(Rect(0, 0, 320, 340), TableViewStyle::Plain);
    table->setDataSource(&rows);
    table->reloadData();
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    ut::drag(*table->cellForRowAtIndexPath(IndexPath{0, 3}), Point{280, 22}, Point{100, 24});
    auto picker = add<DatePicker>(Rect(0, 350, 320, 216));
    picker->setDatePickerMode(DatePickerMode::Date);
    save(*root, "table_picker");
}

} // namespace
