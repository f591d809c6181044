// Bitmap subtitles reduced to four-code sub-pictures: scaling by area, the choice of the text
// and outline colours, and the row budget of the run-length coding.

#include "subtitles/BitmapSubtitle.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "subtitles/SubtitleFiles.h"

namespace {

// Codes of a sub-picture pixel, as the text renderer uses them.
constexpr uint8_t kTransparent = 0;
constexpr uint8_t kAntiAlias = 1;
constexpr uint8_t kText = 2;
constexpr uint8_t kOutline = 3;

// Two dominant colours count as text and outline only when their lightness differs by this
// much (of 255) and the second covers at least this share of the first's pixels; otherwise
// the source is drawn in one colour and gets an outline of its own.
constexpr double kDistinctLuma = 48;
constexpr int kSecondColourShare = 8;
// Text below this lightness is dark: its own outline is white instead of black.
constexpr double kDarkText = 96;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0; // 0..255
};

int alphaOf(uint32_t argb) {
  return int(argb >> 24);
}

double luma(const Rgba &c) {
  return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

double distance2(const Rgba &x, const Rgba &y) {
  const double dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b;
  return dr * dr + dg * dg + db * db;
}

// Rounds each channel to one of 16 levels, so that the colours of successive subtitles that
// differ only by noise take one entry of the title's colour table.
double level(double v) {
  return std::clamp(std::round(v / 17.0) * 17.0, 0.0, 255.0);
}
Rgba snapped(const Rgba &c) {
  return {level(c.r), level(c.g), level(c.b), std::clamp(std::round(c.a), 0.0, 255.0)};
}

// The colour of a sub-picture bitmap: red in the low byte, the top byte 0 opaque ... 0xFF
// transparent.
uint32_t subPictureColour(const Rgba &c) {
  return uint32_t(255 - int(c.a)) << 24 | uint32_t(c.b) << 16 | uint32_t(c.g) << 8 | uint32_t(c.r);
}

// The subtitle's pieces painted onto one canvas covering their common bounds in the source
// picture.
struct Canvas {
  int x0 = 0, y0 = 0, width = 0, height = 0;
  std::vector<uint32_t> argb;
  int maxAlpha = 0;
  uint32_t at(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

bool rectDataFits(const TBitmapSubtitleRect &r) {
  if (r.Width <= 0 || r.Height <= 0)
    return false;
  if (!r.Indices.empty())
    return r.Stride >= r.Width &&
           r.Indices.size() >= size_t(r.Height - 1) * size_t(r.Stride) + size_t(r.Width);
  return r.Argb.size() >= size_t(r.Width) * size_t(r.Height);
}

bool paint(const TBitmapSubtitle &s, Canvas &c) {
  int x0 = s.SourceWidth, y0 = s.SourceHeight, x1 = 0, y1 = 0;
  for (const TBitmapSubtitleRect &r : s.Rects) {
    if (!rectDataFits(r))
      continue;
    x0 = std::min(x0, std::max(r.X, 0));
    y0 = std::min(y0, std::max(r.Y, 0));
    x1 = std::max(x1, std::min(r.X + r.Width, s.SourceWidth));
    y1 = std::max(y1, std::min(r.Y + r.Height, s.SourceHeight));
  }
  if (x1 <= x0 || y1 <= y0)
    return false;
  c.x0 = x0, c.y0 = y0, c.width = x1 - x0, c.height = y1 - y0;
  c.argb.assign(size_t(c.width) * size_t(c.height), 0);
  for (const TBitmapSubtitleRect &r : s.Rects) {
    if (!rectDataFits(r))
      continue;
    for (int y = std::max(r.Y, y0); y < std::min(r.Y + r.Height, y1); ++y)
      for (int x = std::max(r.X, x0); x < std::min(r.X + r.Width, x1); ++x) {
        const int sx = x - r.X, sy = y - r.Y;
        uint32_t argb = 0;
        if (!r.Indices.empty()) {
          const uint8_t index = r.Indices[size_t(sy) * size_t(r.Stride) + size_t(sx)];
          argb = index < r.Palette.size() ? r.Palette[index] : 0;
        } else {
          argb = r.Argb[size_t(sy) * size_t(r.Width) + size_t(sx)];
        }
        if (alphaOf(argb) == 0)
          continue;
        c.argb[size_t(y - y0) * size_t(c.width) + size_t(x - x0)] = argb;
        c.maxAlpha = std::max(c.maxAlpha, alphaOf(argb));
      }
  }
  return c.maxAlpha > 0;
}

// The text, outline and anti-alias colours, and whether the outline has to be drawn.
struct Colours {
  Rgba text, outline, antiAlias;
  bool ownOutline = false;
};

// Census of the pixels at least half as opaque as the most opaque one (a half-transparent box
// counts) in bins of 16 levels per channel: the most frequent bin is one dominant colour, the
// most frequent bin clearly lighter or darker than it the other.
Colours chooseColours(const Canvas &c) {
  struct Bin {
    int64_t count = 0;
    double r = 0, g = 0, b = 0, a = 0;
    Rgba mean() const {
      const double n = double(count);
      return {r / n, g / n, b / n, a / n};
    }
  };
  std::vector<Bin> bins(4096);
  const int opaque = std::max(1, c.maxAlpha / 2);
  for (uint32_t argb : c.argb) {
    if (alphaOf(argb) < opaque)
      continue;
    const int r = int(argb >> 16 & 255), g = int(argb >> 8 & 255), b = int(argb & 255);
    Bin &bin = bins[size_t((r >> 4) << 8 | (g >> 4) << 4 | (b >> 4))];
    ++bin.count;
    bin.r += r, bin.g += g, bin.b += b, bin.a += alphaOf(argb);
  }
  const auto first = std::max_element(bins.begin(), bins.end(),
                                      [](const Bin &x, const Bin &y) { return x.count < y.count; });
  const Rgba one = first->mean();
  const Bin *second = nullptr;
  for (const Bin &bin : bins)
    if (bin.count * kSecondColourShare >= first->count &&
        std::abs(luma(bin.mean()) - luma(one)) >= kDistinctLuma && (!second || bin.count > second->count))
      second = &bin;

  Colours out;
  if (second) {
    const Rgba other = second->mean();
    const bool oneIsLighter = luma(one) > luma(other);
    out.text = snapped(oneIsLighter ? one : other);
    out.outline = snapped(oneIsLighter ? other : one);
  } else {
    out.text = snapped(one);
    const double v = luma(out.text) < kDarkText ? 255 : 0;
    out.outline = {v, v, v, out.text.a};
    out.ownOutline = true;
  }
  out.antiAlias = snapped({(out.text.r + out.outline.r) / 2, (out.text.g + out.outline.g) / 2,
                           (out.text.b + out.outline.b) / 2, (out.text.a + out.outline.a) / 2});
  return out;
}

// Source pixels a disc pixel covers along one axis, with the share of each.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Disc pixel d (from the area's start) covers source [d, d + 1) * sourceSize / areaSize; the
// part inside the canvas [c0, c0 + cn) is weighted by overlap, in units of disc pixels.
Span spanOf(int d, int areaSize, int sourceSize, int c0, int cn) {
  const double scale = double(sourceSize) / double(areaSize);
  const double from = std::max(double(d) * scale, double(c0));
  const double to = std::min(double(d + 1) * scale, double(c0 + cn));
  Span s;
  if (to <= from)
    return s;
  s.first = int(std::floor(from));
  for (int x = s.first; x < to; ++x) {
    const double overlap = std::min(to, double(x + 1)) - std::max(from, double(x));
    s.weights.push_back(std::max(0.0, overlap) / scale);
  }
  s.first -= c0;
  return s;
}

// Codes of the run-length coding of one row, as the sub-picture encoder writes them.
int runBits(int run) {
  return run < 4 ? 4 : run < 16 ? 8 : run < 64 ? 12 : 16;
}

// Merges runs shorter than `shortest` into the run on their left (the first run of the row
// into the one on its right).
void mergeShortRuns(uint8_t *codes, int width, int shortest) {
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && codes[x + run] == codes[x])
      ++run;
    if (run < shortest && (x > 0 || x + run < width)) {
      const uint8_t with = x > 0 ? codes[x - 1] : codes[x + run];
      std::fill(codes + x, codes + x + run, with);
      // The merged run may join the next one: look again from the start of the run it joined.
      while (x > 0 && codes[x - 1] == with)
        --x;
      continue;
    }
    x += run;
  }
}

// Keeps each row within the coding's budget: anti-alias pixels first become text or outline
// (as they lie nearer), then ever longer short runs merge into their neighbours.
void fitRows(std::vector<uint8_t> &codes, const std::vector<uint8_t> &nearerSolid, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t *row = codes.data() + size_t(y) * size_t(width);
    if (SubPictureRowBits(row, width) <= kSubPictureRowBits)
      continue;
    for (int x = 0; x < width; ++x)
      if (row[x] == kAntiAlias)
        row[x] = nearerSolid[size_t(y) * size_t(width) + size_t(x)];
    for (int shortest = 2; SubPictureRowBits(row, width) > kSubPictureRowBits; ++shortest)
      mergeShortRuns(row, width, shortest);
  }
}

} // namespace

