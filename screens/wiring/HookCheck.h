// The hooks the running application leaves empty on purpose, in one table with the reason, and the
// check that every other hook of the wiring's hosts is set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/HookList.h"

namespace zavrel::wiring {

struct EmptyOnPurpose {
    const char* host; // as the wiring names it (iZavrelAppDelegate::wiredHooks)
    const char* hook;
    const char* reason; // "to be wired: <feature>" for a road that is still missing
};

// The table, in one place.
const std::vector<EmptyOnPurpose>& hooksEmptyOnPurpose();

// "host: hook" for each hook of these hosts that is empty and not in the table; empty when the
// wiring gave every hook it must.
std::vector<std::string> unexplainedEmptyHooks(const std::map<std::string, ui::HookList>& hosts);
// "host: hook" for each table entry that is set after all or names a host or hook these hosts do
// not have, so the table cannot outlive what it explains.
std::vector<std::string> staleEmptyOnPurpose(const std::map<std::string, ui::HookList>& hosts);

} // namespace zavrel::wiring
