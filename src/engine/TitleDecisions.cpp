/*
 * Turns the options and measurements of a title, or of all titles on a disc, into the settings the
 * conversion uses. Each function returns a small decision struct with any log messages it wants
 * written. The parameters line up so that one result can feed the next: VideoBudget or
 * RemainingVideoBudget feeds DecideVideoRate, whose average rate feeds DecideResolution.
 * DecideStandard's PAL flag feeds DecideFrameRate, whose duplication flag feeds DecidePulldown,
 * and DecideScreen's aspect feeds ComputeBands, whose bands feed DecideGeometry. Only
 * DecideVideoRate writes back through an argument; no function keeps state between calls.
 */
#include "engine/TitleDecisions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/rational.h>
}

namespace avconv {

namespace {
// Wraps a fixed text as an info-level message with no format arguments.
TDecisionMessage info(std::string text) {
  return {EVT_INFO, std::move(text), {}};
}
} // namespace

TVideoRateDecision DecideVideoRate(int64_t budget, int64_t &remainingDuration, int64_t titleDuration,
                                   int64_t titleAudioBitRate) {
  // Starts with applied false, so every early return tells the caller to leave the encoder options
  // alone.
  TVideoRateDecision d;
  // The caller's remaining duration is overwritten here, so the fallback to the title duration
  // stays visible after the call.
  if (remainingDuration <= 0)
    remainingDuration = titleDuration;
  // Bytes × 8 gives bits, × 1,000,000 turns the µs duration into seconds, and 96% of the budget is
  // spent: 1,000,000,000 bytes over 3,600,000,000 µs gives 7.68e15 / 3.6e9 ≈ 2,133,333 bit/s. With
  // no duration at all the cap is taken.
  if (remainingDuration <= 0)
    d.rate = double(kDvdMaxVideoRate);
  else
    d.rate = double(budget) * 8000000.0 * 0.96 / double(remainingDuration);
  if (d.rate > double(kDvdMaxVideoRate))
    d.rate = double(kDvdMaxVideoRate);
  // A budget of zero or less gives a rate rounding to 0 or below, so applied stays false.
  if (std::llround(d.rate) <= 0)
    return d;
  // The title's audio shares the 8.5 Mbit/s ceiling: 448,000 bit/s of audio leaves 8,052,000 for
  // video, and the min keeps a negative audio rate from lifting it above the cap.
  int64_t maxRate = std::min(kDvdMaxVideoRate, kDvdMaxVideoRate - titleAudioBitRate);
  // Audio streams above the whole DVD rate leave no room for video: such a title is not
  // given a negative or zero ceiling (the encoder would read 0 as "no limit").
  if (maxRate <= 0)
    return d;
  d.applied = true;
  d.maxRate = maxRate;
  d.minRate = 0;
  // In the example above the average is 2,133,333, below the 8,052,000 ceiling, and the tolerance
  // equals the ceiling.
  d.avgRate = std::min<int64_t>(maxRate, std::llround(d.rate));
  d.tolerance = maxRate;
  return d;
}

int64_t MultiplexOverhead(int64_t durationUs, int64_t audioSize) {
  // One NAV pack every half second, plus one: 3,600 s gives 7,201 packs, or 14,747,648 bytes.
  // Negative durations and sizes count as 0.
  const int64_t navPacks = std::max<int64_t>(0, durationUs) * 2 / 1000000 + 1;
  // For example, 201,600,000 bytes of sound add 3,200,000 bytes of pack headers.
  return navPacks * kDvdPacketSize + std::max<int64_t>(0, audioSize) * 32 / 2016;
}

int64_t VideoBudget(int64_t targetSize, int64_t audioSize, int64_t originalsSize, bool copyOriginals) {
  int64_t b = targetSize - audioSize - (copyOriginals ? originalsSize : 0);
  return b < 0 ? 0 : b;
}

int64_t RemainingVideoBudget(int64_t targetSize, int64_t reserved, int64_t writtenBytes,
                             int64_t remainingAudioAndMux) {
  // Unlike VideoBudget, the result is not clamped and goes negative when the bytes written overrun
  // the target.
  return targetSize - reserved - writtenBytes - remainingAudioAndMux;
}

TResolutionDecision DecideResolution(e_resolution resolution, int64_t videoRate) {
  TResolutionDecision d;
  switch (resolution) {
  case res_full:
    break;
  case res_half:
    d.half = true;
    d.logged = true;
    d.message = info("Half-D1 pictures (352 pixels wide) set by user");
    break;
  default:
    // Only the automatic setting looks at the rate, and a rate of 0 or below keeps full width. A
    // rate of 2,133,333 gives half width, logged as 2133 kbit/s.
    if (videoRate > 0 && videoRate < kHalfWidthBelowRate) {
      d.half = true;
      d.logged = true;
      d.message = {
          EVT_INFO,
          "Half-D1 pictures (352 pixels wide) set automatically: %d kbit/s of video is too little for "
          "full width",
          MakeLogArgs(int(videoRate / 1000))};
    }
    break;
  }
  return d;
}

TScreenDecision DecideScreen(e_tv_screen screen, double sourceAspect) {
  TScreenDecision d;
  switch (screen) {
  case tvs_forcefull:
    d.wide = false;
    d.message = info("Fullscreen (4:3) set by user");
    break;
  case tvs_forcewide:
    d.wide = true;
    d.message = info("Widescreen (16:9) set by user");
    break;
  default:
    // 1.5 lies between 4:3 (1.33) and 16:9 (1.78), so a source of exactly 1.5 stays 4:3.
    d.wide = sourceAspect > 1.5;
    d.message = info(d.wide ? "Widescreen (16:9) set automatically" : "Fullscreen (4:3) set automatically");
    break;
  }
  d.aspect = d.wide ? 16.0 / 9.0 : 4.0 / 3.0;
  return d;
}

TStandardDecision DecideStandard(e_video_standard standard, double sourceFrameRate) {
  TStandardDecision d;
  switch (standard) {
  case vs_forcepal:
    d.pal = true;
    d.message = info("PAL 25 FPS output format set by user");
    break;
  case vs_forcentsc:
    d.pal = false;
    d.message = info("NTSC 29.97 FPS output format set by user");
    break;
  default: {
    // A source of 50 or 59.94 pictures a second is coded as fields: it is judged by its
    // frame rate as fields, half its picture rate.
    const double frameRate = sourceFrameRate > 45.0 ? sourceFrameRate / 2 : sourceFrameRate;
    // Examples: 25 and 50 fps give PAL; 59.94 halves to 29.97, which is not below 29.9, so it
    // gives NTSC, as do 23.976 and 29.97.
    d.pal = frameRate > 24.9 && frameRate < 29.9;
    d.message = info(d.pal ? "PAL 25 FPS output format set automatically"
                           : "NTSC 29.97 FPS output format set automatically");
    break;
  }
  }
  return d;
}

TDiscStandardDecision DecideDiscStandard(const std::vector<TDiscTitle> &titles) {
  TDiscStandardDecision d;
  // A title's own preference: its SUB/IDX subtitles' standard, else its frame rate's.
  auto prefersPal = [](const TDiscTitle &t) {
    return t.subtitlesPal ? *t.subtitlesPal : DecideStandard(vs_automatic, t.frameRate).pal;
  };
  int64_t palUs = 0, ntscUs = 0;
  // A 60-minute 25 fps title and a 90-minute 23.976 fps one give more NTSC time, so without
  // subtitles NTSC wins and the first title is converted.
  for (const TDiscTitle &t : titles)
    (prefersPal(t) ? palUs : ntscUs) += std::max<int64_t>(0, t.durationUs);
  // Subtitle pictures cannot change standard: the first title that has them decides.
  const auto subIdx =
      std::find_if(titles.begin(), titles.end(), [](const TDiscTitle &t) { return t.subtitlesPal.has_value(); });
  // An empty list keeps the struct's default of pal.
  if (subIdx != titles.end())
    d.pal = *subIdx->subtitlesPal;
  else if (palUs != ntscUs)
    d.pal = palUs > ntscUs;
  else if (!titles.empty())
    d.pal = prefersPal(titles.front());
  for (size_t i = 0; i < titles.size(); ++i) {
    // A title whose subtitle pictures are made for the other standard keeps its own.
    const bool converted = !titles[i].subtitlesPal && prefersPal(titles[i]) != d.pal;
    d.converted.push_back(converted);
    if (converted)
      d.messages.push_back({EVT_INFO,
                            d.pal ? "Title %d (%.2f fps) is converted to PAL 25 FPS: a disc holds one TV system"
                                  : "Title %d (%.2f fps) is converted to NTSC 29.97 FPS: a disc holds one TV system",
                            MakeLogArgs(int(i + 1), titles[i].frameRate)});
  }
  return d;
}

TFrameRateDecision DecideFrameRate(bool pal, TFraction sourceRate) {
  TFrameRateDecision d;
  d.outputRate = sourceRate;
  const double rate = sourceRate.value();
  d.messages.push_back({EVT_INFO, "Video source original frame rate: %.2f", MakeLogArgs(rate)});
  if (pal) {
    // A 15 fps source is below both 16.5 (PAL) and 19.5 (NTSC), so its frames are duplicated up to
    // 25 or 29.97 fps instead of using pulldown.
    d.frameDuplication = rate < 16.5;
    d.standardName = "pal";
    d.muxFrameRate = 25;
  } else {
    d.frameDuplication = rate < 19.5;
    d.standardName = "ntsc";
    d.muxFrameRate = 30;
  }
  if (d.frameDuplication) {
    // Without duplication, outputRate stays the source rate.
    d.outputRate = pal ? TFraction{25, 1} : TFraction{30000, 1001};
    d.messages.push_back(
        {EVT_WARNING,
         "Source frame rate is too low to allow pulldown conversion.Frame duplication will be used.",
         {}});
  }
  return d;
}

TFraction NearestEncoderFrameRate(TFraction rate, bool pal) {
  // The legal MPEG-2 frame rates from 15 fps up to the DVD rate of the standard.
  static const TFraction palRates[] = {{24000, 1001}, {24, 1}, {25, 1}};
  static const TFraction ntscRates[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}};
  const TFraction *begin = pal ? std::begin(palRates) : std::begin(ntscRates);
  const TFraction *end = pal ? std::end(palRates) : std::end(ntscRates);
  const double want = rate.value();
  // The strict less-than keeps the earlier entry on a tie. For PAL, 29.97 maps to 25/1; for NTSC,
  // 30/1 maps to 30000/1001; 23.976 stays 24000/1001.
  TFraction best = *begin;
  double bestDiff = std::fabs(best.value() - want);
  for (const TFraction *r = begin + 1; r != end; ++r) {
    const double diff = std::fabs(r->value() - want);
    if (diff < bestDiff) {
      best = *r;
      bestDiff = diff;
    }
  }
  return best;
}

