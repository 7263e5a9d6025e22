// The map view: tiles are fetched for the visible slots as the region changes, kept by their
// (zoom, x, y), and drawn over a grid that stays where a tile is missing.
#include "platform/ui/MapView.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <set>

#include "platform/ui/Gesture.h"

namespace ui {

// Shows a pannable, zoomable tile map around a centre held in world pixels at the current zoom.
// Every change of region, size or template ends in requestVisibleTiles(), which works out the
// slots in view and asks for those it knows nothing about. Answers come back through
// tileArrived(), which files each key as loaded or failed and asks for a redraw. Since the centre
// is in pixels of one zoom level, zoom and centre have to change together.
struct MapView::Tiles {
    QNetworkAccessManager network;
    // A key is in at most one of loaded, pending and failed; a key in none of them has not been
    // asked for, or has been dropped.
    std::map<Key, Image> loaded;
    std::set<Key> pending, failed;
};

namespace {

constexpr double kMaxLatitude = 85.05112878;

// Side of the square world in pixels, doubling with each zoom level.
double worldSize(int zoom) {
    return MapView::kTileSize * std::ldexp(1.0, zoom);
}

// The search resumes after the inserted text, so a replacement that contains the token cannot
// loop. The token must not be empty.
void replaceAll(std::string& s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

// The tile slots the view shows: columns run on (the map repeats east and west), rows stop at the
// poles.
struct Slots {
    // n is the number of tiles along one side of the world. The column and row ranges include both
    // ends, and columns may be negative or past n - 1. left and top are the world position of the
    // view's top left corner.
    long n, x0, x1, y0, y1;
    double left, top;
};
Slots visibleSlots(Point center, Size size, int zoom) {
    Slots v;
    v.n = 1L << zoom;
    v.left = center.x - size.width / 2;
    v.top = center.y - size.height / 2;
    // floor, not a plain cast, so that a left edge half a tile west of zero gives column -1 rather
    // than 0.
    v.x0 = long(std::floor(v.left / MapView::kTileSize));
    v.x1 = long(std::floor((v.left + size.width) / MapView::kTileSize));
    v.y0 = std::max(0L, long(std::floor(v.top / MapView::kTileSize)));
    v.y1 = std::min(v.n - 1, long(std::floor((v.top + size.height) / MapView::kTileSize)));
    return v;
}

} // namespace

MapView::MapView() {
    setUp();
}
MapView::MapView(const Rect& frame) : View(frame) {
    setUp();
}
MapView::~MapView() = default;

void MapView::setUp() {
    tiles_ = std::make_unique<Tiles>();
    setBackgroundColor(Color::rgb(238, 236, 232));
    setClipsToBounds(true);
    // worldPoint() measures at the current zoom, so this is the middle of the world at the
    // starting level.
    center_ = worldPoint({0, 0});
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& g) {
        auto& pan = static_cast<PanGestureRecognizer&>(g);
        // Each move is worked out from the centre at the start of the drag, so the translation has
        // to be the total since then, not the latest step.
        if (pan.state() == GestureState::Began) dragStart_ = center_;
        if (pan.state() != GestureState::Began && pan.state() != GestureState::Changed) return;
        const Point t = pan.translationInView(this);
        const double w = worldSize(zoom_);
        // fmod keeps the sign of its input, hence the second pass: in a world 1000 wide, -1200
        // becomes -200, then 800. Rows do not repeat, so y is clamped instead.
        center_ = {std::fmod(std::fmod(dragStart_.x - t.x, w) + w, w),
                   std::clamp(dragStart_.y - t.y, 0.0, w)};
        requestVisibleTiles();
        setNeedsDisplay();
        if (auto* d = delegate_.get()) d->mapViewRegionDidChange(*this);
    });
    addGestureRecognizer(pan_);
    zoomIn_ = std::make_shared<TapGestureRecognizer>(
        [this](GestureRecognizer& g) { zoomAbout(g.locationInView(this), 1); });
    zoomIn_->numberOfTapsRequired = 2;
    addGestureRecognizer(zoomIn_);
    zoomOut_ = std::make_shared<TapGestureRecognizer>(
        [this](GestureRecognizer& g) { zoomAbout(g.locationInView(this), -1); });
    zoomOut_->numberOfTouchesRequired = 2;
    addGestureRecognizer(zoomOut_);
}

