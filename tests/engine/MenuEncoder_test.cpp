// The menu encoder on a small page source of its own: the menu VOB read back with ffprobe,
// ffmpeg's MPEG-2 and dvdsub decoders and libdvdread's NAV pack reader.

#include "authoring/IfoCommands.h"
#include "engine/ConversionJob.h"
#include "engine/MenuEncoder.h"
#include "io/FileCluster.h"
#include "io/SpannedFileStream.h"
#include "subtitles/DVDPalette.h"
#include "subtitles/SubtitleFiles.h"
#include "support/GeneratedClips.h"
#include "support/RunCommand.h"

#include <gtest/gtest.h>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}


#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A page source like the menu's: each page a plain colour fading in over black until its
// still frame, with one highlight marker per button.
class TTestPages : public TMenuPictureSource {
public:
  // One page of the test source: the colour it fades to, and the rows where its button markers are
  // drawn.
  struct Page {
    QColor colour;
    std::vector<int> buttonRows; // vertical centre of each button's marker
  };
  // The fade reaches full strength at stillFrom, and the encoder is told that frames from there on
  // are still.
  TTestPages(std::vector<Page> pages, bool pal, int stillFrom = 127)
      : m_pages(std::move(pages)), m_pal(pal), m_stillFrom(stillFrom) {}

  int PageCount() const override { return int(m_pages.size()); }
  // 250 pictures are 10 s at 25 fps, and 300 are about 10 s at 29.97 fps.
  int FramesPerPage() const override { return m_pal ? 250 : 300; }
  int ButtonCount(int page) const override { return int(m_pages[size_t(page)].buttonRows.size()); }
  int StillFrom(int) const override { return m_stillFrom; }
  // The size passed in is kept so that Highlight can build a bitmap as large as the picture.
  void PreparePage(int, int width, int height) override {
    m_width = width;
    m_height = height;
  }
  // drawn counts every call, so a test can check that still frames are not drawn again. onFrame
  // lets a test act at a given frame number.
  void DrawFrame(int page, int frame, QImage &picture) override {
    ++drawn;
    if (onFrame)
      onFrame(frame);
    picture.fill(Shown(page, frame));
  }
  // Builds the page's highlight: a full-picture bitmap with a 16x16 marker of value 1 at each
  // button row, encoded as one forced sub-picture unit with the page palette. The button table
  // matches the markers and chains the buttons up and down in a ring.
  TMenuPageHighlight Highlight(int page) override {
    const Page &p = m_pages[size_t(page)];
    TSubPictureBitmap bitmap;
    bitmap.Width = bitmap.Stride = m_width;
    bitmap.Height = m_height;
    // Pixel value 0 is the background, and the markers below set value 1.
    bitmap.Pixels.assign(size_t(m_width) * size_t(m_height), 0);
    for (int row : p.buttonRows)
      for (int y = row - 8; y < row + 8; ++y)
        std::fill_n(bitmap.Pixels.begin() + ptrdiff_t(y) * m_width + kMarkerX, 16, uint8_t(1));
    const auto colours = Palette(page);
    // Entry 0 gets its top byte set, and pixel value 1 takes palette entry 4.
    bitmap.Colours = {colours[0] | 0xFF000000u, colours[4], colours[8], colours[14]};
    TDVDPalette palette;
    palette.Load(colours);
    TSPUH spu;
    TSpuRequest request;
    request.Bitmaps = {&bitmap};
    request.Forced = true;
    request.Pal = m_pal;
    request.Palette = &palette;
    spu.Encode(request);
    TMenuPageHighlight h;
    h.Spu.push_back(spu.Bytes());
    auto info = std::make_shared<THighlightInfo>();
    info->ColourTable = {0x00, 0x68, 0x00, 0xA8, 0x0F, 0xFF, 0x0F, 0xFF};
    const int n = int(p.buttonRows.size());
    for (int i = 0; i < n; ++i) {
      TButtonHighlight b;
      b.ColourNumber = 1;
      b.XStart = kMarkerX;
      b.XEnd = kMarkerX + 16;
      b.YStart = uint16_t(p.buttonRows[size_t(i)] - 8);
      b.YEnd = uint16_t(p.buttonRows[size_t(i)] + 8);
      // Buttons are numbered from 1 and wrap around. For n = 3 and i = 0, Up is (0 + 2) % 3 + 1 =
      // 3 and Down is 1 % 3 + 1 = 2.
      b.Up = uint8_t((i + n - 1) % n + 1);
      b.Down = uint8_t((i + 1) % n + 1);
      b.Left = b.Right = uint8_t(i + 1);
      // The launcher of the button's title.
      int before = 0;
      // Buttons on earlier pages come first, so the target PGC numbers run on across pages.
      for (int k = 0; k < page; ++k)
        before += ButtonCount(k);
      // For kTwoPages, the first button of the second page jumps to PGC 2 + 2 + 3 + 0 = 7.
      JumpSsVmgmPgc(b.Command.data(), uint16_t(PageCount() + 2 + before + i));
      info->Buttons.push_back(b);
    }
    h.Info = info;
    return h;
  }
  std::array<uint32_t, 16> Palette(int) const override {
    std::array<uint32_t, 16> c{};
    for (size_t i = 0; i < c.size(); ++i)
      c[i] = uint32_t(i * 16) | uint32_t(255 - i * 16) << 8 | 0x40u << 16;
    return c;
  }

