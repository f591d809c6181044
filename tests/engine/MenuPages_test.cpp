// The menu pages drawn: background, fade-in, captions inside the safe area and beside their
// highlight rectangles, the highlight sub-pictures read back by ffmpeg's dvdsub decoder, the
// preview. The drawn pages of a few layouts are written as PNG files to look at.

#include "engine/MenuPages.h"

#include "authoring/MenuLetterbox.h"
#include "engine/MenuPainting.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class MenuPages : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Menus are drawn with the Qt font engine.
    if (!QCoreApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "test_engine";
      static char *argv[] = {name, nullptr};
      s_app = std::make_unique<QGuiApplication>(argc, argv);
    }
  }
  // The application goes before the program's static objects do: it empties the font
  // engine's caches of this thread, which it could no longer reach once those are gone.
  static void TearDownTestSuite() { s_app.reset(); }
  static inline std::unique_ptr<QGuiApplication> s_app;

  std::unique_ptr<TMenuPictureSource> make(const TMenuSettings &menu, bool pal, bool wide,
                                           const std::vector<TMenuEntry> &entries) {
    m_log.OnLog = [this](const void *, TSeverity, const std::string &fmt, const TLogArgs &args) {
      m_lines.push_back(FormatLogText(fmt, args));
    };
    return MakeMenuPages(menu, pal, wide, entries, m_log);
  }
  std::string logText() const {
    std::string s;
    for (const auto &l : m_lines)
      s += l + "\n";
    return s;
  }

  TLoggingObject m_log;
  std::vector<std::string> m_lines;
};

TMenuSettings defaultMenu() {
  TMenuSettings m;
  m.Title = "Holiday 2026";
  m.TitleFont.Name = "DejaVu Sans";
  m.TitleFont.Size = 24;
  m.TitleFont.Style.fsBold = m.TitleFont.Style.fsUnderline = true;
  m.TitleFont.Color = clWhite;
  m.ItemFont = m.TitleFont;
  m.ItemFont.Size = 18;
  m.ItemFont.Style.fsUnderline = false;
  return m;
}

std::vector<TMenuEntry> entries(int n, int chapters = 1) {
  std::vector<TMenuEntry> e;
  for (int i = 0; i < n; ++i) {
    TMenuEntry entry;
    entry.Name = QString("Clip %1").arg(i + 1);
    for (int c = 0; c < chapters; ++c)
      entry.ChapterStarts.push_back(int64_t(c) * 90000 * 95);
    e.push_back(entry);
  }
  return e;
}

QImage stillOf(TMenuPictureSource &pages, int page, bool pal) {
  QImage picture(720, pal ? 576 : 480, QImage::Format_RGB32);
  pages.PreparePage(page, picture.width(), picture.height());
  pages.DrawFrame(page, pages.StillFrom(page), picture);
  return picture;
}

int luma(QRgb c) {
  return (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
}

// A decoded sub-picture as ffmpeg's dvdsub decoder gives it, with the 16 colours of
// `palette` (red in the low byte) told to the decoder.
struct TDecodedSpu {
  bool ok = false;
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> codes;
  std::array<uint32_t, 4> colours{}; // ARGB
  uint32_t at(int px, int py) const {
    if (px < x || py < y || px >= x + w || py >= y + h)
      return 0;
    return colours[codes[size_t(py - y) * size_t(w) + size_t(px - x)] & 3];
  }
};

TDecodedSpu decodeSpu(const std::vector<uint8_t> &spu, const std::array<uint32_t, 16> &palette) {
  TDecodedSpu d;
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  std::string list;
  for (uint32_t c : palette) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
    if (!list.empty())
      list += ',';
    list += hex;
  }
  av_opt_set(ctx->priv_data, "palette", list.c_str(), 0);
  if (avcodec_open2(ctx, codec, nullptr) >= 0) {
    AVPacket *pkt = av_packet_alloc();
    av_new_packet(pkt, int(spu.size()));
    std::copy(spu.begin(), spu.end(), pkt->data);
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got && sub.num_rects == 1) {
      const AVSubtitleRect *r = sub.rects[0];
      d.ok = true;
      d.x = r->x;
      d.y = r->y;
      d.w = r->w;
      d.h = r->h;
      for (int row = 0; row < r->h; ++row)
        d.codes.insert(d.codes.end(), r->data[0] + row * r->linesize[0],
                       r->data[0] + row * r->linesize[0] + r->w);
      for (int k = 0; k < std::min(4, r->nb_colors); ++k)
        d.colours[size_t(k)] = reinterpret_cast<const uint32_t *>(r->data[1])[k];
    }
    if (got)
      avsubtitle_free(&sub);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&ctx);
  return d;
}

