// libFuzzer target for project files (*.Vidproj). The bytes are the file; "%WORK%" in them
// stands for the target's own folder, which holds a media file ("clip.mpg", 2048 bytes) and
// subtitle files ("subs.srt", "subs.idx" + "subs.sub") for the project to name, so that inputs
// reach the segments' checks and the subtitle readers behind them. A project that loads is
// written back and read again: the second reading gives the same project.

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <cstdlib>

#include "FuzzSupport.h"
#include "model/Project.h"
#include "shell/ProjectFile.h"

namespace {

const std::string &mediaFolder() {
  static const std::string dir = [] {
    const auto d = fuzz::workDir() / "media";
    std::filesystem::create_directories(d);
    fuzz::writeFile(d / "clip.mpg", std::string(2048, '\0'));
    fuzz::writeFile(d / "subs.srt", "1\n00:00:01,000 --> 00:00:02,500\nHello <i>there</i>\n\n"
                                    "2\n00:00:03,000 --> 00:00:04,000\nBye\n");
    fuzz::writeFile(d / "subs.idx", "size: 720x576\npalette: 000000, ffffff, 808080, ff0000\n"
                                    "id: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n");
    fuzz::writeFile(d / "subs.sub", std::string(2048, '\0'));
    return d.string();
  }();
  return dir;
}

// Loads a project file; the project's XML when it loaded, else empty.
QByteArray loadAndWrite(const QString &path) {
  TVideo_segments_collection segments;
  TMenuStorage menu;
  TProjectFile file(segments, menu);
  if (!file.LoadProject(path))
    return {};
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  if (!file.WriteXml(out))
    std::abort();
  return out.data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  bytes.replace("%WORK%", QByteArray::fromStdString(mediaFolder()));
  const auto path = fuzz::workDir() / "project.Vidproj";
  fuzz::writeFile(path, std::string_view(bytes.constData(), size_t(bytes.size())));
  const QString name = QString::fromStdString(path.string());
  const QByteArray first = loadAndWrite(name);
  if (first.isEmpty())
    return 0;
  // What was loaded survives saving: the saved file loads, and to the same project.
  fuzz::writeFile(path, std::string_view(first.constData(), size_t(first.size())));
  if (loadAndWrite(name) != first)
    std::abort();
  return 0;
}
