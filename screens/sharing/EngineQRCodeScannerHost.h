// The scanner over the running engine: the contacts screens' camera and directory lookup, and their
// details screen.
#pragma once

#include <memory>

#include "screens/contacts/EngineContactsHost.h"
#include "screens/sharing/QRCodeReaderViewController.h"

namespace zavrel::sharing {

class EngineQRCodeScannerHost : public QRCodeScannerHost {
public:
    explicit EngineQRCodeScannerHost(std::shared_ptr<contacts::EngineContactsHost> contacts);

    std::optional<av::CameraDevice> scannerCamera() override;
    std::vector<contacts::DirectoryRecord> lookupDirectory(const std::string& xtarnId) override;
    std::shared_ptr<ui::ViewController>
    contactDetailsScreen(const contacts::DirectoryRecord& record) override;

private:
    std::shared_ptr<contacts::EngineContactsHost> contacts_;
};

} // namespace zavrel::sharing