// Where the PNG files of the drawn pages go.
fs::path pagesFolder() {
  const fs::path dir = fs::path(VIDORRA_MENU_PAGES_DIR);
  fs::create_directories(dir);
  return dir;
}

} // namespace

TEST_F(MenuPages, GradientAndPictureCoveringThePage) {
  const QImage g = menupaint::Gradient(720, 576);
  EXPECT_EQ(g.pixel(0, 300), qRgb(0, 0, 255));
  EXPECT_EQ(g.pixel(360, 10), qRgb(128, 128, 255));  // band 50
  EXPECT_EQ(g.pixel(719, 575), qRgb(252, 252, 255)); // band 99

  // 400 x 100 covering 720 x 576: scaled by 5.76, the centre 125 x 100 taken (blue between
  // red and green bands).
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  QPainter(&wide).fillRect(QRect(138, 0, 124, 100), Qt::blue);
  QPainter(&wide).fillRect(QRect(262, 0, 138, 100), Qt::green);
  const QImage covered = menupaint::CoverAndCrop(wide, 720, 576);
  ASSERT_EQ(covered.size(), QSize(720, 576));
  for (QPoint p : {QPoint(10, 10), QPoint(709, 565), QPoint(360, 288)}) {
    const QRgb c = covered.pixel(p);
    EXPECT_GT(qBlue(c), 200) << p.x() << "," << p.y();
    EXPECT_LT(qRed(c) + qGreen(c), 60) << p.x() << "," << p.y();
  }
  // A tall picture: the centre rows.
  QImage tall(100, 400, QImage::Format_RGB32);
  tall.fill(Qt::red);
  QPainter(&tall).fillRect(QRect(0, 170, 100, 60), Qt::green);
  const QImage coveredTall = menupaint::CoverAndCrop(tall, 720, 576);
  EXPECT_GT(qGreen(coveredTall.pixel(360, 288)), 200);
  EXPECT_GT(qRed(coveredTall.pixel(360, 5)), 200);
}

TEST_F(MenuPages, BackgroundFadesInOverTheFirstFramesThenStands) {
  auto pages = make(defaultMenu(), true, false, entries(2));
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->StillFrom(0), 127);
  EXPECT_EQ(pages->FramesPerPage(), 250);
  QImage picture(720, 576, QImage::Format_RGB32);
  pages->PreparePage(0, 720, 576);
  // A corner of the gradient's blue end, away from every text.
  struct Case {
    int frame, blue;
  } cases[] = {{0, 2}, {1, 4}, {63, 128}, {126, 254}, {127, 255}, {249, 255}};
  for (const Case &c : cases) {
    pages->DrawFrame(0, c.frame, picture);
    EXPECT_NEAR(qBlue(picture.pixel(3, 570)), c.blue, 1) << c.frame;
    EXPECT_EQ(qRed(picture.pixel(3, 570)), 0) << c.frame;
  }
  QImage last(720, 576, QImage::Format_RGB32);
  pages->DrawFrame(0, 249, last);
  pages->DrawFrame(0, 127, picture);
  EXPECT_EQ(picture, last);
  EXPECT_EQ(menupaint::FadeAlpha(0), 2);
  EXPECT_EQ(menupaint::FadeAlpha(200), 255);
}

