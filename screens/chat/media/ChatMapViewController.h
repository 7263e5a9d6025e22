// The chat's map: in pick mode the map moves under a pin fixed at its centre (or jumps to a searched
// address) and Done hands the chat the centre and a picture of the map; in check mode it shows a
// received location with its marker and offers directions in the configured web map.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/location/Geocoder.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/MapView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "screens/chat/LocationText.h"

namespace zavrel::screens::chat {

class ChatMapViewController : public ui::ViewController,
                              public ui::SearchBarDelegate,
                              public ui::MapViewDelegate {
public:
    struct Actions {
        // Pick mode's Done: the coordinate under the pin and the map's picture.
        std::function<void(const LocationCoordinate&, const ui::Image&)> sendLocation;
        // Cancel.
        std::function<void()> hideLocationView;
        // Directions: the web map's address to open.
        std::function<void(const std::string& url)> openUrl;
    };
    static constexpr int kZoom = 16; // about 0.009 degrees across a phone-sized map

    // `userLocation`: the position of this machine, when configured.
    ChatMapViewController(const LocationCoordinate& location, bool checkView, MapSettings settings,
                          std::optional<LocationCoordinate> userLocation, Actions actions);
    ~ChatMapViewController() override;

    void loadView() override;
    // The bars keep to the view's top and bottom, whatever height its container gives it.
    void viewWillLayoutSubviews() override;
    // Check mode: the marker stays on the received place as the map is dragged or zoomed.
    void mapViewRegionDidChange(ui::MapView&) override;

    void done();
    void cancel();
    void Rout();
    void dataSetChange(int segment);
    void search(const std::string& text);

    bool checkView() const { return checkView_; }
    ui::MapView* mapView() const { return mapView_.get(); }
    ui::SearchBar* searchBar() const { return searchBar_.get(); }
    ui::Button* doneButton() const { return done_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    ui::Button* routeButton() const { return route_.get(); }
    ui::SegmentedControl* mapType() const { return mapType_.get(); }
    ui::View* pin() const { return pin_.get(); }
    const std::string& currentTiles() const { return tiles_; }

    void searchButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;

private:
    void close();
    void placeMarker();
    LocationCoordinate location_;
    bool checkView_;
    MapSettings settings_;
    std::optional<LocationCoordinate> userLocation_;
    Actions actions_;
    std::string tiles_;
    std::shared_ptr<ui::MapView> mapView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::Button> done_, cancel_, route_;
    std::shared_ptr<ui::SegmentedControl> mapType_;
    std::shared_ptr<ui::View> pin_, toolbar_;
    std::unique_ptr<location::Geocoder> geocoder_;
};

// "saddr=%1.6f,%1.6f&daddr=%1.6f,%1.6f" after the web map's address.
std::string directionsUrl(const std::string& base, const LocationCoordinate& from,
                          const LocationCoordinate& to);

} // namespace zavrel::screens::chat
