/*
 * Accepts an address only when Qt's strict parser does, it names a host and its scheme is http or
 * https.
 */
#include "platform/foundation/WebAddress.h"

#include <QUrl>

namespace zavrel::foundation {

bool isWebAddress(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

} // namespace zavrel::foundation