// The highlight rectangle's left edge lies just left of the caption's first dark-to-light
// edge: the marker sits before the caption it stands for.
TEST_F(MenuPages, CaptionsStartJustRightOfTheirHighlightRectangles) {
  for (bool pal : {true, false}) {
    SCOPED_TRACE(pal ? "PAL" : "NTSC");
    auto pages = make(defaultMenu(), pal, false, entries(6));
    ASSERT_TRUE(pages);
    const QImage still = stillOf(*pages, 0, pal);
    const TMenuPageHighlight h = pages->Highlight(0);
    ASSERT_EQ(h.Info->Buttons.size(), size_t(4 + 2));
    for (int b = 0; b < 4; ++b) {
      const TButtonHighlight &r = h.Info->Buttons[size_t(b)];
      int edge = -1;
      for (int y = r.YStart; y <= r.YEnd && edge < 0; ++y)
        for (int x = r.XStart; x < 400; ++x)
          if (luma(still.pixel(x, y)) < 110 && luma(still.pixel(x + 1, y)) > 200) {
            edge = edge < 0 ? x : std::min(edge, x);
            break;
          }
      ASSERT_GE(edge, 0) << "no caption beside button " << b + 1;
      EXPECT_GT(edge, r.XEnd) << b;
      EXPECT_LE(edge - r.XStart, 40) << b;
    }
  }
}

TEST_F(MenuPages, LongCaptionsAndTitleAreShortenedInsideTheSafeArea) {
  TMenuSettings menu = defaultMenu();
  menu.Title = "A title line far too long for any television picture to show it in one piece";
  std::vector<TMenuEntry> e = entries(3);
  e[1].Name = "Our summer on the coast, with the whole family and the neighbours' dog, day one";
  auto owned = make(menu, true, false, e);
  ASSERT_TRUE(owned);
  auto &pages = dynamic_cast<TMenuPages &>(*owned);
  pages.PreparePage(0, 720, 576);
  const QRect caption = pages.CaptionRects()[1], title = pages.TitleRect();
  ASSERT_FALSE(caption.isEmpty());
  EXPECT_LE(caption.right(), 684);
  EXPECT_GT(caption.width(), 400); // shortened, not dropped
  ASSERT_FALSE(title.isEmpty());
  EXPECT_GE(title.left(), 36);
  EXPECT_LE(title.right(), 684);
  EXPECT_GE(title.top(), 29);
  // Short ones are drawn whole.
  EXPECT_LT(pages.CaptionRects()[0].width(), 200);
  // Ellipsis: the shortened text ends with "…".
  EXPECT_TRUE(menupaint::Elided(e[1].Name, QFont("DejaVu Sans", 18), 300).endsWith(QChar(0x2026)));
}

// With many titles a page the title line moves up into the free band of the safe area above
// the first row, keeping (nearly) its size; it stays inside the safe area and clear of the
// rows.
TEST_F(MenuPages, TitleLineKeepsItsSizeAboveManyRows) {
  TMenuSettings menu = defaultMenu();
  menu.Title = "Our family films";
  auto titleOf = [&](int perPage, QRect &firstCaption) {
    menu.EntriesPerPage = perPage;
    auto owned = make(menu, true, false, entries(perPage));
    EXPECT_TRUE(owned);
    if (!owned)
      return QRect();
    auto &pages = dynamic_cast<TMenuPages &>(*owned);
    pages.PreparePage(0, 720, 576);
    firstCaption = pages.CaptionRects()[0];
    return pages.TitleRect();
  };
  QRect caption4, caption24;
  const QRect four = titleOf(4, caption4), many = titleOf(24, caption24);
  ASSERT_FALSE(four.isEmpty());
  ASSERT_FALSE(many.isEmpty());
  // Nearly the size of the title over four rows (drawn at half that size when it stayed at
  // its row).
  EXPECT_GE(many.height(), four.height() * 9 / 10);
  EXPECT_GE(many.width(), four.width() * 9 / 10);
  EXPECT_GE(many.top(), 29); // the safe area's top at 576 lines
  EXPECT_LT(many.bottom(), caption24.top());
}

