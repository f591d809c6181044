// libFuzzer target for the readers of outside subtitle input. The first byte chooses the
// reader: even, the bytes are an SRT file; odd, they are an IDX file and a SUB file split at
// the first "\n--SUB--\n". The units handed out are checked against the format's limits.

#include <algorithm>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "subtitles/SubtitleFiles.h"

namespace {

using fuzz::workDir;
using fuzz::writeFile;

// Draws each text line as a row pair of codes taken from its characters, in a bitmap just
// big enough, centred above the bottom of the picture: real units of every size without the
// cost of drawing a whole picture per subtitle.
bool blocks(const TSttFile &, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
            TSubPictureBitmap &b) {
  size_t longest = 2;
  for (const auto &line : frame.Lines)
    longest = std::max(longest, line.size());
  const int lines = std::clamp(int(frame.Lines.size()), 1, 20);
  b.Width = b.Stride = int(std::min<size_t>(longest, 720)) & ~1;
  b.Height = 2 * lines;
  b.X = (720 - b.Width) / 2;
  b.Y = (isPal ? 572 : 476) - b.Height - 4;
  b.Pixels.assign(size_t(b.Width * b.Height), 0);
  for (int l = 0; l < lines && l < int(frame.Lines.size()); ++l) {
    const auto &line = frame.Lines[size_t(l)];
    for (int x = 0; x < b.Width && x < int(line.size()); ++x)
      b.Pixels[size_t((2 * l) * b.Width + x)] = b.Pixels[size_t((2 * l + 1) * b.Width + x)] =
          uint8_t(line[size_t(x)] & 3);
  }
  b.Colours = {0xFF000000, 0x0000FF, 0xFFFFFF, 0};
  palette.Add(0x0000FF);
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const std::string bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
  std::filesystem::path open;
  if ((data[0] & 1) == 0) {
    open = workDir() / "f.srt";
    writeFile(open, bytes);
  } else {
    const std::string sep = "\n--SUB--\n";
    size_t at = bytes.find(sep);
    writeFile(workDir() / "f.idx", bytes.substr(0, at));
    writeFile(workDir() / "f.sub", at == std::string::npos ? std::string() : bytes.substr(at + sep.size()));
    open = workDir() / "f.idx";
  }
  TDVDPalette palette;
  TSttList list(&palette);
  list.SetTextRenderer(&blocks);
  TSttFile *file = list.AddFile();
  file->code_page = 1250 + (data[0] >> 1) % 9;
  file->Open(open.string());
  list.Prepare();
  TSttPacket packet;
  for (int n; (n = list.NextPacket(packet, (data[0] & 2) != 0)) >= 0;)
    if (n > 65535 || (n > 0 && n != packet.Size))
      std::abort();
  return 0;
}
