/*
 * Runs a map screen in one of two modes, fixed at construction by checkView_. When picking, the
 * pin stays at the middle of the map view and the map's centre is the answer. When checking, the
 * pin is tied to location_ and must be placed again whenever the region changes. Both modes share
 * placeMarker(), which loadView() and each layout pass call after sizing the map. Results leave
 * through the optional callbacks in actions_, and those of Done and Cancel run after the screen
 * has been told to close.
 */
#include "screens/chat/media/ChatMapViewController.h"

#include <algorithm>
#include <cstdio>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

namespace {

constexpr double kSearchBarHeight = 44;
constexpr double kToolbarHeight = 44;

} // namespace

std::string directionsUrl(const std::string& base, const LocationCoordinate& from,
                          const LocationCoordinate& to) {
    char query[160];
    std::snprintf(query, sizeof query, "saddr=%1.6f,%1.6f&daddr=%1.6f,%1.6f", from.latitude, from.longitude,
                  to.latitude, to.longitude);
    // An address that already has a query is extended with "&", otherwise "?" starts one. With
    // from at 48.5, 2.25 the added part begins "saddr=48.500000,2.250000".
    return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

// The geocoder reads its endpoint from settings_, because the parameter has been moved from by
// then. settings_ must therefore stay declared before geocoder_.
ChatMapViewController::ChatMapViewController(const LocationCoordinate& location, bool checkView,
                                             MapSettings settings,
                                             std::optional<LocationCoordinate> userLocation, Actions actions)
    : location_(location), checkView_(checkView), settings_(std::move(settings)), userLocation_(userLocation),
      actions_(std::move(actions)),
      geocoder_(std::make_unique<location::Geocoder>(settings_.geocoderEndpoint)) {}

ChatMapViewController::~ChatMapViewController() {
    // Both views hold plain pointers to this controller and may be kept alive elsewhere, so they
    // are cleared here. Either is null if the view was never loaded.
    if (searchBar_) searchBar_->setDelegate(nullptr);
    if (mapView_) mapView_->setDelegate(nullptr);
}

void ChatMapViewController::loadView() {
    const ui::Rect bounds = ui::screenBounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::white());

    searchBar_ = std::make_shared<ui::SearchBar>(ui::Rect(0, 20, bounds.width(), kSearchBarHeight));
    searchBar_->setPlaceholder(ui::localized("Search"));
    searchBar_->setDelegate(this);
    root->addSubview(searchBar_);

    // These frames assume a status bar 20 high. viewWillLayoutSubviews() corrects them once the
    // container is known.
    const double top = 20 + kSearchBarHeight;
    mapView_ = std::make_shared<ui::MapView>(
        ui::Rect(0, top, bounds.width(), bounds.height() - top - kToolbarHeight));
    tiles_ = settings_.standardTiles;
    mapView_->setTileURLTemplate(tiles_);
    // In pick mode the map starts on this machine's position when it has one.
    const LocationCoordinate start = !checkView_ && userLocation_ ? *userLocation_ : location_;
    mapView_->setCenterCoordinate(ui::Coordinate{start.latitude, start.longitude}, kZoom);
    mapView_->setDelegate(this);
    root->addSubview(mapView_);

    auto marker = std::make_shared<ui::ImageView>();
    // The bundled marker picture is used when it can be loaded, else an icon stands in.
    marker->setImage(ui::Image::named("map_marker.png").isNull()
                         ? ui::Image::icon("mark-location-symbolic", 30)
                         : ui::Image::named("map_marker.png"));
    // The pin lies over the map's middle and would otherwise take touches meant for dragging the
    // map.
    marker->setUserInteractionEnabled(false);
    pin_ = marker;
    // As a child of the map, the pin has its frame in the map view's coordinates, which
    // placeMarker() relies on.
    mapView_->addSubview(pin_);
    placeMarker();

    auto toolbar = toolbar_ = std::make_shared<ui::View>(
        ui::Rect(0, bounds.height() - kToolbarHeight, bounds.width(), kToolbarHeight));
    toolbar->setBackgroundColor(ui::Color::white(0.96));
    cancel_ = std::make_shared<ui::Button>(ui::Rect(4, 6, 60, 32), ui::ButtonType::System);
    cancel_->setTitle(ui::localized("Cancel"));
    cancel_->addTarget(
        *this, [this] { cancel(); }, ui::TouchUpInside);
    toolbar->addSubview(cancel_);
    // The order of the titles must match the segment numbers in dataSetChange().
    mapType_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{
        ui::localized("Standard"), ui::localized("Satellite"), ui::localized("Hybrid")});
    mapType_->setFrame(ui::Rect(68, 8, 150, 28));
    mapType_->setSelectedSegmentIndex(0);
    mapType_->setFont(ui::Font::systemFont(11));
    mapType_->addTarget(
        *this, [this] { dataSetChange(mapType_->selectedSegmentIndex()); }, ui::ValueChanged);
    toolbar->addSubview(mapType_);
    route_ = std::make_shared<ui::Button>(ui::Rect(222, 6, 40, 32), ui::ButtonType::System);
    route_->setImage(ui::Image::icon("find-location-symbolic", 20));
    route_->addTarget(
        *this, [this] { Rout(); }, ui::TouchUpInside);
    toolbar->addSubview(route_);
    done_ = std::make_shared<ui::Button>(ui::Rect(bounds.width() - 56, 6, 52, 32), ui::ButtonType::System);
    done_->setTitle(ui::localized("Done"));
    done_->addTarget(
        *this, [this] { done(); }, ui::TouchUpInside);
    // Done has nothing to send when a received place is shown, and done() checks the mode again
    // for direct callers.
    done_->setEnabled(!checkView_);
    toolbar->addSubview(done_);
    root->addSubview(toolbar);
    setView(root);
}