void MapView::zoomAbout(Point p, int levels) {
    const int zoom = std::clamp(zoom_ + levels, 0, kMaxZoom);
    // At either end of the zoom range nothing moves and the delegate is not told.
    if (zoom == zoom_) return;
    const double k = std::ldexp(1.0, zoom - zoom_);
    const Point offset{p.x - bounds().width() / 2, p.y - bounds().height() / 2};
    const double w = worldSize(zoom);
    // The world point under the finger is scaled to the new zoom, then the same screen offset is
    // taken off again, so that it stays put. With the centre at 300 and a tap 100 to the right,
    // one level in gives 400 * 2 - 100 = 700.
    const Point under{(center_.x + offset.x) * k, (center_.y + offset.y) * k};
    zoom_ = zoom;
    center_ = {std::fmod(std::fmod(under.x - offset.x, w) + w, w), std::clamp(under.y - offset.y, 0.0, w)};
    requestVisibleTiles();
    setNeedsDisplay();
    if (auto* d = delegate_.get()) d->mapViewRegionDidChange(*this);
}

void MapView::setTileURLTemplate(const std::string& urlTemplate) {
    // Keys do not say which template they came from, so loaded, pending and failed tiles are all
    // dropped with it.
    template_ = urlTemplate;
    tiles_ = std::make_unique<Tiles>(); // replies under way go with the old manager
    requestVisibleTiles();
    setNeedsDisplay();
}

Point MapView::worldPoint(Coordinate c) const {
    const double w = worldSize(zoom_);
    // The Mercator projection runs to infinity at the poles; at this limit the world comes out
    // square, with y = 0 at the northern edge.
    const double lat = std::clamp(c.latitude, -kMaxLatitude, kMaxLatitude) * M_PI / 180;
    // Folds the longitude into -180...180, so 190 becomes -170.
    const double lon = std::remainder(c.longitude, 360.0);
    return {(lon + 180) / 360 * w, (1 - std::asinh(std::tan(lat)) / M_PI) / 2 * w};
}

Coordinate MapView::centerCoordinate() const {
    return convertPoint({bounds().width() / 2, bounds().height() / 2});
}

void MapView::setCenterCoordinate(Coordinate c, int zoomLevel) {
    // The zoom has to be set first, because worldPoint() reads it.
    zoom_ = std::clamp(zoomLevel, 0, kMaxZoom);
    center_ = worldPoint(c);
    requestVisibleTiles();
    setNeedsDisplay();
    if (auto* d = delegate_.get()) d->mapViewRegionDidChange(*this);
}

Point MapView::convertCoordinate(Coordinate c) const {
    const Point w = worldPoint(c);
    return {w.x - center_.x + bounds().width() / 2, w.y - center_.y + bounds().height() / 2};
}

// The inverse of convertCoordinate(), except that points on a repeated copy of the map fold back
// to the ordinary longitude range.
Coordinate MapView::convertPoint(Point p) const {
    const double w = worldSize(zoom_);
    const double x = p.x - bounds().width() / 2 + center_.x, y = p.y - bounds().height() / 2 + center_.y;
    const double lon = std::remainder(x / w * 360 - 180, 360.0);
    const double lat = std::atan(std::sinh(M_PI * (1 - 2 * y / w))) * 180 / M_PI;
    // Both edges of the world are the same meridian; it is reported as 180, not -180.
    return {lat, lon == -180 ? 180 : lon};
}

size_t MapView::pendingTileCount() const {
    return tiles_->pending.size();
}
size_t MapView::loadedTileCount() const {
    return tiles_->loaded.size();
}
size_t MapView::failedTileCount() const {
    return tiles_->failed.size();
}

void MapView::layoutSubviews() {
    View::layoutSubviews();
    // A new size can uncover slots that no pan or zoom has asked for.
    requestVisibleTiles();
}

std::string MapView::urlFor(const Key& key) const {
    std::string url = template_;
    replaceAll(url, "{z}", std::to_string(std::get<0>(key)));
    replaceAll(url, "{x}", std::to_string(std::get<1>(key)));
    replaceAll(url, "{y}", std::to_string(std::get<2>(key)));
    return url;
}

