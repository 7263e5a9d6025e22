#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <cmath>

#include "platform/ui/MapView.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;
using uitest::waitFor;

namespace map_test {

struct Watcher : MapViewDelegate {
    int finished = 0, regionChanges = 0;
    void mapViewDidFinishLoadingMap(MapView&) override { ++finished; }
    void mapViewRegionDidChange(MapView&) override { ++regionChanges; }
};

QByteArray png(const Color& c) {
    const auto bytes = Image::filled({256, 256}, c).pngData();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// At zoom 1 a 512-point map shows the whole world in four tiles: the north-west one red, the
// north-east one blue, the southern ones missing.
class MapViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        map = add<MapView>(Rect(0, 0, 256, 256));
        map->setDelegate(&watcher);
        tiles[QString("/1/0/0.png")] = png(Color::rgb(255, 0, 0));
        tiles[QString("/1/1/0.png")] = png(Color::rgb(0, 0, 255));
        tiles[QString("/1/0/1.png")] = "not a picture";
    }
    unsigned at(double x, double y) const {
        return uitest::rgbOf(ut::averageColor(*map, Rect(x - 4, y - 4, 8, 8)));
    }
    void expectQuadrants() {
        // The view's centre is the map's (0, 0); each quadrant is a tile's inner corner.
        EXPECT_EQ(at(64, 64), 0xFF0000u);
        EXPECT_EQ(at(192, 64), 0x0000FFu);
        EXPECT_EQ(at(64, 192), 0xEEECE8u) << "the blank grid where the tile is not a picture";
        EXPECT_EQ(at(192, 192), 0xEEECE8u) << "the blank grid where no tile answers";
        EXPECT_EQ(map->failedTileCount(), 2u);
    }
    Watcher watcher;
    std::map<QString, QByteArray> tiles;
    std::shared_ptr<MapView> map;
};

TEST_F(MapViewTest, TilesFromAFolderAndABlankGridWhereNoneIs) {
    QTemporaryDir dir;
    for (const auto& [path, bytes] : tiles) {
        QDir().mkpath(QFileInfo(dir.path() + path).path());
        QFile f(dir.path() + path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    map->setTileURLTemplate(QUrl::fromLocalFile(dir.path()).toString().toStdString() + "/{z}/{x}/{y}.png");
    map->setCenterCoordinate({0, 0}, 1);
    expectQuadrants();
    EXPECT_EQ(map->pendingTileCount(), 0u);
    // Where places land: the map is 512 points round at zoom 1.
    const Point p = map->convertCoordinate({0, 90});
    EXPECT_NEAR(p.x, 128 + 128, 1e-9);
    EXPECT_NEAR(p.y, 128, 1e-9);
    const Coordinate back = map->convertPoint({200, 40});
    EXPECT_NEAR(map->convertCoordinate(back).x, 200, 1e-6);
    EXPECT_NEAR(map->convertCoordinate(back).y, 40, 1e-6);
    // A drag to the right by a quarter of the view brings 45 degrees west into the middle.
    const int before = watcher.regionChanges;
    ut::drag(*root, Point{100, 100}, Point{164, 100});
    EXPECT_NEAR(map->centerCoordinate().longitude, -45, 0.5);
    EXPECT_NEAR(map->centerCoordinate().latitude, 0, 1e-6);
    EXPECT_GT(watcher.regionChanges, before);
    // Further on, the map repeats: west of the red tile comes the blue one again.
    ut::drag(*root, Point{40, 100}, Point{200, 100});
    EXPECT_NEAR(map->centerCoordinate().longitude, -157.5, 0.5);
    EXPECT_EQ(at(40, 64), 0x0000FFu);
    EXPECT_EQ(at(150, 64), 0xFF0000u);
}

TEST_F(MapViewTest, TilesFromAServerArriveLaterAndWhatDoesNotAnswerStaysBlank) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    std::vector<QString> asked;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                const QByteArray head = s->readAll();
                const QString path = QString::fromLatin1(head.split(' ').value(1));
                asked.push_back(path);
                auto it = tiles.find(path);
                const QByteArray body = it == tiles.end() ? QByteArray("no such tile") : it->second;
                s->write((it == tiles.end() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n") +
                         QByteArray("Content-Type: image/png\r\nConnection: close\r\nContent-Length: ") +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    map->setCenterCoordinate({0, 0}, 1);
    map->setTileURLTemplate("http://127.0.0.1:" + std::to_string(server.serverPort()) + "/{z}/{x}/{y}.png");
    EXPECT_EQ(map->pendingTileCount(), 4u);
    ASSERT_TRUE(waitFor([&] { return watcher.finished > 0; }));
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<QString>{"/1/0/0.png", "/1/0/1.png", "/1/1/0.png", "/1/1/1.png"}));
    expectQuadrants();
    // A source nobody answers: only the grid, and the map still says it is done.
    const quint16 closed = server.serverPort();
    server.close();
    watcher.finished = 0;
    map->setTileURLTemplate("http://127.0.0.1:" + std::to_string(closed) + "/{z}/{x}/{y}.png");
    ASSERT_TRUE(waitFor([&] { return watcher.finished > 0; }));
    EXPECT_EQ(map->failedTileCount(), 4u);
    EXPECT_EQ(at(64, 64), 0xEEECE8u);
}

TEST_F(MapViewTest, ADoubleTapZoomsInAboutThePlaceAndTwoFingersZoomOut) {
    map->setCenterCoordinate({0, 0}, 3);
    const Point spot{200, 60};
    const Coordinate place = map->convertPoint(spot);
    ut::doubleTap(*map, spot);
    EXPECT_EQ(map->zoomLevel(), 4);
    const Point now = map->convertCoordinate(place);
    EXPECT_NEAR(now.x, spot.x, 1e-6);
    EXPECT_NEAR(now.y, spot.y, 1e-6);
    // Zooming out about the middle brings the place halfway towards it.
    ut::twoFingerTap(*map, Point{128, 128});
    EXPECT_EQ(map->zoomLevel(), 3);
    EXPECT_NEAR(map->convertCoordinate(place).x, 128 + (spot.x - 128) / 2, 1e-6);
    EXPECT_NEAR(map->convertCoordinate(place).y, 128 + (spot.y - 128) / 2, 1e-6);
    // Not beyond the ends.
    map->setCenterCoordinate({0, 0}, MapView::kMaxZoom);
    map->zoomAbout({10, 10}, 1);
    EXPECT_EQ(map->zoomLevel(), MapView::kMaxZoom);
}

TEST_F(MapViewTest, ALongJourneyKeepsOnlyABoundedNumberOfTiles) {
    QTemporaryDir dir;
    QFile f(dir.filePath("land.png"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(tiles[QString("/1/0/0.png")]); // red
    f.close();
    // One picture for every tile.
    map->setTileURLTemplate(QUrl::fromLocalFile(dir.filePath("land.png")).toString().toStdString());
    size_t most = 0;
    for (int step = 0; step < 180; ++step) {
        map->setCenterCoordinate({std::sin(step * 0.1) * 60, -180 + 2.0 * step}, 8);
        most = std::max(most, map->loadedTileCount());
    }
    EXPECT_GT(most, 100u) << "tiles were held along the way";
    // At most the kept ones and what one view shows (three by three slots).
    EXPECT_LE(most, 128u + 9);
    // What is in sight is still drawn.
    EXPECT_EQ(at(128, 128), 0xFF0000u);
}

} // namespace map_test