  // The colour of a page's frame: the page colour over black, at the fade's strength.
  QColor Shown(int page, int frame) const {
    // Frame 0 gets alpha 2 and frame 126 gets 254. From the still frame 127 on, 2 * 128 = 256 is
    // clamped to 255, so the page shows its full colour.
    const int alpha = std::min(255, 2 * (std::min(frame, m_stillFrom) + 1));
    const QColor c = m_pages[size_t(page)].colour;
    return QColor(c.red() * alpha / 255, c.green() * alpha / 255, c.blue() * alpha / 255);
  }

  // The left edge of every marker. The sub-picture test also probes a few pixels beside it.
  static constexpr int kMarkerX = 100;
  int drawn = 0;
  std::function<void(int frame)> onFrame;

private:
  std::vector<Page> m_pages;
  bool m_pal;
  int m_stillFrom;
  int m_width = 0, m_height = 0;
};

struct TempDir {
  fs::path path;
  explicit TempDir(const std::string &name) {
    // The process id keeps concurrent runs apart, and the first remove_all clears anything left by
    // an earlier run with the same name.
    path = fs::temp_directory_path() / ("vidorra_menuenc_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// What one encoding leaves behind: success, the multiplexer's record of cells and VOBUs, the
// counts of coded and repeated pictures, and every log line as formatted text.
struct TEncoded {
  bool ok = false;
  TVobuCollection record;
  int64_t coded = 0, repeated = 0;
  std::vector<std::string> log;
};

// Encodes the source into folder/VIDEO_TS.VOB.
void encodeMenu(TMenuPictureSource &source, bool pal, const fs::path &folder, TEncoded &out,
                const TCancelFlag *cancel = nullptr) {
  TMenuEncoder enc(&out.record);
  // Log lines are formatted as they arrive, so tests can search the text.
  enc.OnLog = [&out](const void *, TSeverity, const std::string &fmt, const TLogArgs &args) {
    out.log.push_back(FormatLogText(fmt, args));
  };
  enc.SetStandard(pal ? "pal" : "ntsc");
  enc.SetBitRate(9000000);
  enc.SetThreadCount(2);
  enc.Cancel = cancel;
  TFileCluster cluster;
  cluster.SetPath(folder.string());
  cluster.SetDvdFiles(0, true);
  TStream &stream = cluster.OpenWrite();
  // The encoder writes through the cluster's stream. The cluster is closed afterwards so the file
  // is complete before anything reads it.
  out.ok = enc.Encode(source, stream, cluster.Item(0).FileName);
  cluster.CloseStream();
  out.coded = enc.PicturesCoded();
  out.repeated = enc.PicturesRepeated();
}

// Studio-range BT.601 luma of a colour.
double lumaOf(const QColor &c) {
  // Black maps to 16 and full white to 235.
  return 16 + 219 * (0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue()) / 255;
}

// Runs ffprobe on the chosen stream type and keeps only the first value of each key, so a second
// stream of that type cannot overwrite the first one's values.
std::map<std::string, std::string> probe(const fs::path &file, const std::string &stream) {
  std::map<std::string, std::string> kv;
  std::istringstream in(runCommand("ffprobe -v error -select_streams " + stream +
                                   " -show_streams -of default=nw=1 '" + file.string() + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line))
    if (const auto eq = line.find('='); eq != std::string::npos && !kv.count(line.substr(0, eq)))
      kv[line.substr(0, eq)] = line.substr(eq + 1);
  return kv;
}

// Mean luma of the centre of every decoded picture, in display order, as ffmpeg's decoder
// gives them.
std::vector<double> decodedLuma(const fs::path &vob, std::string &errors) {
  const fs::path raw = vob.parent_path() / "luma.raw", err = vob.parent_path() / "decode.err";
  // passthrough keeps one output picture per decoded picture, with none dropped or duplicated. The
  // centred 16x16 crop of the luma plane gives 256 bytes per picture, which is the block size read
  // below.
  runCommand("ffmpeg -nostdin -v error -i '" + vob.string() +
             "' -map 0:v -fps_mode passthrough -vf crop=16:16,extractplanes=y -f rawvideo '" + raw.string() +
             "' 2>'" + err.string() + "'");
  std::ifstream in(raw, std::ios::binary);
  std::vector<double> luma;
  std::vector<char> block(256);
  // A trailing partial block fails the read and is not counted.
  while (in.read(block.data(), std::streamsize(block.size()))) {
    double sum = 0;
    for (char c : block)
      sum += uint8_t(c);
    luma.push_back(sum / double(block.size()));
  }
  std::ifstream e(err);
  errors.assign(std::istreambuf_iterator<char>(e), {});
  return luma;
}

// The sub-picture units of the VOB decoded by ffmpeg's dvdsub decoder, in stream order.
std::vector<AVSubtitle> decodeSubpictures(const fs::path &vob) {
  std::vector<AVSubtitle> subs;
  AVFormatContext *fmt = nullptr;
  // Returns an empty list when the file can't be opened. The caller must free each returned
  // subtitle with avsubtitle_free.
  if (avformat_open_input(&fmt, vob.c_str(), nullptr, nullptr) < 0)
    return subs;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  if (index >= 0 && ctx && avcodec_open2(ctx, codec, nullptr) >= 0) {
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == index) {
        AVSubtitle sub{};
        int got = 0;
        // Only packets that produce a subtitle are kept, so the list has one entry per decoded
        // sub-picture unit.
        if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got)
          subs.push_back(sub);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return subs;
}

// The first page has three buttons and the second has two, at different rows, so a mix-up between
// the pages shows.
const std::vector<TTestPages::Page> kTwoPages = {{QColor(40, 60, 220), {150, 250, 350}},
                                                 {QColor(30, 170, 60), {200, 300}}};

// Two PAL pages encoded once for the tests that read them.
class MenuVob : public ::testing::Test {
protected:
  // Encoding happens once for the whole suite. The page source stays alive because tests compare
  // against its Shown, Highlight and drawn values. Teardown frees the directory last, so its files
  // are removed after nothing refers to them.
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>("pal");
    s_pages = std::make_unique<TTestPages>(kTwoPages, true);
    s_out = std::make_unique<TEncoded>();
    encodeMenu(*s_pages, true, s_dir->path, *s_out);
  }
  static void TearDownTestSuite() {
    s_out.reset();
    s_pages.reset();
    s_dir.reset();
  }
  static fs::path vob() { return s_dir->path / "VIDEO_TS.VOB"; }
  static std::unique_ptr<TempDir> s_dir;
  static std::unique_ptr<TTestPages> s_pages;
  static std::unique_ptr<TEncoded> s_out;
};
std::unique_ptr<TempDir> MenuVob::s_dir;
std::unique_ptr<TTestPages> MenuVob::s_pages;
std::unique_ptr<TEncoded> MenuVob::s_out;

} // namespace

TEST(MenuEncoderOptions, StandardsRatesAndStreamCounts) {
  TMenuEncoder enc;
  // Names are matched without regard to case. Switching to NTSC first makes each PAL call a real
  // change.
  for (const char *name : {"PAL", "pal", "Pal"}) {
    enc.SetStandard("ntsc");
    enc.SetStandard(name);
    EXPECT_TRUE(enc.IsPal()) << name;
  }
  EXPECT_EQ(enc.VideoOptions().height, 576);
  EXPECT_EQ(enc.VideoOptions().gopSize, 12);
  enc.SetStandard("NTSC");
  EXPECT_FALSE(enc.IsPal());
  EXPECT_EQ(enc.VideoOptions().width, 720);
  EXPECT_EQ(enc.VideoOptions().height, 480);
  EXPECT_EQ(enc.VideoOptions().gopSize, 15);
  EXPECT_EQ(enc.VideoOptions().frameRate.num, 30000);
  EXPECT_EQ(enc.VideoOptions().frameRate.den, 1001);
  // An unknown or empty name throws and leaves the earlier NTSC setting in place.
  for (const char *name : {"secam", "PAL-M", ""}) {
    try {
      enc.SetStandard(name);
      ADD_FAILURE() << "accepted " << name;
    } catch (const EMenuEncoderError &e) {
      EXPECT_STREQ(e.what(), "Incorrect video standard set");
    }
  }
  EXPECT_FALSE(enc.IsPal()) << "a refused name keeps the standard";

  // A still at 9 Mbit/s: 8 716 000 with one audio stream (0 counts as one), less with more.
  struct Case {
    int audio;
    int64_t asked, average, maximum;
  };
  // With two audio streams the figure is 384 000 lower, the layer II rate that ffprobe reports
  // below. A lower request is used as the average, while the maximum stays at the still ceiling.
  for (const Case &c : {Case{0, 9000000, 8716000, 8716000}, Case{1, 9000000, 8716000, 8716000},
                        Case{2, 9000000, 8332000, 8332000}, Case{1, 6000000, 6000000, 8716000}}) {
    enc.SetAudioStreamCount(c.audio);
    enc.SetBitRate(c.asked);
    EXPECT_EQ(enc.VideoOptions().bitRate, c.average) << c.audio << " " << c.asked;
    EXPECT_EQ(enc.VideoOptions().maxRate, c.maximum);
    EXPECT_EQ(enc.VideoOptions().bitRateTolerance, c.maximum);
    EXPECT_EQ(enc.VideoOptions().minRate, 0);
  }
}

// ffprobe sees one MPEG-2 picture stream of the PAL size, the layer II silence and one
// sub-picture stream; the multiplexer's record has one cell of 250 pictures per page.
TEST_F(MenuVob, StreamsAndOneCellPerPage) {
  ASSERT_TRUE(s_out->ok);
  auto v = probe(vob(), "v");
  EXPECT_EQ(v["codec_name"], "mpeg2video");
  EXPECT_EQ(v["width"], "720");
  EXPECT_EQ(v["height"], "576");
  EXPECT_EQ(v["display_aspect_ratio"], "4:3");
  auto a = probe(vob(), "a");
  EXPECT_EQ(a["codec_name"], "mp2");
  EXPECT_EQ(a["sample_rate"], "48000");
  EXPECT_EQ(a["channels"], "2");
  EXPECT_EQ(a["bit_rate"], "384000");
  EXPECT_EQ(probe(vob(), "s")["codec_name"], "dvd_subtitle");

  // Each page becomes a VOB of its own with a single cell.
  const TVobuCollection &r = s_out->record;
  ASSERT_EQ(r.Cells.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(r.Cells[k].VobNumber, k + 1);
    EXPECT_EQ(r.Cells[k].CellNumber, 1);
    // At 25 fps each picture lasts 90000 / 25 = 3600 ticks of the 90 kHz clock.
    EXPECT_EQ(r.Cells[k].Duration, 250 * 3600) << k;
  }
  EXPECT_EQ(r.FrameRate, 25);
  EXPECT_EQ(r.WideScreen, 0);
  ASSERT_EQ(r.AudioCount(), 1);
  EXPECT_EQ(r.AudioStreams[0].CodingMode, acm_mpeg);
  EXPECT_EQ(r.SubpictureCount(), 1);
  // The record's palette is compared with the palette of the last page.
  EXPECT_EQ(r.Palette, s_pages->Palette(1));
}

// Every picture decodes without an error, in order: the fade-in, then the page's colour to the
// end of the page, also where coded groups were repeated; the still part is drawn once.
TEST_F(MenuVob, PicturesDecodeAsDrawn) {
  ASSERT_TRUE(s_out->ok);
  std::string errors;
  const std::vector<double> luma = decodedLuma(vob(), errors);
  EXPECT_EQ(errors, "");
  // 2 pages of 250 PAL pictures give 500.
  ASSERT_EQ(luma.size(), 500u);
  for (int page = 0; page < 2; ++page)
    for (int f = 0; f < 250; ++f)
      ASSERT_NEAR(luma[size_t(page * 250 + f)], lumaOf(s_pages->Shown(page, f)), 2.0)
          << "page " << page + 1 << " frame " << f;
  EXPECT_GT(s_out->repeated, 0);
  // Every output picture is either coded or repeated. Frames 0 to 127 of each page are drawn, so 2
  // * 128 draws are expected.
  EXPECT_EQ(s_out->coded + s_out->repeated, 500);
  EXPECT_EQ(s_pages->drawn, 2 * 128);
}

// A player that jumps to a page reads the VOB from the page's first sector: ffmpeg decodes
// each page's sectors on their own, pictures and sound, without an error (its sound starts
// with a whole layer II frame).
TEST_F(MenuVob, EachPageDecodesFromItsFirstSector) {
  ASSERT_TRUE(s_out->ok);
  std::ifstream in(vob(), std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  for (const TCell &cell : s_out->record.Cells) {
    SCOPED_TRACE("page " + std::to_string(cell.VobNumber));
    // Sectors are 2048 bytes, and the last sector belongs to the cell.
    const size_t from = size_t(cell.FirstSector) * 2048, to = (size_t(cell.LastSector) + 1) * 2048;
    ASSERT_LT(from, to);
    ASSERT_LE(to, data.size());
    const fs::path page = s_dir->path / ("page" + std::to_string(cell.VobNumber) + ".vob");
    // Writes the page's sectors alone into a file, as a player jumping to the page would read
    // them.
    std::ofstream(page, std::ios::binary).write(data.data() + from, std::streamsize(to - from));
    EXPECT_EQ(
        runCommand("ffmpeg -nostdin -v error -i '" + page.string() + "' -map 0:v -map 0:a -f null - 2>&1"),
        "");
  }
}

// Every NAV pack of a page carries the page's buttons (libdvdread's PCI reader), from the
// page's first picture on.
TEST_F(MenuVob, NavPacksCarryThePageButtons) {
  ASSERT_TRUE(s_out->ok);
  std::ifstream in(vob(), std::ios::binary);
  const std::vector<char> data((std::istreambuf_iterator<char>(in)), {});
  const TVobuCollection &r = s_out->record;
  // 250 pictures in groups of 12 give 21 VOBUs per page, about 42 for both.
  ASSERT_GT(r.Vobus.size(), 40u);
  for (size_t i = 0; i < r.Vobus.size(); ++i) {
    SCOPED_TRACE(i);
    const int page = r.Vobus[i].VobNumber - 1;
    ASSERT_TRUE(page == 0 || page == 1);
    const TMenuPageHighlight want = s_pages->Highlight(page);
    ASSERT_LE(size_t(r.Vobus[i].StartSector + 1) * 2048, data.size());
    // Each VOBU starts with its NAV pack sector.
    auto *nav = reinterpret_cast<uint8_t *>(const_cast<char *>(data.data())) + size_t(r.Vobus[i].StartSector) * 2048;
    pci_t pci;
    dsi_t dsi;
    // 45 and 1031 are the fixed positions of the PCI and DSI data inside a NAV pack sector.
    navRead_PCI(&pci, nav + 45);
    navRead_DSI(&dsi, nav + 1031);
    EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, page + 1);
    EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
    // On a page's first VOBU, the highlight must already be valid when the VOBU's first picture is
    // shown.
    if (i == 0 || r.Vobus[i - 1].VobNumber != r.Vobus[i].VobNumber) {
      EXPECT_LE(pci.hli.hl_gi.hli_s_ptm, pci.pci_gi.vobu_s_ptm);
    }
    ASSERT_EQ(pci.hli.hl_gi.btn_ns, want.Info->Buttons.size());
    for (size_t b = 0; b < want.Info->Buttons.size(); ++b) {
      const TButtonHighlight &w = want.Info->Buttons[b];
      const btni_t &got = pci.hli.btnit[b];
      EXPECT_EQ(got.btn_coln, w.ColourNumber);
      EXPECT_EQ(got.x_start, w.XStart);
      EXPECT_EQ(got.x_end, w.XEnd);
      EXPECT_EQ(got.y_start, w.YStart);
      EXPECT_EQ(got.y_end, w.YEnd);
      EXPECT_EQ(got.up, w.Up);
      EXPECT_EQ(got.down, w.Down);
      EXPECT_EQ(0, std::memcmp(got.cmd.bytes, w.Command.data(), 8));
    }
  }
}

// ffmpeg's dvdsub decoder reads one forced highlight per page: the markers where the
// buttons are, nothing elsewhere.
TEST_F(MenuVob, HighlightSubPicturesDecode) {
  ASSERT_TRUE(s_out->ok);
  std::vector<AVSubtitle> subs = decodeSubpictures(vob());
  // One forced sub-picture unit per page, in page order.
  ASSERT_EQ(subs.size(), 2u);
  for (size_t page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(subs[page].num_rects, 1u);
    const AVSubtitleRect &rect = *subs[page].rects[0];
    EXPECT_TRUE(rect.flags & AV_SUBTITLE_FLAG_FORCED);
    ASSERT_EQ(rect.w, 720);
    ASSERT_EQ(rect.h, 576);
    // Decoded rectangles can be offset, so coordinates are shifted by the rectangle's origin
    // before indexing.
    const auto pixel = [&](int x, int y) { return rect.data[0][(y - rect.y) * rect.linesize[0] + x - rect.x]; };
    for (int row : kTwoPages[page].buttonRows) {
      // The marker's middle is set; a pixel left of the marker and one 12 rows above, outside its
      // ±8 rows, must stay clear.
      EXPECT_EQ(pixel(TTestPages::kMarkerX + 8, row), 1) << row;
      EXPECT_EQ(pixel(TTestPages::kMarkerX - 2, row), 0) << row;
      EXPECT_EQ(pixel(TTestPages::kMarkerX + 8, row - 12), 0) << row;
    }
  }
  for (auto &s : subs)
    avsubtitle_free(&s);
}

// NTSC pages: 300 pictures at 29.97 in groups of 15, decoded in order.
TEST(MenuEncoder, NtscPages) {
  TempDir dir("ntsc");
  // A single NTSC page with the second page's colour and two buttons.
  TTestPages pages({kTwoPages[1]}, false);
  TEncoded out;
  encodeMenu(pages, false, dir.path, out);
  ASSERT_TRUE(out.ok);
  auto v = probe(dir.path / "VIDEO_TS.VOB", "v");
  EXPECT_EQ(v["height"], "480");
  EXPECT_EQ(v["r_frame_rate"], "30000/1001");
  std::string errors;
  const std::vector<double> luma = decodedLuma(dir.path / "VIDEO_TS.VOB", errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(luma.size(), 300u);
  for (int f = 0; f < 300; ++f)
    ASSERT_NEAR(luma[size_t(f)], lumaOf(pages.Shown(0, f)), 2.0) << f;
  ASSERT_EQ(out.record.Cells.size(), 1u);
  // At 29.97 fps each picture lasts 90000 * 1001 / 30000 = 3003 ticks.
  EXPECT_EQ(out.record.Cells[0].Duration, 300 * 3003);
  EXPECT_EQ(out.record.FrameRate, 30);
  // Each VOBU one group of 15 pictures.
  for (const auto &vobu : out.record.Vobus)
    EXPECT_EQ(vobu.EndTime - vobu.StartTime, 15 * 3003);
}

// A cancel between pictures ends the encoding with false.
TEST(MenuEncoder, CancelStopsBetweenPictures) {
  TempDir dir("cancel");
  TTestPages pages(kTwoPages, true);
  TCancelFlag cancel;
  // The cancel is raised while frame 20 is drawn, so frames 0 to 20, 21 in all, are the most that
  // can be coded.
  pages.onFrame = [&cancel](int frame) {
    if (frame == 20)
      cancel.set();
  };
  TEncoded out;
  encodeMenu(pages, true, dir.path, out, &cancel);
  EXPECT_FALSE(out.ok);
  EXPECT_LE(out.coded, 21);
}

namespace {

// A 2 s, 25 fps clip with sine sound. It is generated on first use and used for all three titles
// of the job.
const testclips::Clip kMenuTitle("menu_title.mkv", "-f lavfi -i testsrc2=size=352x288:rate=25 -f lavfi -i "
                                                   "sine=sample_rate=48000 -t 2 -c:v mpeg4 -q:v 5 -c:a mp2");

// What libdvdnav shows when it starts the disc, and which title it plays once button `button`
// of that first menu is activated. Run in a child process, since libdvdnav can assert.
struct TNavStart {
  bool menu = false;
  int vob = 0, buttons = 0, highlighted = 0, titleAfterActivate = 0;
};
// The child opens the folder with libdvdnav and reads blocks, skipping stills and waits so that
// playback moves on. At the first NAV packet it records the menu state and activates the button.
// At a later NAV packet with a title above 0 it records that title. Results pass back through a
// text file, so a child that dies leaves zeros.
TNavStart navStart(const fs::path &folder, int button) {
  const fs::path result = folder.parent_path() / ("nav_" + std::to_string(button) + ".txt");
  const pid_t pid = fork();
  if (pid == 0) {
    TNavStart r;
    dvdnav_t *nav = nullptr;
    if (dvdnav_open(&nav, folder.c_str()) == DVDNAV_STATUS_OK) {
      uint8_t block[DVD_VIDEO_LB_LEN];
      bool activated = false;
      // The limit stops the loop if the button never leads to a title.
      for (int i = 0; i < 20000; ++i) {
        int event = 0, len = 0;
        if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK)
          break;
        if (event == DVDNAV_STILL_FRAME)
          dvdnav_still_skip(nav);
        if (event == DVDNAV_WAIT)
          dvdnav_wait_skip(nav);
        if (event != DVDNAV_NAV_PACKET)
          continue;
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(nav, &title, &part);
        if (!activated) {
          pci_t *pci = dvdnav_get_current_nav_pci(nav);
          dsi_t *dsi = dvdnav_get_current_nav_dsi(nav);
          r.menu = dvdnav_is_domain_vmgm(nav) != 0;
          r.vob = dsi->dsi_gi.vobu_vob_idn;
          r.buttons = pci->hli.hl_gi.btn_ns;
          int32_t current = 0;
          dvdnav_get_current_highlight(nav, &current);
          r.highlighted = current;
          dvdnav_button_select_and_activate(nav, pci, button);
          activated = true;
        } else if (title > 0) {
          r.titleAfterActivate = title;
          break;
        }
      }
      dvdnav_close(nav);
    }
    std::ofstream(result) << r.menu << ' ' << r.vob << ' ' << r.buttons << ' ' << r.highlighted << ' '
                          << r.titleAfterActivate;
    // _exit leaves the child without running the test framework's exit handlers or the parent's
    // destructors.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  TNavStart r;
  std::ifstream in(result);
  in >> r.menu >> r.vob >> r.buttons >> r.highlighted >> r.titleAfterActivate;
  return r;
}

} // namespace

// A job of three titles with a menu of two titles a page: the menu video goes to VIDEO_TS.VOB,
// its size is kept from the titles' budget so that the disc fits the target, libdvdread reads
// the menu tables and libdvdnav starts on page 1 with button 1 highlighted, whose buttons
// play their titles.
TEST(MenuJob, ThreeTitlesWithATwoPageMenu) {
  TempDir dir("job");
  const fs::path folder = dir.path / "VIDEO_TS";
  AvConverter engine;
  std::vector<std::string> log;
  std::mutex logMutex;
  engine.OnLog = [&](const void *, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
    std::lock_guard<std::mutex> lock(logMutex);
    log.push_back(std::string(SeverityName(sev)) + ": " + FormatLogText(fmt, args));
  };
  engine.Reset();
  engine.SetOutputFolder(folder.string());
  for (const char *name : {"One", "Two", "Three"}) {
    TTitleSource src;
    src.files = {kMenuTitle.path().string()};
    ASSERT_TRUE(engine.AddTitle(name, src));
  }
  TMenuSettings menu;
  menu.EntriesPerPage = 2;
  engine.SetMenu(menu);
  engine.IfoOptions().MenuPresent = true;
  engine.IfoOptions().AutoPlay = false;
  std::vector<QString> entries;
  bool pagesPal = false;
  engine.SetMenuPagesFactory([&](const TMenuSettings &m, bool pal, bool, const std::vector<TMenuEntry> &e,
                                 TLoggingObject &) -> std::unique_ptr<TMenuPictureSource> {
    for (const TMenuEntry &entry : e)
      entries.push_back(entry.Name);
    pagesPal = pal;
    std::vector<TTestPages::Page> pages;
    for (size_t i = 0; i < e.size(); ++i) {
      // A new page starts every EntriesPerPage entries. Three entries at two a page give pages
      // with rows {150, 250} and {150}.
      if (i % size_t(m.EntriesPerPage) == 0)
        pages.push_back({QColor(40, 60, 220), {}});
      pages.back().buttonRows.push_back(150 + 100 * int(pages.back().buttonRows.size()));
    }
    return std::make_unique<TTestPages>(pages, pal);
  });

  // Without the menu the titles would get the whole target; with it they share what the menu
  // leaves, so a target just above the menu's reserve is filled, not passed.
  const int64_t reserve = engine.MenuReserve();
  EXPECT_GT(reserve, 20 * 1048576);
  const int64_t target = reserve + 3 * 1048576;
  engine.SetTargetSize(target);
  std::vector<TTitlePlan> with, without;
  ASSERT_TRUE(engine.PlanTitles(with));
  engine.IfoOptions().MenuPresent = false;
  ASSERT_TRUE(engine.PlanTitles(without));
  engine.IfoOptions().MenuPresent = true;
  // The bit rate of the first title is compared with the menu present and absent.
  EXPECT_LT(with[0].title.options.bitRate, without[0].title.options.bitRate / 2);

  std::vector<int> titleStarts;
  TConversionHooks hooks;
  hooks.OnTitleStart = [&](int title, const avconv::TEncoderOptions &) { titleStarts.push_back(title); };
  ASSERT_TRUE(engine.Start(hooks));
  engine.Wait();
  std::string logText;
  for (const auto &l : log)
    logText += l + "\n";
  ASSERT_TRUE(engine.JobSucceeded()) << logText;
  // The titles start in order 1 to 3, and a start numbered 0 follows after all of them.
  EXPECT_EQ(titleStarts, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(entries, (std::vector<QString>{"One", "Two", "Three"}));
  EXPECT_TRUE(pagesPal);

  int64_t discBytes = 0;
  for (const auto &e : fs::directory_iterator(folder))
    discBytes += int64_t(e.file_size());
  // Everything written to the folder, menu included, must stay within the target.
  EXPECT_LE(discBytes, target) << logText;
  ASSERT_TRUE(fs::exists(folder / "VIDEO_TS.VOB"));

  {
    dvd_reader_t *dvd = DVDOpen(folder.c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t *vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    ASSERT_NE(vmg->pgci_ut, nullptr);
    ASSERT_EQ(vmg->pgci_ut->nr_of_lus, 1);
    EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 2 + 3 + 3); // pages + titles + 3
    ASSERT_NE(vmg->menu_c_adt, nullptr);
    EXPECT_EQ(vmg->menu_c_adt->nr_of_vobs, 2);
    EXPECT_EQ(vmg->tt_srpt->nr_of_srpts, 3);
    ifoClose(vmg);
    for (int t = 1; t <= 3; ++t) {
      ifo_handle_t *vts = ifoOpen(dvd, t);
      EXPECT_NE(vts, nullptr) << t;
      if (vts)
        ifoClose(vts);
    }
    DVDClose(dvd);
  }

  // Button 1 and button 2 of the first page must each play their own title, 1 and 2.
  for (int button = 1; button <= 2; ++button) {
    SCOPED_TRACE(button);
    const TNavStart nav = navStart(folder, button);
    EXPECT_TRUE(nav.menu);
    EXPECT_EQ(nav.vob, 1);
    EXPECT_EQ(nav.buttons, 2);
    EXPECT_EQ(nav.highlighted, 1);
    EXPECT_EQ(nav.titleAfterActivate, button);
  }
}
