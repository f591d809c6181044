#pragma once

// What a conversion job reports to its client: the hooks given to AvConverter::Start and the
// statistics of a title, handed out as a copy.

#include "engine/EncoderOptions.h"

#include <cstdint>
#include <functional>
#include <string>

struct AVFrame;

// Statistics of one converted title.
struct TConversionStatistics {
  int64_t framesDuplicated = 0;
  int64_t framesDropped = 0;   // late pictures dropped to keep the sync
  int64_t picturesLeftOut = 0; // pictures that could not be converted
  int64_t videoBytes = 0;
  int64_t videoDuration = 0; // 90 kHz
  // What the title plays on the disc: the VOBU durations the multiplexer wrote, 90 kHz (a
  // truncated source plays shorter than it announced).
  int64_t playedDuration = 0;
  int64_t audioBytes = 0;
  double peakVideoRate = 0; // bit/s of the largest picture
};

// The hooks of one job, given to AvConverter::Start. All of them are called on the worker
// thread; every one may be left empty.
struct TConversionHooks {
  std::function<void()> OnConversionStart;
  // Before each title is converted (from 1; 0 announces the menus), with the encoder options
  // chosen for it (its minimum, average and maximum video rates).
  std::function<void(int titleIndex, const avconv::TEncoderOptions &options)> OnTitleStart;
  // After each title the worker converted, also one that failed or was cancelled, with a
  // copy of its statistics.
  std::function<void(int titleIndex, const TConversionStatistics &stats)> OnTitleDone;
  std::function<void(int64_t total, int64_t done)> OnProgress;
  std::function<void(const std::string &text)> OnStatusText;
  // Translates the format of a status text before it is filled in.
  std::function<std::string(const std::string &fmt)> OnTranslate;
  // Output width, height, multiplexer frame rate and the aspect as two numbers (4:3, 16:9).
  std::function<void(int width, int height, int frameRate, int aspectX, int aspectY)> OnPreviewSize;
  // A converted picture (planar YUV 4:2:0 of the output size), valid during the call.
  std::function<void(const AVFrame *picture)> OnPreviewPicture;
  std::function<void(bool succeeded)> OnConversionDone;
};
