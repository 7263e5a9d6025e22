// Choosing a picture. On the desktop the library is the file system: presenting the picker opens a
// file dialog for images, and the delegate hears the picture or the cancel, as on the phone. Where
// the file comes from is behind ImageFileChooser, so a test (or another desktop) can stand in for the
// dialog. The camera is not a source here yet.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Object.h"
#include "platform/ui/ViewController.h"

namespace ui {

class ImagePickerController;

enum class ImagePickerControllerSourceType { PhotoLibrary, Camera, SavedPhotosAlbum };

// What was picked: "public.image" pictures only for now.
struct ImagePickerMediaInfo {
    std::string mediaType;    // "public.image"
    Image originalImage;      // as chosen, unedited
    Image editedImage;        // null unless editing is allowed (the same picture: there is no editor yet)
    std::string referenceURL; // file:// URL of the chosen file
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
    // The chooser every picker uses from now on; null puts back the desktop's file dialog.
    static void setFileChooser(std::shared_ptr<ImageFileChooser> chooser);

    ImagePickerControllerSourceType sourceType() const { return source_; }
    void setSourceType(ImagePickerControllerSourceType t) { source_ = t; }
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool on) { allowsEditing_ = on; }
    ImagePickerControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(ImagePickerControllerDelegate* d) { delegate_ = d; }

    // Presented (presentViewController), the picker asks for a file once; the delegate dismisses it.
    void viewDidAppear(bool animated) override;
    void loadView() override;

private:
    void finishWithFile(const std::string& path);
    ImagePickerControllerSourceType source_ = ImagePickerControllerSourceType::PhotoLibrary;
    bool allowsEditing_ = false;
    bool asked_ = false;
    Weak<ImagePickerControllerDelegate> delegate_;
};

} // namespace ui