void ChatMapViewController::viewWillLayoutSubviews() {
    const ui::Rect bounds = view()->bounds();
    // Pushed under a navigation bar there is no status bar above the search bar.
    const double top = navigationController() ? 0 : 20;
    searchBar_->setFrame(ui::Rect(0, top, bounds.width(), kSearchBarHeight));
    const double mapTop = top + kSearchBarHeight;
    // The centre is read before the resize and set again after it, so the same place stays in the
    // middle and, when picking, under the pin.
    const ui::Coordinate centre = mapView_->centerCoordinate();
    // In a view 568 high without a navigation bar the map starts at 64 and is 460 high. A
    // container too low for the bars gives 0 instead of a negative height.
    mapView_->setFrame(
        ui::Rect(0, mapTop, bounds.width(), std::max(0.0, bounds.height() - mapTop - kToolbarHeight)));
    mapView_->setCenterCoordinate(centre);
    toolbar_->setFrame(ui::Rect(0, bounds.height() - kToolbarHeight, bounds.width(), kToolbarHeight));
    // The pin's position depends on the map's new size in both modes, so it is placed last.
    placeMarker();
}

void ChatMapViewController::mapViewRegionDidChange(ui::MapView&) {
    // When picking, the pin is fixed to the view and the map slides beneath it, so nothing has to
    // move.
    if (checkView_) placeMarker();
}

void ChatMapViewController::placeMarker() {
    // Callers may come before the views exist.
    if (!pin_ || !mapView_) return;
    if (checkView_) {
        // The received place, marked where it lies.
        const ui::Point at =
            mapView_->convertCoordinate(ui::Coordinate{location_.latitude, location_.longitude});
        // The tip of the 30 by 30 marker is its bottom centre, hence 15 to the left and 30 up from
        // the point.
        pin_->setFrame(ui::Rect(at.x - 15, at.y - 30, 30, 30));
    } else {
        // The pin's bottom centre on the map's centre.
        const ui::Rect b = mapView_->bounds();
        // On a map of 320 by 460 the pin sits at 145, 200, which puts its tip at 160, 230, the
        // exact centre.
        pin_->setFrame(ui::Rect(b.width() / 2 - 15, b.height() / 2 - 30, 30, 30));
    }
}

void ChatMapViewController::close() {
    // Leaves the way the screen was entered: popped from a navigation stack, or dismissed when
    // there is none.
    if (auto* navigation = navigationController())
        navigation->popViewController(true);
    else
        dismissViewController(true);
}

void ChatMapViewController::done() {
    // Check mode never sends a location.
    if (checkView_) return;
    // The picture is drawn while the map is still on screen, then the screen closes.
    const std::string file = foundation::documentsDirectory() + "/map_snapshot.png";
    ui::Image picture;
    // If the snapshot fails the picture stays null and the location is still sent. The file name
    // is fixed, so each new snapshot replaces the last one.
    if (ui::snapshot(*mapView_, file)) {
        const ui::Image drawn = ui::Image::fromFile(file);
        // The drawn map is encoded again as JPEG at quality 0.1, which makes the picture handed to
        // the chat small at the cost of detail.
        picture = drawn.isNull() ? drawn : ui::Image::fromData(drawn.jpegData(0.1));
    }
    // The centre is also taken before closing, from the map as the user left it.
    const ui::Coordinate centre = mapView_->centerCoordinate();
    close();
    // A missing position counts as valid (0, 0), as the phone's does.
    if (actions_.sendLocation)
        actions_.sendLocation(LocationCoordinate{centre.latitude, centre.longitude}, picture);
}

void ChatMapViewController::cancel() {
    close();
    if (actions_.hideLocationView) actions_.hideLocationView();
}

void ChatMapViewController::Rout() {
    // Without a known position the route starts from a default coordinate. It ends at location_,
    // the place given at construction, not at the map's current centre.
    const LocationCoordinate from = userLocation_.value_or(LocationCoordinate{});
    // Nothing opens when no directions address is configured.
    if (actions_.openUrl && !settings_.directionsUrl.empty())
        actions_.openUrl(directionsUrl(settings_.directionsUrl, from, location_));
}

void ChatMapViewController::dataSetChange(int segment) {
    // Any segment other than 0 and 1 selects the hybrid tiles.
    tiles_ = segment == 0   ? settings_.standardTiles
             : segment == 1 ? settings_.satelliteTiles
                            : settings_.hybridTiles;
    mapView_->setTileURLTemplate(tiles_);
}

void ChatMapViewController::search(const std::string& text) {
    // Text that is empty or only blanks starts no lookup.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    geocoder_->geocodeAddressString(
        text, ui::tiedTo(*this, [this](std::optional<location::Placemark> place) {
            if (!place) return; // nothing found: the map stays
            TSK_DEBUG_INFO("Radius is %f", place->radiusKm);
            // Only the centre moves, with no zoom passed. In pick mode this puts the found place
            // under the pin; in check mode the marker stays with the received location.
            mapView_->setCenterCoordinate(ui::Coordinate{place->latitude, place->longitude});
        }));
}

void ChatMapViewController::searchButtonClicked(ui::SearchBar& bar) {
    search(bar.text());
    bar.resignFirstResponder();
}

void ChatMapViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    // Leaving the field searches too, without the search button.
    search(bar.text());
}

} // namespace zavrel::screens::chat
