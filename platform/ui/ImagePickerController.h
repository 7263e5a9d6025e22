// Choosing a picture. On the desktop the library is the file system: presenting the picker opens a
// file dialog for images, and the delegate hears the picture or the cancel, as on the phone. Where
// the file comes from is behind ImageFileChooser, so a test (or another desktop) can stand in for the
// dialog. The camera source shows the camera's live picture with a shutter button; its still goes to
// the delegate the same way. Which cameras exist follows the machine's camera configuration.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Object.h"
#include "platform/ui/ViewController.h"

namespace ui {

class Button;
class CameraFeed;
class CameraPreview;
class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };
enum class ImagePickerControllerCameraDevice { Rear, Front };

// What was picked: a "public.image" picture or a "public.movie" movie.
struct ImagePickerMediaInfo {
    std::string mediaType;    // "public.image" or "public.movie"
    std::string mediaURL;     // file:// URL of a picked movie
    Image originalImage;      // as chosen, unedited
    Image editedImage;        // null unless editing is allowed (the same picture: there is no editor yet)
    std::string referenceURL; // file:// URL of the chosen file; empty for a camera's still
};

class ImagePickerControllerDelegate : public virtual Object {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void didFinishPickingMediaWithInfo(ImagePickerController&, const ImagePickerMediaInfo&) {}
    // Also when the chosen file is no picture (the picker says so first).
    virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

// Asks a person for an image file; done hears the path, or an empty one when they cancelled.
class ImageFileChooser {
public:
    virtual ~ImageFileChooser() = default;
    virtual void chooseImageFile(const std::string& title,
                                 std::function<void(const std::string& path)> done) = 0;
};

class ImagePickerController : public ViewController {
public:
    ImagePickerController();
    ~ImagePickerController() override;

    static bool isSourceTypeAvailable(ImagePickerControllerSourceType type);
    static bool isCameraDeviceAvailable(ImagePickerControllerCameraDevice device);
    // The chooser every picker uses from now on; null puts back the desktop's file dialog.
    static void setFileChooser(std::shared_ptr<ImageFileChooser> chooser);

    ImagePickerControllerSourceType sourceType() const { return source_; }
    void setSourceType(ImagePickerControllerSourceType t) { source_ = t; }
    // What may be picked: "public.image", "public.movie" (a file FFmpeg opens as a movie), or both.
    const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
    void setMediaTypes(std::vector<std::string> types) { mediaTypes_ = std::move(types); }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool on) { allowsEditing_ = on; }
    ImagePickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePickerControllerDelegate* d) { delegate_ = d; }

    // The camera source: which camera (the other one, or the only one, when it is missing).
    ImagePickerControllerCameraDevice cameraDevice() const { return cameraDevice_; }
    void setCameraDevice(ImagePickerControllerCameraDevice d) { cameraDevice_ = d; }
    // Gives the picture the camera shows now to the delegate (the shutter button does this); false
    // when no picture has come yet, or the camera has stopped (a still taken, a cancel).
    bool takePicture();
    // The camera source's live picture and its buttons (null for the other sources).
    CameraPreview* cameraPreview() const { return preview_.get(); }
    Button* shutterButton() const { return shutter_.get(); }
    // The camera is on but its first picture has not come: the shutter is not enabled yet.
    bool isWaitingForCamera() const;
    Button* cancelButton() const { return cancel_.get(); }
    // The camera switch: the other camera, when this machine has one (hidden otherwise).
    Button* switchButton() const { return switch_.get(); }
    void rotateCameras();

    // Presented (presentViewController), the picker asks for a file once, or starts the camera; the
    // delegate dismisses it.
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void loadView() override;

private:
    void loadCameraView();
    void startCamera();
    void cancel();
    void finishWithFile(const std::string& path);
    bool allowsPictures() const;
    bool allowsMovies() const;
    ImagePickerControllerSourceType source_ = ImagePickerControllerSourceType::PhotoLibrary;
    ImagePickerControllerCameraDevice cameraDevice_ = ImagePickerControllerCameraDevice::Rear;
    bool allowsEditing_ = false;
    bool asked_ = false;
    std::vector<std::string> mediaTypes_{"public.image"};
    Weak<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<CameraPreview> preview_;
    std::shared_ptr<Button> shutter_, cancel_, switch_;
    std::unique_ptr<CameraFeed> feed_;
};

} // namespace ui
