// Whether an address that came from outside (a server's reply, a scanned code, a link in a page) may be
// opened as a web page: local files, scripts and other programs' schemes never are.
#pragma once

#include <string>

namespace zavrel::foundation {

// An http or https address with a host, the scheme in any case.
bool isWebAddress(const std::string& url);

} // namespace zavrel::foundation