TDiscPictureArea TDiscPictureArea::Whole(bool isPal) {
  TDiscPictureArea a;
  a.FrameHeight = a.Height = isPal ? 576 : 480;
  return a;
}

int SubPictureRowBits(const uint8_t *codes, int width) {
  int bits = 0;
  for (int x = 0; x < width;) {
    int run = 1;
    while (x + run < width && (codes[x + run] & 3) == (codes[x] & 3))
      ++run;
    if (x + run == width && run >= 64)
      return bits + 16; // the end-of-line code covers the rest of the row
    const int n = std::min(run, 255);
    bits += runBits(n);
    x += n;
  }
  return bits;
}

bool ReduceBitmapSubtitle(const TBitmapSubtitle &s, const TDiscPictureArea &area, TSubPictureBitmap &bitmap) {
  if (s.SourceWidth <= 0 || s.SourceHeight <= 0 || area.Width <= 0 || area.Height <= 0 ||
      area.FrameWidth <= 0 || area.FrameHeight <= 0)
    return false;
  Canvas canvas;
  if (!paint(s, canvas))
    return false;
  const Colours colours = chooseColours(canvas);

  // The canvas's place on the disc, rounded outwards, one pixel more on each side for an
  // outline of our own; clipped to the disc's picture.
  const double sx = double(area.Width) / s.SourceWidth, sy = double(area.Height) / s.SourceHeight;
  const int margin = colours.ownOutline ? 1 : 0;
  const int left = std::max(0, area.X + int(std::floor(canvas.x0 * sx)) - margin);
  const int top = std::max(0, area.Y + int(std::floor(canvas.y0 * sy)) - margin);
  const int right =
      std::min(area.FrameWidth, area.X + int(std::ceil((canvas.x0 + canvas.width) * sx)) + margin);
  const int bottom =
      std::min(area.FrameHeight, area.Y + int(std::ceil((canvas.y0 + canvas.height) * sy)) + margin);
  const int width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0)
    return false;

  std::vector<Span> columns, rows;
  for (int x = left; x < right; ++x)
    columns.push_back(spanOf(x - area.X, area.Width, s.SourceWidth, canvas.x0, canvas.width));
  for (int y = top; y < bottom; ++y)
    rows.push_back(spanOf(y - area.Y, area.Height, s.SourceHeight, canvas.y0, canvas.height));

  // Each disc pixel: the mean of the source pixels it covers (colours weighted by their
  // alpha), then the code of the nearest of the chosen colours. A pixel is drawn when at least
  // 40 % of it is covered; with an outline of our own, a partly covered edge is anti-alias.
  std::vector<uint8_t> codes(size_t(width) * size_t(height), kTransparent);
  std::vector<uint8_t> nearerSolid(codes.size(), kOutline);
  const double visible = 0.4 * canvas.maxAlpha, solid = 0.75 * canvas.maxAlpha;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Span &cs = columns[size_t(x)], &rs = rows[size_t(y)];
      Rgba sum;
      for (size_t j = 0; j < rs.weights.size(); ++j)
        for (size_t i = 0; i < cs.weights.size(); ++i) {
          const uint32_t argb = canvas.at(cs.first + int(i), rs.first + int(j));
          const double w = rs.weights[j] * cs.weights[i] * alphaOf(argb);
          sum.r += w * (argb >> 16 & 255), sum.g += w * (argb >> 8 & 255), sum.b += w * (argb & 255);
          sum.a += w;
        }
      if (sum.a < visible)
        continue;
      const Rgba mean{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a};
      const size_t at = size_t(y) * size_t(width) + size_t(x);
      const double toText = distance2(mean, colours.text), toOutline = distance2(mean, colours.outline);
      nearerSolid[at] = toText <= toOutline ? kText : kOutline;
      uint8_t code;
      if (colours.ownOutline)
        code = sum.a >= solid ? kText : kAntiAlias;
      else if (distance2(mean, colours.antiAlias) < std::min(toText, toOutline))
        code = kAntiAlias;
      else
        code = nearerSolid[at];
      codes[at] = code;
    }

  if (colours.ownOutline) {
    std::vector<uint8_t> drawn = codes;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (drawn[size_t(y) * size_t(width) + size_t(x)] != kTransparent)
          continue;
        bool touches = false;
        for (int dy = -1; dy <= 1 && !touches; ++dy)
          for (int dx = -1; dx <= 1 && !touches; ++dx) {
            const int nx = x + dx, ny = y + dy;
            touches = nx >= 0 && ny >= 0 && nx < width && ny < height &&
                      drawn[size_t(ny) * size_t(width) + size_t(nx)] != kTransparent;
          }
        if (touches)
          codes[size_t(y) * size_t(width) + size_t(x)] = kOutline;
      }
  }
  fitRows(codes, nearerSolid, width, height);

  // Cropped to the drawn pixels.
  int x0 = width, x1 = -1, y0 = height, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (codes[size_t(y) * size_t(width) + size_t(x)] != kTransparent) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 < 0)
    return false;
  TSubPictureBitmap b;
  b.X = left + x0;
  b.Y = top + y0;
  b.Width = x1 - x0 + 1;
  b.Height = y1 - y0 + 1;
  b.Stride = b.Width;
  b.Pixels.reserve(size_t(b.Width) * size_t(b.Height));
  for (int y = y0; y <= y1; ++y) {
    const auto row = codes.begin() + std::ptrdiff_t(size_t(y) * size_t(width));
    b.Pixels.insert(b.Pixels.end(), row + x0, row + x1 + 1);
  }
  b.Colours = {0xFF000000u, subPictureColour(colours.antiAlias), subPictureColour(colours.text),
               subPictureColour(colours.outline)};
  bitmap = std::move(b);
  return true;
}

bool RenderBitmapSubtitleFrame(const TSttFile &file, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
                               TSubPictureBitmap &bitmap) {
  TBitmapSubtitle subtitle;
  const bool sized = file.IdxWidth() > 0 && file.IdxHeight() > 0;
  subtitle.SourceWidth = sized ? file.IdxWidth() : 720;
  subtitle.SourceHeight = sized ? file.IdxHeight() : 576;
  for (const TSttImage &image : frame.Images) {
    TBitmapSubtitleRect r;
    r.X = image.X, r.Y = image.Y, r.Width = image.Width, r.Height = image.Height;
    r.Indices = image.Pixels;
    r.Stride = image.Width;
    r.Palette = image.Colours;
    subtitle.Rects.push_back(std::move(r));
  }
  TDiscPictureArea area = file.PictureArea.value_or(TDiscPictureArea::Whole(isPal));
  if (area.FrameHeight != (isPal ? 576 : 480))
    area = TDiscPictureArea::Whole(isPal);
  if (!ReduceBitmapSubtitle(subtitle, area, bitmap))
    return false;
  for (size_t k = 1; k < bitmap.Colours.size(); ++k)
    palette.Add(bitmap.Colours[k]);
  return true;
}
