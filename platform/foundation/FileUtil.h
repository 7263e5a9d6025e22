// Small file helpers shared by the foundation classes.
#pragma once

#include <string>
#include <string_view>

namespace zavrel::foundation {

// Whole file into out; false with *error set when it cannot be read.
bool readFile(const std::string& path, std::string& out, std::string* error = nullptr);
// Writes a temporary file beside path and renames it over path, so readers see the old or the new
// content, never a mix. durable also flushes the data to the disk before the rename (slow: a few
// milliseconds). mode is the permission of the new file (e.g. 0600 for secrets). Creates missing
// folders.
bool writeFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                         unsigned mode = 0644, bool durable = true);
// Removes the temporary files writeFileAtomically left beside path when the process was killed before
// their rename (each a full copy). Only for a path no other process is writing. Returns how many went.
int removeAtomicWriteLeftovers(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool ensureDirectory(const std::string& path);
bool fileExists(const std::string& path);

} // namespace zavrel::foundation
