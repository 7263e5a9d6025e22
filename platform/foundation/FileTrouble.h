// Files the program found it could not use: one it set aside as unreadable (an empty one took its place)
// or one it left alone because it could not open it (locked, busy, read-only). The window tells the
// user of each, once, naming where the file is.
#pragma once

#include <functional>
#include <string>

namespace zavrel::foundation {

struct FileTrouble {
    std::string what;   // what the file holds, a text of the localisation table ("The message history")
    std::string file;   // the file's path
    std::string keptAs; // where it was set aside; empty when it was left in place
    std::string reason; // why, as the library said it
};

// Reports a trouble (and logs it as a warning); any thread. The same trouble of a file is told once per
// process; those reported before a teller is set wait for it.
void reportFileTrouble(FileTrouble trouble);

// Who tells the user: called with each trouble once, on the thread that reported it (the ones that
// waited, on the caller's). An empty function stops telling; later troubles wait again.
void setFileTroubleTeller(std::function<void(const FileTrouble&)> teller);

} // namespace zavrel::foundation
