// The upload list of the video page: the videos of "app/video/" as rows; a tap sends one, or queues
// it while another goes; each waiting or sending row has a cancel button; a row can be deleted. The
// list follows the current video by its file name, so that a rebuild of the rows, a delete above it
// or the 3 s wait before sending never send or mark another video. This is the list's state; the
// page's table shows rowState() of each row. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/sharing/MVideoInfo.h"
#include "screens/sharing/VideoManagerUtil.h"
#include "screens/sharing/VideoUploadQueue.h"

namespace zavrel::sharing {

inline constexpr char kVideoStartUpload[] = "VideoStartUpload";

class UploadTableViewController : public UploadProcessDelegate {
public:
    // Longitude and latitude in degrees, none while no position is known.
    using LocationSource = std::function<std::optional<std::pair<double, double>>()>;

    struct RowState {
        std::string name;
        std::string detail;   // label 12: "N/A" until loaded, then "<duration>  <size> MB"
        std::string progress; // label 14: "" or "<n>%"
        bool showsUploadImage = true;
        bool showsCancel = false;
        bool hasPicture = false;
    };

    UploadTableViewController();
    ~UploadTableViewController() override;

    void setServerAddress(const std::string& address) { _serverAddress = "http://" + address; }
    const std::string& serverAddress() const { return _serverAddress; }
    void setManager(VideoManagerUtil* manager);
    void initLocation(LocationSource source) { locationSource_ = std::move(source); }
    // New rows; the current video keeps its place by name, queued names no longer among the rows are
    // dropped.
    void setData(std::vector<std::shared_ptr<MVideoInfo>> videos);

    int numberOfRows() const { return int(_videoUploadInfor.size()); }
    static const char* sectionTitle() { return "Local video"; }
    // Starts loading a record not loaded yet, as showing a row does.
    RowState rowState(int row);

    void didSelectRow(int row);
    void cancelUpload(int row);
    void deleteRow(int row);

    void uploadedPercent(float percent) override;
    void uploadResult(int status, const std::string& name) override;

    int currentRow() const;
    bool uploading() const { return _uploading; }
    const VideoUploadQueue& queue() const { return _uploadQueue; }
    // The wait between choosing a video and sending it (3.0 s).
    void setStartDelay(double seconds) { startDelay_ = seconds; }
    // Called after every change of the rows' states (the page reloads its table).
    void setReloadHandler(std::function<void()> reload) { reload_ = std::move(reload); }

private:
    int rowOfName(const std::string& name) const;
    void startNextQueued();
    void startCurrent();
    void startUplpad(const std::string& name, unsigned ticket);
    void giveUpCurrent();
    void reload();

    std::vector<std::shared_ptr<MVideoInfo>> _videoUploadInfor;
    VideoManagerUtil* videoUtils = nullptr; // not owned
    std::string _serverAddress;
    std::string currentName_; // the video being uploaded, empty for none
    bool _uploading = false;
    VideoUploadQueue _uploadQueue;
    std::string progressText_;
    LocationSource locationSource_;
    double startDelay_ = 3.0;
    unsigned ticket_ = 0; // a wait that started under another ticket sends nothing
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void()> reload_;
};

} // namespace zavrel::sharing
