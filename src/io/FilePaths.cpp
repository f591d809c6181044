/*
 * Implements the path and file helpers on std::filesystem. Every path handed to the system first
 * goes through sysPath: on Windows its UTF-8 bytes are read as char8_t and the long-path prefix is
 * added, and elsewhere the string is used as it is. The helpers report failure through return
 * values, -1 or an error text instead of exceptions; writeFileCopies is the exception and throws.
 * Name splitting works on the last delimiter, and a colon counts as a delimiter too.
 */
#include "io/FilePaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace widepath {

namespace {
// On Windows the bytes are taken as UTF-8, so non-ASCII names keep their characters instead of
// being read in the local code page.
fs::path toPath(const std::string &p) {
#ifdef _WIN32
  return fs::path(std::u8string(p.begin(), p.end()));
#else
  return fs::path(p);
#endif
}

// The name handed to the system's file functions.
fs::path sysPath(const std::string &p) {
#ifdef _WIN32
  return toPath(longPathName(p));
#else
  return toPath(p);
#endif
}

// Scans from the end and returns the index of the last delimiter or ':', so "C:file.txt" splits
// after the colon. Returns npos when there is none.
size_t lastDelimiter(const std::string &s) {
  for (size_t i = s.size(); i > 0; --i)
    if (isPathDelimiter(s[i - 1]) || s[i - 1] == ':')
      return i - 1;
  return std::string::npos;
}
} // namespace

std::string longPathName(const std::string &path) {
  // rfind at position 0 only tests the prefix. Example: "\\srv\share\a" loses its two leading
  // backslashes and becomes "\\?\UNC\srv\share\a".
  if (path.rfind("\\\\?", 0) == 0)
    return path;
  if (path.rfind("\\\\", 0) == 0)
    return "\\\\?\\UNC\\" + path.substr(2);
  return "\\\\?\\" + path;
}

std::string stripLongPathPrefix(const std::string &path) {
  if (path.rfind("\\\\?\\", 0) == 0)
    return path.substr(4);
  return path;
}

bool deleteFile(const std::string &path) {
  std::error_code ec;
  // remove returns false when nothing was there, so deleting a missing file counts as a failure.
  return fs::remove(sysPath(path), ec) && !ec;
}

std::string writeFailureText(int err) {
  if (err == ENOSPC || err == EFBIG
#ifdef EDQUOT
      || err == EDQUOT
#endif
  )
    return "disk full";
  // An errno of 0 means no reason was recorded, so the generic text is used.
  return err ? std::strerror(err) : "write error";
}

void writeFileCopies(const std::vector<std::string> &names, const void *data, size_t size) {
  // These are the temporaries created so far, including the one whose write just failed; on any
  // failure each of them is deleted.
  std::vector<std::string> temps;
  auto discardTemps = [&temps] {
    for (const auto &t : temps)
      deleteFile(t);
  };
  for (const auto &name : names) {
    temps.push_back(name + ".tmp");
    // errno is cleared so that a failure which sets no errno gives the generic text instead of a
    // stale reason.
    errno = 0;
    std::FILE *f = std::fopen(sysPath(temps.back()).string().c_str(), "wb");
    // fflush is part of the check because fwrite can report the full count while bytes still sit
    // in the buffer.
    bool ok = f && std::fwrite(data, 1, size, f) == size && std::fflush(f) == 0;
    int err = errno;
    // A failed close also fails the copy, but an earlier failure keeps its own error number.
    if (f && std::fclose(f) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      discardTemps();
      throw std::runtime_error("\"" + extractFileName(name) + "\" cannot be written: " + writeFailureText(err));
    }
  }
  // Renaming starts only after every copy is written. Example: with two names, a full disk while
  // writing the second temp deletes both temps, and neither target is touched.
  for (size_t i = 0; i < names.size(); ++i) {
    std::error_code ec;
    fs::rename(sysPath(temps[i]), sysPath(names[i]), ec);
    if (ec) {
      discardTemps();
      throw std::runtime_error("\"" + extractFileName(names[i]) + "\" cannot be written: " + ec.message());
    }
  }
}