// The scene buttons' captions are the menu's own ("Scenes", "Back" in the program's language).
TEST_F(MenuPages, SceneButtonCaptionsAreTheMenus) {
  auto captionWidths = [&](const QString &scenes, const QString &back) {
    TMenuSettings menu = defaultMenu();
    menu.ChapterMenus = true;
    menu.ScenesCaption = scenes;
    menu.BackCaption = back;
    auto owned = make(menu, true, false, entries(2, 3));
    EXPECT_TRUE(owned);
    if (!owned)
      return std::pair<int, int>();
    auto &pages = dynamic_cast<TMenuPages &>(*owned);
    EXPECT_EQ(pages.PageCount(), 3); // the titles, a scene page of each
    pages.PreparePage(0, 720, 576);
    const int scenesWidth = pages.CaptionRects()[2].width(); // title 1's "Scenes"
    pages.PreparePage(1, 720, 576);
    const int backWidth = pages.CaptionRects().back().width();
    return std::pair<int, int>(scenesWidth, backWidth);
  };
  const auto english = captionWidths("Scenes", "Back");
  const auto translated =
      captionWidths(QString::fromUtf8("Szenenauswahl"), QString::fromUtf8("Zurück zur Liste"));
  EXPECT_GT(english.first, 20);
  EXPECT_GT(english.second, 20);
  EXPECT_GT(translated.first, english.first + 20);
  EXPECT_GT(translated.second, english.second + 20);
  EXPECT_EQ(TMenuSettings().ScenesCaption, "Scenes");
  EXPECT_EQ(TMenuSettings().BackCaption, "Back");
}

TEST_F(MenuPages, HighlightShowsTheMenusButtonColours) {
  TMenuSettings menu = defaultMenu();
  menu.ButtonsNormal = TColor(0x0033FF);   // (255, 51, 0)
  menu.ButtonsSelected = TColor(0x00FF00); // green
  menu.ButtonsAction = TColor(0xFF8000);   // (0, 128, 255)
  auto pages = make(menu, true, false, entries(2));
  ASSERT_TRUE(pages);
  pages->PreparePage(0, 720, 576);
  const TMenuPageHighlight h = pages->Highlight(0);
  ASSERT_EQ(h.Spu.size(), 1u);
  const std::array<uint32_t, 16> palette = pages->Palette(0);
  const TDecodedSpu d = decodeSpu(h.Spu[0], palette);
  ASSERT_TRUE(d.ok);
  const TButtonHighlight &b = h.Info->Buttons[0];
  // The marker shows in the colour of buttons not selected, opaque; around it nothing.
  const uint32_t marker = d.at(b.XStart + 5, b.YStart + 8);
  EXPECT_EQ(marker, 0xFFFF3300u);
  EXPECT_EQ(d.at(b.XStart + 5, b.YStart + 60) >> 24, 0u);
  // Selected and activated: the colour group's code 1 entries name the chosen colours.
  const uint8_t selected = h.Info->ColourTable[1] >> 4, activated = h.Info->ColourTable[5] >> 4;
  EXPECT_EQ(palette[selected], 0x00FF00u);
  EXPECT_EQ(palette[activated], 0xFF8000u);
  EXPECT_EQ(b.ColourNumber, 1);
}

