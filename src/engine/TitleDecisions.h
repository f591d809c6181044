#pragma once

// Decisions the conversion engine takes for every title before its first packet is converted:
// picture shape, TV standard, output frame rate with pulldown or frame duplication, video bit
// rate fitted to the disc size, bands, picture geometry and the audio output of each stream.
// Everything here is a pure function of its arguments, so each decision is tested on its own.

#include "base/LoggingObject.h"
#include "engine/ConversionOptions.h"
#include "media/DvdAudio.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Adds the time between its construction and its end to a running total (seconds).
class TStopwatch {
public:
  explicit TStopwatch(double &total) : m_total(total), m_start(std::chrono::steady_clock::now()) {}
  ~TStopwatch() { m_total += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
  TStopwatch(const TStopwatch &) = delete;
  TStopwatch &operator=(const TStopwatch &) = delete;

private:
  double &m_total;
  std::chrono::steady_clock::time_point m_start;
};

namespace avconv {

// DVD constants used by the decisions and the job.
constexpr int kPalWidth = 720;
constexpr int kPalHeight = 576;
constexpr int kNtscWidth = 720;
constexpr int kNtscHeight = 480;
constexpr int kHalfWidth = 352;
// Below this video rate the automatic resolution codes half-D1 pictures.
constexpr int64_t kHalfWidthBelowRate = 2500000;
// A title whose video needed more than this share of the rate it was given is reported.
constexpr double kOvershootReported = 1.10;
constexpr int kDvdPacketSize = 2048;
constexpr int kDvdMuxRate = 10080000;
constexpr int kDvdMaxBFrames = 2;
constexpr int64_t kDvdMaxVideoRate = 8500000;
constexpr int64_t kDefaultTargetSize = 4509925376LL; // 4301 MiB

// One message a decision wants logged.
struct TDecisionMessage {
  TSeverity severity = EVT_INFO;
  std::string fmt;
  TLogArgs args;
};

struct TFraction {
  int num = 0;
  int den = 1;
  double value() const { return den ? double(num) / double(den) : 0.0; }
  bool operator==(const TFraction &o) const = default;
};

// --- Video bit rate from the target size ---

// Rates handed to the encoder option set for one title.
struct TVideoRateDecision {
  double rate = 0;      // computed rate in bit/s (after the 8.5 Mbit/s cap)
  bool applied = false; // false: the rounded rate is not positive and the option set is left alone
  int64_t maxRate = 0;
  int64_t minRate = 0;
  int64_t avgRate = 0;
  int64_t tolerance = 0;
};

// budget: remaining video bytes B; remainingDuration: remaining µs D (replaced by the title's
// own duration when 0); titleDuration: the title set's total duration in µs; titleAudioBitRate:
// the sum of the title's audio bit rates.
TVideoRateDecision DecideVideoRate(int64_t budget, int64_t &remainingDuration, int64_t titleDuration,
                                   int64_t titleAudioBitRate);

// The budget left before the first title: target − audio − (originals when copied), 0 when negative.
int64_t VideoBudget(int64_t targetSize, int64_t audioSize, int64_t originalsSize, bool copyOriginals);

// Bytes the DVD multiplex adds to the coded streams of titles lasting durationUs with
// audioSize bytes of sound: two NAV packs per second and the pack headers of the sound
// (an AC-3 pack carries 2016 of its 2048 bytes). Reserved from the video budget so that
// the disc fits the target size.
int64_t MultiplexOverhead(int64_t durationUs, int64_t audioSize);

// What the disc holds after some titles: the bytes written so far, and the bytes the sound and
// the multiplex of the titles still to come will take. The video budget of the titles to come
// is what is left of the target size.
int64_t RemainingVideoBudget(int64_t targetSize, int64_t reserved, int64_t writtenBytes,
                             int64_t remainingAudioAndMux);

// --- Picture width ---

struct TResolutionDecision {
  bool half = false; // 352 wide
  bool logged = false;
  TDecisionMessage message;
};
// videoRate: the average video rate the title is given (bit/s).
TResolutionDecision DecideResolution(e_resolution resolution, int64_t videoRate);

// --- Screen shape ---

struct TScreenDecision {
  double aspect = 4.0 / 3.0;
  bool wide = false;
  TDecisionMessage message;
};
TScreenDecision DecideScreen(e_tv_screen screen, double sourceAspect);

// --- TV standard ---

struct TStandardDecision {
  bool pal = true;
  TDecisionMessage message;
};
TStandardDecision DecideStandard(e_video_standard standard, double sourceFrameRate);

// One TV system for the whole disc (automatic standard): each title prefers the standard
// DecideStandard gives its frame rate; the standard most of the running time prefers wins,
// a tie goes to the first title's. The other titles are converted to it.
struct TDiscTitle {
  double frameRate = 0;
  int64_t durationUs = 0;
  // SUB/IDX subtitles are pictures made for one standard: true PAL, false NTSC, none when
  // the title has none.
  std::optional<bool> subtitlesPal = std::nullopt;
};
struct TDiscStandardDecision {
  bool pal = true;
  std::vector<bool> converted; // per title: its own preference was the other standard
  std::vector<TDecisionMessage> messages; // one per converted title
};
TDiscStandardDecision DecideDiscStandard(const std::vector<TDiscTitle> &titles);

// --- Frame rate ---

struct TFrameRateDecision {
  TFraction outputRate; // output frame rate before the encoder's list is consulted
  bool frameDuplication = false;
  int muxFrameRate = 25;    // 25 or 30, the multiplexer's time-code rate
  std::string standardName; // "pal" or "ntsc"
  std::vector<TDecisionMessage> messages;
};
TFrameRateDecision DecideFrameRate(bool pal, TFraction sourceRate);

// The legal MPEG-2 frame rate nearest to `rate` that a DVD of the standard may carry as coded
// rate: 15 fps up to 25 (PAL) or 29.97 (NTSC). Rates above the DVD rate are never chosen:
// a 30/1 coded stream is not playable on NTSC DVD players.
TFraction NearestEncoderFrameRate(TFraction rate, bool pal);

// GOP size for a frame rate: round(rate × 0.5 + 0.5), halves to even.
int GopSizeFor(double frameRate);

// Sample aspect ratio (terms up to 255) that shows a width × height picture at `aspect`.
TFraction SampleAspectFor(int width, int height, double aspect);

// --- Pulldown ---

struct TPulldownDecision {
  bool pulldown = false;
  double targetRate = 25.0;
  double sourceRate = 25.0;
};
TPulldownDecision DecidePulldown(bool pal, bool frameDuplication, double sourceRate);

// --- Bands and geometry ---

struct TBands {
  int top = 0, bottom = 0, left = 0, right = 0;
  bool any() const { return top || bottom || left || right; }
  bool operator==(const TBands &o) const = default;
};
TBands ComputeBands(double sourceAspect, double screenAspect, int outputWidth, int outputHeight);

enum class TGeometryMode { PassThrough, Crop, Pad, Resample };
TGeometryMode DecideGeometry(int inWidth, int inHeight, int outWidth, int outHeight, const TBands &bands);

} // namespace avconv
