/*
 * Turns a scanned text into one of four outcomes and moves the scan line by one step. Both
 * functions work on values and change no shared state.
 */
#include "screens/sharing/QRScanOutcome.h"

#include "platform/qr/FriendCode.h"

namespace zavrel::sharing {

ScanOutcome scanOutcome(std::string_view scanned) {
    const auto code = qr::readScannedCode(scanned);
    switch (code.kind) {
    case qr::ScannedCode::Kind::Friend:
        if (!code.friendId) return {ScanOutcome::Kind::NoUserId, {}};
        return {ScanOutcome::Kind::LookUp, *code.friendId};
    case qr::ScannedCode::Kind::Link:
        return {ScanOutcome::Kind::OpenLink, code.firstLine};
    case qr::ScannedCode::Kind::Text:
        break;
    }
    return {ScanOutcome::Kind::ShowText, code.firstLine};
}

// Going down from 139 gives 140 and turns, so the next tick gives 139 again.
ScanLine ScanLine::next() const {
    ScanLine line = *this;
    if (!line.upOrdown) {
        ++line.num;
        if (line.num >= kLastStep) line.upOrdown = true;
    } else {
        --line.num;
        if (line.num <= 0) line.upOrdown = false;
    }
    return line;
}

} // namespace zavrel::sharing
