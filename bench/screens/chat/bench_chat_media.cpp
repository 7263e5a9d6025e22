// Scrolling a chat of 200 media bubbles (pictures with stored thumbnails, cards read from their files,
// voice notes, maps) at scale 2 on one core, a row's height a frame; beside it, in the same run, the
// reference: the same scroll over 200 text bubbles. The display's frame is 16.7 ms; the aim is 4 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <fstream>
#include <map>

#include "platform/av/VoiceNoteRecorder.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/ChatViewController.h"

namespace chat = zavrel::screens::chat;

namespace {

// Times one scroll step of a chat screen, once over 200 media messages and once over 200 short
// texts. An in-memory host is first filled with messages and sample files on disk; a chat
// controller is then built on it and brought to its full length, and the timed loop moves its
// table and renders the window into an image. Clock, contact and names are constants, so the two
// runs differ only in what their messages hold. All setup happens before the loop and stays out of
// the measured time.
constexpr double kNow = 1000 * 86400.0 + 15 * 3600;

// The directory is made once per process, on the first call, so both benchmarks share it and a
// later fill overwrites the same file names. If mkdtemp returns null, the files go straight into
// /tmp.
std::string folder() {
    static const std::string dir = [] {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/zavrel-bench-media-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return dir + "/";
}

struct MediaHost : chat::ChatHost {
    std::vector<chat::ChatMessage> events;
    std::map<int64_t, chat::ChatMediaFileInfo> files;
    std::vector<chat::ChatMessage> chatEvents() override { return events; }
    double now() override { return kNow; }
    std::optional<chat::ChatContact> contactFor(const std::string&) override {
        return chat::ChatContact{"Bob", "1002"};
    }
    std::string ownDisplayName() override { return "Alice"; }
    std::string ownId() override { return "1001"; }
    std::string roomSubject(const std::string&) override { return {}; }
    int roomParticipants(const std::string&) override { return 0; }
    // Both texts are cut to whole numbers: kNow is 86454000 s, which gives day 1000 here and
    // minute 900 of the day in timeText.
    std::string dayText(double s) override { return std::to_string(long(s / 86400)); }
    std::string timeText(double s) override { return std::to_string(long(std::fmod(s, 86400) / 60)); }
    std::string fullDateText(double s) override { return dayText(s); }
    bool sendText(const std::string&, const std::string&, double) override { return true; }
    void sendChatState(const std::string&, const std::string&, bool) override {}
    void markSeen(const chat::ChatMessage&, bool) override {}
    std::string storedText(const std::string&) override { return {}; }
    void storeText(const std::string&, const std::string&) override {}
    // The text run leaves the map empty, so each lookup there ends in a default-constructed info.
    chat::ChatMediaFileInfo mediaFileOf(const chat::ChatMessage& m) override {
        const auto found = files.find(m.id);
        return found == files.end() ? chat::ChatMediaFileInfo{} : found->second;
    }
};

// 200 rows: text only, or pictures, cards, voice notes and maps in turn.
void fill(MediaHost& host, bool media) {
    const std::string dir = folder();
    QImage thumb(120, 90, QImage::Format_RGB32);
    thumb.fill(QColor(40, 90, 160));
    thumb.save(QString::fromStdString(dir + "thumb.png"));
    // The temporary stream is closed at the end of this statement, so the card is on disk before a
    // bubble can read it.
    std::ofstream(dir + "card.vcf")
        << "BEGIN:VCARD\nVERSION:3.0\nN;CHARSET=utf-8:Lovelace;Ada;;;\n"
           "FN;CHARSET=utf-8:Ada Lovelace\nTEL;type=CELL:+44 20 7946 0000\nEND:VCARD";
    // 48000 samples are three seconds at the 16000 per second used in the sine; its peak of 8000
    // fits int16_t.
    std::vector<int16_t> tone(16000 * 3);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(double(i) * 2 * M_PI * 440 / 16000));
    zavrel::av::writeVoiceNote(dir + "note.m4a", tone, 16000, 1);
    for (int i = 0; i < 200; ++i) {
        chat::ChatMessage m;
        m.id = i + 1;
        m.remoteParty = "1002";
        // Oldest first, one minute apart: row 0 lies 200 minutes before kNow, at 11:40, and row
        // 199 one minute before it, so the whole chat falls on day 1000.
        m.start = kNow - (200 - i) * 60.0;
        // Status repeats every 3 rows and the media kind every 4, so each kind occurs with both
        // statuses and the mix repeats every 12 rows.
        m.status = i % 3 == 0 ? 1 : 2;
        m.sender = m.status == 2 ? "1002" : "";
        if (!media) {
            m.text = i % 2 ? "See you at five, the usual place by the harbour" : "ok";
        } else {
            chat::ChatMediaFileInfo file;
            file.hasLocalPath = true;
            file.present = true;
            switch (i % 4) {
            case 0:
                m.kind = chat::body_kind::image;
                file.path = dir + "thumb.png";
                file.thumbnail = dir + "thumb.png";
                break;
            case 1:
                m.kind = chat::body_kind::vcard;
                file.path = dir + "card.vcf";
                break;
            case 2:
                m.kind = chat::body_kind::audio;
                file.path = dir + "note.m4a";
                break;
            default:
                m.kind = chat::body_kind::location;
                file.hasLocalPath = false;
                file.present = false;
                break;
            }
            host.files[m.id] = file;
        }
        host.events.push_back(std::move(m));
    }
}

void scroll(benchmark::State& state, bool media) {
    MediaHost host;
    fill(host, media);
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    ui::testing::ensureShown(*root);
    auto screen = std::make_shared<chat::ChatViewController>(host);
    screen->setRemoteParty("1002");
    root->addSubview(screen->viewPtr());
    // The remote party is set and the view attached before this call; the loop after it fires the
    // refresh control until the controller offers none, and only then is the content height read.
    screen->viewWillAppear(false);
    while (screen->refreshHeader())
        screen->refreshHeader()->sendActionsForControlEvents(ui::ValueChanged);
    QWidget* widget = ui::testing::hostWidget(*root);
    QImage frame(widget->size(), QImage::Format_ARGB32_Premultiplied);
    ui::TableView& table = *screen->tableView();
    const double span = table.contentSize().height - table.bounds().height();
    double y = 0;
    for (auto _ : state) {
        // Advances before drawing and wraps to the top past the end: with a span of 100 the
        // offsets run 37, 74, 0, 37. Content shorter than the view gives a negative span and keeps
        // the offset at 0.
        y = y + 37 > span ? 0 : y + 37;
        table.setContentOffset(ui::Point{0, y});
        // Delivers the events the new offset has posted, so their work is counted in the frame's
        // time.
        QApplication::processEvents();
        widget->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["rows"] = table.numberOfRowsInSection(0);
    screen->viewPtr()->removeFromSuperview();
}

void BM_ScrollMediaBubbles200(benchmark::State& state) {
    scroll(state, true);
}
BENCHMARK(BM_ScrollMediaBubbles200)->Unit(benchmark::kMillisecond);

// The reference, measured in the same run.
void BM_ScrollTextBubbles200(benchmark::State& state) {
    scroll(state, false);
}
BENCHMARK(BM_ScrollTextBubbles200)->Unit(benchmark::kMillisecond);

} // namespace
