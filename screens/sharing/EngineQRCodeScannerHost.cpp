/*
 * Forwards the scanner's camera and directory requests to the contacts host and builds the details
 * screen from a record that host turns into a contact.
 */
#include "screens/sharing/EngineQRCodeScannerHost.h"

#include "screens/contacts/ContactDetailsController.h"

namespace zavrel::sharing {

EngineQRCodeScannerHost::EngineQRCodeScannerHost(std::shared_ptr<contacts::EngineContactsHost> contacts)
    : contacts_(std::move(contacts)) {}

std::optional<av::CameraDevice> EngineQRCodeScannerHost::scannerCamera() {
    return contacts_->scannerCamera();
}

std::vector<contacts::DirectoryRecord> EngineQRCodeScannerHost::lookupDirectory(const std::string& xtarnId) {
    return contacts_->lookupDirectory(xtarnId);
}

std::shared_ptr<ui::ViewController>
EngineQRCodeScannerHost::contactDetailsScreen(const contacts::DirectoryRecord& record) {
    auto contact = contacts_->contactForRecord(record);
    // A record that yields no contact gives a null screen, so callers have to test the result
    // before showing it.
    if (!contact) return nullptr;
    auto details = std::make_shared<contacts::ContactDetailsController>(contacts_);
    details->setContact(contacts::detailsContactOf(*contact));
    return details;
}

} // namespace zavrel::sharing