void MapView::requestVisibleTiles() {
    if (template_.empty() || bounds().width() <= 0 || bounds().height() <= 0) return;
    const Slots v = visibleSlots(center_, bounds().size, zoom_);
    const long n = v.n;
    std::vector<Key> wanted;
    // A view wider than the world would list the same tile twice, so a row stops after n columns.
    // At zoom 1, columns -1 to 2 give tiles 1 and 0 and then end.
    for (long y = v.y0; y <= v.y1; ++y)
        for (long x = v.x0; x <= v.x1 && x - v.x0 < n; ++x)
            wanted.emplace_back(zoom_, int(((x % n) + n) % n), int(y));
    // Tiles out of sight go once many are held, so a long pan does not keep the whole map in memory.
    constexpr size_t kTilesKept = 128;
    // Tiles that failed out of sight are asked again when they come back.
    const std::set<Key> seen(wanted.begin(), wanted.end());
    // The limit starts the sweep but does not cap the map: tiles in view stay however many they
    // are.
    if (tiles_->loaded.size() > kTilesKept) {
        for (auto it = tiles_->loaded.begin(); it != tiles_->loaded.end();)
            it = seen.count(it->first) ? std::next(it) : tiles_->loaded.erase(it);
    }
    // A failed key is not asked for again until this sweep drops it or the template changes.
    if (tiles_->failed.size() > kTilesKept) {
        for (auto it = tiles_->failed.begin(); it != tiles_->failed.end();)
            it = seen.count(*it) ? std::next(it) : tiles_->failed.erase(it);
    }
    for (const Key& key : wanted) {
        if (tiles_->loaded.count(key) || tiles_->pending.count(key) || tiles_->failed.count(key)) continue;
        const std::string url = urlFor(key);
        const QUrl qurl(QString::fromStdString(url));
        if (qurl.isLocalFile()) {
            QFile file(qurl.toLocalFile());
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                const std::vector<uint8_t> data(bytes.begin(), bytes.end());
                tileArrived(key, template_, &data);
            } else {
                tileArrived(key, template_, nullptr);
            }
            continue;
        }
        // Marked before the request goes out, so the calls made during a pan do not ask for the
        // same tile again.
        tiles_->pending.insert(key);
        QNetworkRequest request(qurl);
        request.setTransferTimeout(10000);
        QNetworkReply* reply = tiles_->network.get(request);
        const std::string source = template_;
        // The manager is the context object, which ties the handler to its lifetime. The template
        // is captured by value to be compared on arrival.
        QObject::connect(reply, &QNetworkReply::finished, &tiles_->network, [this, reply, key, source] {
            // The reply is still emitting its signal here, so its deletion has to wait for the
            // event loop.
            reply->deleteLater();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Success without a picture, such as status 204, counts as a failure too.
            if (reply->error() == QNetworkReply::NoError && status == 200) {
                const QByteArray bytes = reply->readAll();
                const std::vector<uint8_t> data(bytes.begin(), bytes.end());
                tileArrived(key, source, &data);
            } else {
                tileArrived(key, source, nullptr);
            }
        });
    }
}

void MapView::tileArrived(const Key& key, const std::string& source, const std::vector<uint8_t>* bytes) {
    // An answer for an earlier template must not be filed among the tiles of the current one.
    if (source != template_) return;
    const bool wasPending = tiles_->pending.erase(key) > 0;
    Image image = bytes ? Image::fromData(*bytes) : Image();
    if (image.isNull())
        tiles_->failed.insert(key); // a broken picture counts as no answer
    else
        tiles_->loaded[key] = image;
    setNeedsDisplay();
    // Only the answer that empties pending reports the end of loading; local files never enter
    // pending and so do not report it.
    if (wasPending && tiles_->pending.empty())
        if (auto* d = delegate_.get()) d->mapViewDidFinishLoadingMap(*this);
}

void MapView::drawRect(GraphicsContext& gc, const Rect&) {
    const Slots v = visibleSlots(center_, bounds().size, zoom_);
    const long n = v.n;
    gc.setStrokeColor(Color::rgb(210, 208, 204));
    gc.setLineWidth(1);
    for (long y = v.y0; y <= v.y1; ++y) {
        for (long x = v.x0; x <= v.x1; ++x) {
            // The position uses the unwrapped column and the key the wrapped one, so a repeated
            // world draws the same image in several places.
            const Rect slot(x * kTileSize - v.left, y * kTileSize - v.top, kTileSize, kTileSize);
            const Key key(zoom_, int(((x % n) + n) % n), int(y));
            auto it = tiles_->loaded.find(key);
            if (it != tiles_->loaded.end()) {
                gc.drawImage(it->second, slot);
            } else {
                gc.strokeRect(slot);
            }
        }
    }
}

} // namespace ui
