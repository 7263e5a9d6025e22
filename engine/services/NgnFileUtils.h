// Paths under the documents folder and simple file operations. Failures are logged and reported by
// the result; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::engine {

class NgnFileUtils {
public:
    NgnFileUtils() = delete;

    static std::string getDocumentDirectory();
    // The documents folder with the relative path appended as a path component.
    static std::string generateFilePathFromFileOrDirectory(const std::string& relativePath);
    static bool isFileExist(const std::string& path);
    // Creates documents/relativePath (no intermediate levels) unless something exists there.
    static bool createDirectory(const std::string& relativePath);
    // a/b/c creates a, then a/b, then a/b/c.
    static bool createDirectoryAndSubDirectory(const std::string& relativePath);
    // Names of all entries of documents/relativePath (the flag is accepted and not used); none when
    // the folder cannot be read.
    static std::optional<std::vector<std::string>> listFileInDirectory(const std::string& relativePath,
                                                                       bool showDirectoryOnly);
    // True when nothing exists at the path afterwards.
    static bool deleteFileWithPath(const std::string& path);
    // Deletes every entry of the folder; true, also when the folder cannot be read.
    static bool deleteAllFilesInDirectory(const std::string& path);
    static bool moveFileFromSoure(const std::string& source, const std::string& destination);
    // Whether a file can be made in the folder (made first when missing): tried for real, since
    // permission bits say nothing of a read-only mount or of root.
    static bool isDirectoryWritable(const std::string& path);
    // The same; when it cannot be written, `why` gets the system's reason ("Not a directory").
    static bool isDirectoryWritable(const std::string& path, std::string& why);
    // The modification date; the current date when nothing exists at the path.
    static zavrel::foundation::Date getFileLastModified(const std::string& path);
};

} // namespace zavrel::engine