// A 16:9 menu: the wide display's sub-picture and a letterbox one whose markers are squeezed
// as the picture is; text drawn with square pixels, then squeezed to 720 columns.
TEST_F(MenuPages, WideMenuHasALetterboxStreamAndSqueezedText) {
  auto wide = make(defaultMenu(), true, true, entries(3));
  auto narrow = make(defaultMenu(), true, false, entries(3));
  ASSERT_TRUE(wide && narrow);
  wide->PreparePage(0, 720, 576);
  narrow->PreparePage(0, 720, 576);
  const TMenuPageHighlight h = wide->Highlight(0);
  ASSERT_EQ(h.Spu.size(), 2u);
  EXPECT_EQ(h.Info->DisplayType, bd_wide);
  ASSERT_EQ(h.Info->OtherGroups.size(), 1u);
  const TButtonGroup &letterbox = h.Info->OtherGroups[0];
  EXPECT_EQ(letterbox.DisplayType, bd_letterbox);
  const TDecodedSpu full = decodeSpu(h.Spu[0], wide->Palette(0));
  const TDecodedSpu boxed = decodeSpu(h.Spu[1], wide->Palette(0));
  ASSERT_TRUE(full.ok && boxed.ok);
  // Rows of the first marker in each stream (near its rectangle), inside the rectangle.
  const auto markerRows = [](const TDecodedSpu &d, const TButtonHighlight &b) {
    std::vector<int> rows;
    for (int y = b.YStart - 12; y <= b.YEnd + 12; ++y)
      if (d.at(b.XStart + 4, y) >> 24)
        rows.push_back(y);
    return rows;
  };
  const auto wideRows = markerRows(full, h.Info->Buttons[0]);
  const auto boxRows = markerRows(boxed, letterbox.Buttons[0]);
  ASSERT_EQ(wideRows.size(), 15u);
  EXPECT_EQ(boxRows.size(), 11u);
  EXPECT_GE(boxRows.front(), letterbox.Buttons[0].YStart);
  EXPECT_LE(boxRows.back(), letterbox.Buttons[0].YEnd);
  EXPECT_GE(wideRows.front(), h.Info->Buttons[0].YStart);
  EXPECT_LE(wideRows.back(), h.Info->Buttons[0].YEnd);

  const auto &w = dynamic_cast<TMenuPages &>(*wide), &n = dynamic_cast<TMenuPages &>(*narrow);
  const double ratio = double(w.CaptionRects()[0].width()) / n.CaptionRects()[0].width();
  // 720 / 1024 of the square-pixel drawing against the 4:3 page drawn on its 720 columns.
  EXPECT_NEAR(ratio, 720.0 / 1024, 0.06);
  EXPECT_NEAR(w.CaptionRects()[0].left(), n.CaptionRects()[0].left(), 3);
}

TEST_F(MenuPages, PreviewIsTheStillPageInSquarePixelsWithTheMarkers) {
  TMenuSettings menu = defaultMenu();
  menu.ButtonsNormal = TColor(0x00FFFF);   // yellow
  menu.ButtonsSelected = TColor(0x0000FF); // red
  auto pages = make(menu, true, false, entries(5));
  ASSERT_TRUE(pages);
  const QImage preview = DrawMenuPreview(*pages, 7); // clamped to the last page
  ASSERT_EQ(preview.size(), QSize(720, 540));
  auto &own = dynamic_cast<TMenuPages &>(*pages);
  const TMenuPage &last = own.Layout().Page(1);
  ASSERT_EQ(last.TitleButtons, 1);
  // The first button's marker in the selected colour, the arrows' in the other colour.
  const auto shown = [&](const TMenuButton &b) {
    const int y = (b.MarkerY + 2 + 7) * 540 / 576;
    return preview.pixel(b.MarkerX + 7, y);
  };
  const QRgb first = shown(last.Buttons[0]), arrow = shown(last.Buttons[2]);
  EXPECT_GT(qRed(first), 220);
  EXPECT_LT(qGreen(first), 40);
  EXPECT_GT(qRed(arrow), 220);
  EXPECT_GT(qGreen(arrow), 220);
  EXPECT_LT(qBlue(arrow), 40);

  auto wide = make(menu, false, true, entries(2));
  ASSERT_TRUE(wide);
  EXPECT_EQ(DrawMenuPreview(*wide, 0).size(), QSize(720, 406));
}

TEST_F(MenuPages, UnreadableBackgroundAndMissingFontAreWarnedAndReplaced) {
  const fs::path bad = fs::temp_directory_path() / ("vidorra_menu_bad_" + std::to_string(getpid()) + ".png");
  {
    FILE *f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a picture", f);
    std::fclose(f);
  }
  TMenuSettings menu = defaultMenu();
  menu.Background = QString::fromStdString(bad.string());
  menu.ItemFont.Name = "Vidorra No Such Family";
  auto pages = make(menu, true, false, entries(1));
  fs::remove(bad);
  ASSERT_TRUE(pages);
  const std::string log = logText();
  EXPECT_NE(log.find("The menu background \"" + bad.string() + "\" cannot be read"), std::string::npos)
      << log;
  EXPECT_NE(log.find("The menu font \"Vidorra No Such Family\" is not installed"), std::string::npos) << log;
  const QImage still = stillOf(*pages, 0, true);
  EXPECT_EQ(still.pixel(2, 570), qRgb(0, 0, 255)); // the gradient
  EXPECT_FALSE(dynamic_cast<TMenuPages &>(*pages).CaptionRects()[0].isEmpty());
}

