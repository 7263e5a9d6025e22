// A map of square tiles from a tile source (a URL template with {z}, {x} and {y}, over http or a
// local folder) in the web Mercator projection. Tiles that do not answer leave a blank grid. A drag
// pans the map, a double tap zooms in about the point and a two-finger tap zooms out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/ui/View.h"

namespace ui {

class MapView;
class PanGestureRecognizer;
class TapGestureRecognizer;

struct Coordinate {
    double latitude = 0, longitude = 0;
};

class MapViewDelegate : public virtual Object {
public:
    virtual ~MapViewDelegate() = default;
    virtual void mapViewRegionDidChange(MapView&) {}
    // Every tile asked for has answered or failed.
    virtual void mapViewDidFinishLoadingMap(MapView&) {}
};

class MapView : public View {
public:
    MapView();
    explicit MapView(const Rect& frame);
    ~MapView() override;

    void setDelegate(MapViewDelegate* delegate) { delegate_ = delegate; }
    MapViewDelegate* delegate() const { return delegate_; }

    // "http://host/tiles/{z}/{x}/{y}.png" or "file:///folder/{z}/{x}/{y}.png". Changing it drops
    // the tiles held.
    void setTileURLTemplate(const std::string& urlTemplate);
    static constexpr double kTileSize = 256; // points
    static constexpr int kMaxZoom = 19;

    Coordinate centerCoordinate() const;
    int zoomLevel() const { return zoom_; }
    void setCenterCoordinate(Coordinate c, int zoomLevel);
    void setCenterCoordinate(Coordinate c) { setCenterCoordinate(c, zoom_); }
    // One level in or out, keeping the place under the point (view coordinates) where it is.
    void zoomAbout(Point p, int levels);

    // Between the map's coordinates and points in this view.
    Point convertCoordinate(Coordinate c) const;
    Coordinate convertPoint(Point p) const;

    // Tiles held, being fetched now, and that did not answer (out of sight ones are let go once
    // many are held).
    size_t loadedTileCount() const;
    size_t pendingTileCount() const;
    size_t failedTileCount() const;

    void layoutSubviews() override;

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Tiles;
    using Key = std::tuple<int, int, int>; // z, x, y
    void setUp();
    void requestVisibleTiles();
    void tileArrived(const Key& key, const std::string& source, const std::vector<uint8_t>* bytes);
    std::string urlFor(const Key& key) const;
    Point worldPoint(Coordinate c) const; // points on the whole map at this zoom
    std::unique_ptr<Tiles> tiles_;
    std::string template_;
    Weak<MapViewDelegate> delegate_;
    Point center_; // world points
    int zoom_ = 1;
    Point dragStart_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<TapGestureRecognizer> zoomIn_, zoomOut_;
};

} // namespace ui