bool fileExists(const std::string &path) {
  std::error_code ec;
  return fs::is_regular_file(sysPath(path), ec);
}

bool folderExists(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(sysPath(path), ec);
}

bool folderHasEntries(const std::string &path) {
  std::error_code ec;
  if (!folderExists(path))
    return false;
  // Any entry counts, file or folder. A folder that cannot be listed reports false.
  fs::directory_iterator it(sysPath(path), ec);
  return !ec && it != fs::directory_iterator();
}

int64_t fileSize(const std::string &path) {
  std::error_code ec;
  auto size = fs::file_size(sysPath(path), ec);
  return ec ? -1 : int64_t(size);
}

bool forceFolders(const std::string &path, std::string *error) {
  if (path.empty())
    return true;
  std::error_code ec;
  // The trailing delimiter is removed before creating. Success is judged by whether the folder
  // exists afterwards, so an already existing folder succeeds. "not a folder" covers the case
  // where the call reported no error yet no folder is there.
  fs::create_directories(sysPath(excludeTrailingPathDelimiter(path)), ec);
  if (folderExists(path))
    return true;
  if (error)
    *error = ec ? ec.message() : std::string("not a folder");
  return false;
}

namespace {
// Matches recursively. '*' tries every rest of the name, from the current character to the end,
// and '?' takes any one character. Example: "*.vob" against "VTS_01_1.VOB" tries each start until
// ".VOB" matches without case.
bool wildcardMatch(const char *m, const char *n) {
  for (; *m; ++m, ++n) {
    if (*m == '*') {
      for (const char *t = n;; ++t) {
        if (wildcardMatch(m + 1, t))
          return true;
        if (!*t)
          return false;
      }
    }
    if (!*n)
      return false;
    if (*m != '?' &&
        std::tolower(static_cast<unsigned char>(*m)) != std::tolower(static_cast<unsigned char>(*n)))
      return false;
  }
  // A match needs the name and the mask to be used up together.
  return !*n;
}
} // namespace

std::vector<std::string> findFiles(const std::string &folder, const std::string &mask) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error ends the listing quietly; the names found before it are still returned.
  for (fs::directory_iterator it(sysPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec))
      continue;
    std::string name = it->path().filename().string();
    if (wildcardMatch(mask.c_str(), name.c_str()))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool setReadOnly(const std::string &path, bool readOnly) {
  std::error_code ec;
  // Only the owner's write bit changes; other permissions stay as they are.
  fs::permissions(sysPath(path), fs::perms::owner_write,
                  readOnly ? fs::perm_options::remove : fs::perm_options::add, ec);
  return !ec;
}

std::string shortPathName(const std::string &path) {
  return path;
}

bool isPathDelimiter(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

std::string includeTrailingPathDelimiter(const std::string &path) {
  if (!path.empty() && isPathDelimiter(path.back()))
    return path;
#ifdef _WIN32
  return path + '\\';
#else
  return path + '/';
#endif
}

std::string excludeTrailingPathDelimiter(const std::string &path) {
  std::string r = path;
  // size > 1 keeps a lone root delimiter such as "/".
  while (r.size() > 1 && isPathDelimiter(r.back()))
    r.pop_back();
  return r;
}

std::string extractFilePath(const std::string &fileName) {
  size_t i = lastDelimiter(fileName);
  return i == std::string::npos ? std::string() : fileName.substr(0, i + 1);
}

std::string extractFileName(const std::string &fileName) {
  size_t i = lastDelimiter(fileName);
  return i == std::string::npos ? fileName : fileName.substr(i + 1);
}

std::string extractFileExt(const std::string &fileName) {
  std::string name = extractFileName(fileName);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string changeFileExt(const std::string &fileName, const std::string &ext) {
  std::string ext0 = extractFileExt(fileName);
  // Example: "a.b.avi" with ".mkv" gives "a.b.mkv"; a name without an extension just gets ext
  // appended.
  return fileName.substr(0, fileName.size() - ext0.size()) + ext;
}

} // namespace widepath
