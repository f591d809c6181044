#pragma once

// The sound a disc gets: AC-3 and DTS sources that a DVD can carry are copied unchanged,
// everything else is encoded as AC-3 at 48 kHz, 448 kbit/s for more than two channels and
// 192 kbit/s for mono and stereo. A DVD carries AC-3 at 48 kHz, at most 448 kbit/s and at most
// 5.1 channels, and DTS at 48 kHz with at most 5.1 channels. The size estimate of a title, the
// conversion's audio decision, the encoder and the file check all take it from here.

#include <cstdint>
#include <string>

constexpr int kDvdAudioSampleRate = 48000;
constexpr int kAc3MultiChannelRate = 448000;
constexpr int kAc3StereoRate = 192000;

constexpr int Ac3EncodeRate(int channels) {
  return channels > 2 ? kAc3MultiChannelRate : kAc3StereoRate;
}

enum class TAudioSourceKind { Ac3, Dts, Aac, Other };

// The kind of a source's sound from its codec id (an AVCodecID).
TAudioSourceKind AudioSourceKindOf(int codecId);

constexpr int kDvdMaxAc3Rate = 448000;
constexpr int kDvdMaxChannels = 6;

struct TAudioOutputDecision {
  bool copy = false; // AC-3 and DTS sources that a DVD carries are copied unchanged
  int bitRate = 0;   // encoded AC-3 rate (copy: the source's rate)
  int channels = 2;
  int sampleRate = kDvdAudioSampleRate;
  // Of an AC-3 or DTS source that is encoded: what a DVD cannot carry ("44100 Hz",
  // "640 kbit/s", "8 channels", "an unknown bit rate"); empty otherwise.
  std::string notCopied;
};
// Copy or encode, and how: mono AAC is encoded as two channels, no channels as two, more
// than 5.1 as 5.1. sourceBitRate 0 is unknown.
TAudioOutputDecision DecideAudioOutput(TAudioSourceKind kind, int channels, int64_t sourceBitRate,
                                       int sourceSampleRate);