TEST_F(MenuPages, NoEntriesMakeNoPages) {
  EXPECT_FALSE(make(defaultMenu(), true, false, {}));
}

// The pages of a few layouts as PNG files (square pixels, as the preview shows them), and a
// picture background: written to look at, and checked for captions inside the safe area.
TEST_F(MenuPages, DrawnPagesAsPictures) {
  const fs::path dir = pagesFolder();
  QImage background(640, 360, QImage::Format_RGB32);
  {
    QPainter p(&background);
    QLinearGradient g(0, 0, 0, 360);
    g.setColorAt(0, QColor(20, 40, 90));
    g.setColorAt(1, QColor(160, 90, 40));
    p.fillRect(background.rect(), g);
    p.setBrush(QColor(240, 220, 120));
    p.drawEllipse(QPoint(320, 180), 60, 60); // a sun that must stay round
  }
  const fs::path backgroundFile = dir / "background.png";
  ASSERT_TRUE(background.save(QString::fromStdString(backgroundFile.string())));

  struct Case {
    const char *name;
    int titles, perPage, chapters;
    bool pal, wide, picture, chapterMenus;
  } cases[] = {
      {"one-title", 1, 4, 1, true, false, false, false},
      {"five-titles", 5, 4, 1, true, false, true, false},
      {"nine-titles-ntsc", 9, 4, 1, false, false, false, false},
      {"twenty-four", 30, 24, 1, true, false, false, false},
      {"wide", 5, 6, 1, true, true, true, false},
      {"scenes", 3, 4, 8, true, false, false, true},
      {"scenes-wide", 2, 4, 7, false, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TMenuSettings menu = defaultMenu();
    menu.EntriesPerPage = c.perPage;
    menu.ChapterMenus = c.chapterMenus;
    if (c.picture)
      menu.Background = QString::fromStdString(backgroundFile.string());
    std::vector<TMenuEntry> e = entries(c.titles, c.chapters);
    e[0].Name = "A rather long name of the first clip that will not fit on one line of the menu";
    if (c.chapterMenus)
      for (size_t k = 0; k + 1 < e[0].ChapterStarts.size(); ++k) {
        QImage thumb(160, c.wide ? 90 : 120, QImage::Format_RGB32);
        thumb.fill(QColor::fromHsv(int(k) * 40 % 360, 200, 220));
        e[0].Thumbnails.push_back(thumb); // the last chapter without: a plain frame
      }
    auto pages = make(menu, c.pal, c.wide, e);
    ASSERT_TRUE(pages);
    for (int k = 0; k < pages->PageCount(); ++k) {
      const QImage preview = DrawMenuPreview(*pages, k);
      const fs::path file = dir / (std::string(c.name) + "-" + std::to_string(k + 1) + ".png");
      EXPECT_TRUE(preview.save(QString::fromStdString(file.string())));
      const auto &own = dynamic_cast<TMenuPages &>(*pages);
      // Captions never run into each other.
      const std::vector<QRect> &rects = own.CaptionRects();
      for (size_t a = 0; a < rects.size(); ++a)
        for (size_t b = a + 1; b < rects.size(); ++b)
          EXPECT_FALSE(rects[a].intersects(rects[b])) << k << ": captions " << a + 1 << " and " << b + 1;
      for (size_t a = 0; a < rects.size(); ++a)
        EXPECT_FALSE(rects[a].intersects(own.TitleRect())) << k << ": caption " << a + 1 << " and the title";
      for (const QRect &r : own.CaptionRects())
        if (!r.isEmpty()) {
          EXPECT_GE(r.left(), 36) << k;
          EXPECT_LE(r.right(), 684) << k;
          EXPECT_GE(r.top(), (c.pal ? 576 : 480) / 20) << k;
          EXPECT_LE(r.bottom(), (c.pal ? 576 : 480) * 19 / 20) << k;
        }
    }
  }
}
