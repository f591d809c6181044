#pragma once

// The encoder option set of the conversion engine: rate control, quantiser limits and motion
// options handed to the MPEG-2 video encoder of every title.

#include "engine/TitleDecisions.h"

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVDictionary;

namespace avconv {

// Quantiser to Lagrange factor conversion of the video encoder.
constexpr int kLambdaPerQuantiser = 118;

struct TEncoderOptions {
  int64_t bitRate = 6000000;
  int64_t bitRateTolerance = 3000000;
  int64_t maxRate = 9000000;
  int64_t minRate = 0;
  int bufferSize = 1835008;             // VBV buffer, bits (224 KiB)
  int initialBufferOccupancy = 1376256; // three quarters of the buffer
  double bufferAggressivity = 1.0;
  double initialComplexity = 0;
  std::string rcEq = "tex^qComp";
  int qmin = 1;
  int qmax = 31;
  int lmin = 1 * kLambdaPerQuantiser;
  int lmax = 31 * kLambdaPerQuantiser;
  int mbLmin = 1 * kLambdaPerQuantiser;
  int mbLmax = 31 * kLambdaPerQuantiser;
  int maxQdiff = 3;
  float qblur = 0.5f;
  float qcompress = 0.5f;
  float qsquish = 0;
  float iQuantFactor = -0.8f, iQuantOffset = 0.0f;
  float bQuantFactor = 1.25f, bQuantOffset = 1.25f;
  int maxBFrames = 0;
  int bFrameStrategy = 0;
  int mePenaltyCompensation = 256;
  int intraDcPrecisionBits = 8;
  int gopSize = 12;
  // Every group of pictures closed and exactly gopSize long (no scene-cut key pictures): a
  // group can then be played, or repeated, on its own.
  bool closedGops = false;
  TFraction frameRate{25, 1};
  int width = 0, height = 0;
  TFraction sampleAspect{1, 1};
  int threadCount = 1;
  int packetSize = 0, muxRate = 0;
  // Colour description written to the sequence display extension (values of the media
  // library's colour enumerations; 2 = unspecified, nothing written).
  int colourPrimaries = 2, colourTransfer = 2, colourMatrix = 2;
  int audioSampleRate = 44100;
  int audioBitRate = 64000;
  int audioChannels = 1;

  void ResetOptions() { *this = TEncoderOptions(); }
  // Minimum quantiser q with both minimum Lagrange factors q × 118.
  void SetQMin(int q);
  // Caps r at 8.5 Mbit/s; the minimum rate follows when above it.
  void SetMaxRate(int64_t r);
  // A negative rate counts as 0; the maximum rate follows when below it.
  void SetMinRate(int64_t r);
  // Applies a title's rate decision; a decision that was not applied leaves the set alone.
  void SetBitRate(const TVideoRateDecision &d);
  // DVD values of a title: size, B-pictures, mux figures, audio rate, and the standard's
  // colours (BT.601: EBU primaries for PAL, SMPTE 170M for NTSC).
  void SetDvdDefaults(bool pal);

  // Copies the set into a video encoder context (fields) and an option dictionary (the
  // encoder's private options: rate-control equation, Lagrange limits, motion options).
  void ApplyToVideo(AVCodecContext *ctx, AVDictionary **opts) const;
};

} // namespace avconv
