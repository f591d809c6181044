#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Wide-path file helpers. File names are Unicode (UTF-8 in std::string) throughout the
// program. On Windows the paths handed to the system get the long-path prefix so that
// names longer than the classic path limit work; elsewhere paths are used as they are.
namespace widepath {

// The long-path form of a path: "\\?\" + path; a UNC path ("\\server\share") becomes
// "\\?\UNC\server\share"; a path already starting with "\\?" is returned unchanged.
std::string longPathName(const std::string &path);
// Removes a leading long-path prefix of four characters ("\\?\"), if any.
std::string stripLongPathPrefix(const std::string &path);

bool deleteFile(const std::string &path);
bool fileExists(const std::string &path);
bool folderExists(const std::string &path);
// True when the folder exists and holds at least one entry.
bool folderHasEntries(const std::string &path);
// Size in bytes, -1 when the file does not exist.
int64_t fileSize(const std::string &path);
// Creates the folder and all missing parents; true when it exists afterwards, otherwise
// the system's reason in *error when given.
bool forceFolders(const std::string &path, std::string *error = nullptr);

// Writes the same bytes to every file of `names`, all or none: each copy goes to
// "<name>.tmp" first, and only when every copy is complete are they renamed to their names,
// so that a failure never leaves a truncated file behind (nor an old one replaced). Raises
// std::runtime_error naming the file and the reason, "disk full" when the device (or the
// file size limit of the process) has no room left.
void writeFileCopies(const std::vector<std::string> &names, const void *data, size_t size);

// The reason of a failed write for the error number of the system: "disk full" when the
// device (or the file size limit of the process) has no room left, else the system's text.
std::string writeFailureText(int err);

// Names (without folder) of the files in folder matching mask ('*' and '?' wildcards, letters
// compared without case), sorted.
std::vector<std::string> findFiles(const std::string &folder, const std::string &mask);
// Sets or clears the read-only attribute (the owner's write permission).
bool setReadOnly(const std::string &path, bool readOnly);
// The short (8.3) form of a path where the file system has one; the path itself elsewhere.
std::string shortPathName(const std::string &path);

bool isPathDelimiter(char c);
std::string includeTrailingPathDelimiter(const std::string &path);
std::string excludeTrailingPathDelimiter(const std::string &path);
// Folder of a file name, with its trailing delimiter ("" when there is none).
std::string extractFilePath(const std::string &fileName);
std::string extractFileName(const std::string &fileName);
// Extension with its dot (".vob"), "" when there is none.
std::string extractFileExt(const std::string &fileName);
std::string changeFileExt(const std::string &fileName, const std::string &ext);

} // namespace widepath
