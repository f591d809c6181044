/*
 * Writes a disc folder as an ISO 9660 + UDF image file. runImage follows a fixed order: check the
 * folder's layout, run the compliance check unless --no-check is given, open a TDvdImage, refuse
 * an output that is one of the image's own files, then copy the image into the output in 4 MiB
 * chunks with a progress bar. OutputFile removes a partly written regular file on every early
 * return; only a successful keep() leaves it in place.
 */
#include "cli/Image.h"

#include "cli/Build.h"
#include "cli/Check.h"
#include "cli/Progress.h"

#include "burning/DiscImage.h"
#include "burning/FolderCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cli {

namespace {

void fail(const std::string &subject, const std::string &reason) {
  std::fprintf(stderr, "vidorra-cli: %s: %s\n", subject.c_str(), reason.c_str());
}

// The image file being written; removed unless it was completed. A file that could not be
// opened is not ours to remove, nor is a device (an image written straight onto a stick).
class OutputFile {
public:
  // O_TRUNC empties an existing file at once, which is why runImage makes sure the output is not
  // an input before opening it. A character or block device is recorded so that it is never
  // unlinked.
  explicit OutputFile(const std::string &path) : m_path(path) {
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat st {};
    m_opened = m_fd >= 0;
    m_device = m_opened && ::fstat(m_fd, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
  }
  // Runs on every return from runImage, so an interrupt or error there removes the partial image
  // without any extra step.
  ~OutputFile() {
    if (m_fd >= 0)
      ::close(m_fd);
    if (m_opened && !m_kept && !m_device)
      ::unlink(m_path.c_str());
  }
  bool isOpen() const { return m_fd >= 0; }
  // Loops until all n bytes are written: a short write moves p forward, EINTR retries, and a
  // result of 0 counts as failure. errno is left as set for the caller's strerror.
  bool write(const uint8_t *p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(m_fd, p, n);
      if (w < 0 && errno == EINTR)
        continue;
      if (w <= 0)
        return false;
      p += w;
      n -= size_t(w);
    }
    return true;
  }
  // Closes the file and keeps it; false when the close reports a write error.
  bool keep() {
    // The descriptor is cleared before close, so the destructor never closes it a second time,
    // even when close fails. In that case m_kept stays false and the file is unlinked.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
      return false;
    m_kept = true;
    return true;
  }

private:
  std::string m_path;
  int m_fd = -1;
  bool m_opened = false, m_kept = false, m_device = false;
};

// True when `output` is one of the files the image is read from.
bool isInputFile(const TDvdImage &image, const std::string &output) {
  // An output that does not exist yet cannot be an input; fs::equivalent compares file identity,
  // so another path or a hard link to an input also matches.
  std::error_code ec;
  if (!fs::exists(output, ec))
    return false;
  for (const TDvdImage::TPlacedFile &f : image.Files())
    if (fs::equivalent(f.File.Path, output, ec))
      return true;
  return false;
}

} // namespace

std::string imageUsageText() {
  return "usage: vidorra-cli image DIR -o FILE.iso [--volume NAME] [--no-check]\n"
         "  DIR                       the disc folder (holding VIDEO_TS) or VIDEO_TS itself\n"
         "  -o, --output FILE         the image file to write (ISO 9660 + UDF)\n"
         "  --volume NAME             the disc's name (default: the disc folder's name)\n"
         "  --no-check                write the image even when the disc check finds faults\n";
}