int GopSizeFor(double frameRate) {
  // Examples: 25 gives 13, 29.97 gives 15.485 and so 15, and 24 gives 12.5, which nearbyint rounds
  // to 12 in the default rounding mode.
  return int(std::nearbyint(frameRate * 0.5 + 0.5));
}

TFraction SampleAspectFor(int width, int height, double aspect) {
  if (width <= 0 || height <= 0)
    return {1, 1};
  // The pixel aspect is the display aspect × height / width: 720×576 at 16:9 gives 64/45, and at
  // 4:3 gives 16/15.
  const AVRational q = av_d2q(double(height) * aspect / double(width), 255);
  return {q.num, q.den};
}

TPulldownDecision DecidePulldown(bool pal, bool frameDuplication, double sourceRate) {
  TPulldownDecision d;
  d.targetRate = pal ? 25.0 : 29.97;
  d.sourceRate = sourceRate;
  // Pulldown applies only without duplication and when the source is more than 0.01 below the
  // target. 23.976 on NTSC gets pulldown; 29.97 on NTSC and 25 on PAL do not.
  d.pulldown = !(frameDuplication || sourceRate >= d.targetRate || d.targetRate - sourceRate <= 0.01);
  return d;
}

TBands ComputeBands(double sourceAspect, double screenAspect, int outputWidth, int outputHeight) {
  TBands b;
  // A source aspect of 0 or less, or one within 0.02 of the screen, gets no bands.
  if (sourceAspect <= 0 || std::fabs(sourceAspect - screenAspect) < 0.02)
    return b;
  const double w = screenAspect >= 1.5 ? 16.0 : 4.0;
  const double h = screenAspect >= 1.5 ? 9.0 : 3.0;
  if (screenAspect < sourceAspect) {
    // A source wider than the screen gets top and bottom bands: 2.35 on 16:9 with 576 lines gives
    // (9 − 6.81) / 9 × 576 / 2 ≈ 70.
    const long e = std::lround((h - w / sourceAspect) / h * outputHeight / 2.0);
    // The band is rounded down to a multiple of 8, so 70 becomes 64, and bands under 16 lines are
    // dropped.
    const int e8 = int(e / 8 * 8);
    if (e8 >= 16)
      b.top = b.bottom = e8;
  } else {
    // A 4:3 source on a 16:9 screen 720 wide gives (16 − 12) / 16 × 720 / 2 = 90, which becomes 88
    // on each side.
    const long e = std::lround((w - sourceAspect * h) / w * outputWidth / 2.0);
    const int e8 = int(e / 8 * 8);
    if (e8 >= 16)
      b.left = b.right = e8;
  }
  return b;
}

TGeometryMode DecideGeometry(int inWidth, int inHeight, int outWidth, int outHeight, const TBands &bands) {
  if (inWidth == outWidth && inHeight == outHeight && !bands.any())
    return TGeometryMode::PassThrough;
  // Cropping is never configured (all crop values are 0), so its case coincides with pass-through.
  if (inWidth + bands.left + bands.right == outWidth && inHeight + bands.top + bands.bottom == outHeight)
    return TGeometryMode::Pad;
  // Any other combination, including bands together with a size change, is resampled.
  return TGeometryMode::Resample;
}

} // namespace avconv
