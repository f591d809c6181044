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

bool blocks(const TSttFile &, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
            TSubPictureBitmap &b) {
  b.Width = b.Stride = 720;
  b.Height = isPal ? 572 : 476;
  b.Y = 2;
  b.Pixels.assign(size_t(b.Width * b.Height), 0);
  int y = 500;
  for (const auto &line : frame.Lines) {
    for (int x = 0; x < int(std::min<size_t>(line.size(), 720)); ++x)
      if (y >= 0 && y < b.Height)
        b.Pixels[size_t(y * 720 + x)] = uint8_t(line[size_t(x)] & 3);
    y -= 30;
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