std::optional<ImageRequest> parseImageArguments(const std::vector<std::string> &args, std::string &error,
                                                bool &help) {
  ImageRequest req;
  help = false;
  bool haveFolder = false, haveOutput = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    bool inlineValue = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inlineValue = true;
    }
    // "help" is a request for help only when it is the sole argument; anywhere else it is taken as
    // the folder.
    if (a == "-h" || a == "--help" || (a == "help" && args.size() == 1)) {
      help = true;
      return std::nullopt;
    }
    if (a == "-o" || a == "--output" || a == "--volume") {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          error = a + " needs a value";
          return std::nullopt;
        }
        value = args[++i];
      }
      // --volume may be given empty; runImage passes it on to TDvdImage::Open as it stands.
      if (a == "--volume") {
        req.volume = value;
      } else {
        if (value.empty()) {
          error = a + " needs a file name";
          return std::nullopt;
        }
        req.output = value;
        haveOutput = true;
      }
    } else if (a == "--no-check" && !inlineValue) {
      req.check = false;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown image option \"" + a + "\"";
      return std::nullopt;
    } else if (haveFolder) {
      error = "image takes one folder (\"" + req.folder + "\" and \"" + a + "\" were given)";
      return std::nullopt;
    } else {
      req.folder = a;
      haveFolder = true;
    }
  }
  if (!haveFolder) {
    error = "image needs the disc folder DIR";
    return std::nullopt;
  }
  if (!haveOutput) {
    error = "image needs the image file: -o FILE.iso";
    return std::nullopt;
  }
  return req;
}

int runImage(const ImageRequest &req) {
  const TFolderCheck check = CheckDiscFolder(req.folder);
  // A TFolderCheck that tests false carries both a short reason and a detail, and both are
  // printed.
  if (!check) {
    fail(req.folder, check.Text + " (" + check.Detail + ")");
    return 1;
  }
  if (req.check) {
    bool interrupted = false;
    if (!checkBeforeWriting(req.folder, interrupted))
      return interrupted ? 130 : 1;
  }
  std::string error;
  // With no --volume, an empty name is passed on to Open.
  std::unique_ptr<TDvdImage> image = TDvdImage::Open(req.folder, req.volume.value_or(""), error);
  if (!image) {
    fail(req.folder, error);
    return 1;
  }
  // Files that are left out are only listed; the image is still written without them.
  if (!image->LeftOut().empty()) {
    std::string names;
    for (const std::string &n : image->LeftOut())
      names += (names.empty() ? "" : ", ") + n;
    std::fprintf(stderr, "vidorra-cli: %s: not on the image (not part of DVD-Video): %s\n",
                 req.folder.c_str(), names.c_str());
  }
  // This must come before OutputFile opens the output, because opening it with O_TRUNC would empty
  // the very input being read.
  if (isInputFile(*image, req.output)) {
    fail(req.output, "is a file of the disc folder itself");
    return 1;
  }

  OutputFile out(req.output);
  if (!out.isOpen()) {
    fail(req.output, std::strerror(errno));
    return 1;
  }
  // 4 << 20 = 4194304 bytes per read.
  constexpr size_t kChunk = 4u << 20;
  std::vector<uint8_t> buffer(kChunk);
  ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
  const double total = double(image->Size());
  for (;;) {
    // Checked before each chunk; returning here destroys `out`, which unlinks the partial image as
    // the message says.
    if (interruptRequested()) {
      bar.finish();
      std::fprintf(stderr, "vidorra-cli: interrupted; the partial image %s is removed\n", req.output.c_str());
      return 130;
    }
    // A negative count means a read error, explained by Error(); 0 means the image has been read
    // to its end.
    const int64_t n = image->Read(buffer.data(), buffer.size());
    if (n < 0) {
      bar.finish();
      fail(req.output, "not written: " + image->Error());
      return 1;
    }
    if (n == 0)
      break;
    if (!out.write(buffer.data(), size_t(n))) {
      // errno is saved before bar.finish(), whose own output could change it.
      const std::string reason = std::strerror(errno);
      bar.finish();
      fail(req.output, reason);
      return 1;
    }
    // The fraction is the bytes read so far over the total size, e.g. 2 GiB of 4 GiB gives 0.5.
    bar.update(double(image->Position()) / total, "writing image");
  }
  // A failing close can report a write that failed late; the file is then removed like any other
  // failed image.
  if (!out.keep()) {
    const std::string reason = std::strerror(errno);
    bar.finish();
    fail(req.output, reason);
    return 1;
  }
  bar.finish();
  std::printf("Image:   %s\n", req.output.c_str());
  std::printf("Volume:  %s (ISO 9660: %s)\n", image->VolumeName().c_str(), image->IsoVolumeName().c_str());
  std::printf("%zu file(s), %llu sectors of 2048 bytes\n", image->Files().size(),
              static_cast<unsigned long long>(image->Size() / TDvdImage::kSector));
  return 0;
}

} // namespace cli
