// Contact files the address book cannot read are told to the person once per run, not only logged: a
// person missing from the contacts would otherwise go unexplained. The application installs the teller
// (an alert); the address book reports each file it cannot read, from whichever thread reads it.
#pragma once

#include <functional>
#include <string>

namespace zavrel::addressbook {

// file: the path; reason: why it was not read ("it cannot be opened", "it holds no contact card").
using UnreadableContactFileTeller = std::function<void(const std::string& file, const std::string& reason)>;

// Replaces the teller (none: files are only logged). Files told before stay told.
void setUnreadableContactFileTeller(UnreadableContactFileTeller teller);

// Logs the file and tells the teller, the first time a file is reported in this run. True when told.
bool reportUnreadableContactFile(const std::string& file, const std::string& reason);

} // namespace zavrel::addressbook
