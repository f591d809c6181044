#pragma once

// The sound a disc gets: AC-3 and DTS sources are copied unchanged, everything else is
// encoded as AC-3 at 48 kHz, 448 kbit/s for more than two channels and 192 kbit/s for mono
// and stereo. The size estimate of a title, the conversion's audio decision and the encoder
// all take it from here.

#include <cstdint>

constexpr int kDvdAudioSampleRate = 48000;
constexpr int kAc3MultiChannelRate = 448000;
constexpr int kAc3StereoRate = 192000;

constexpr int Ac3EncodeRate(int channels) {
  return channels > 2 ? kAc3MultiChannelRate : kAc3StereoRate;
}

enum class TAudioSourceKind { Ac3, Dts, Aac, Other };

// The kind of a source's sound from its codec id (an AVCodecID).
TAudioSourceKind AudioSourceKindOf(int codecId);

struct TAudioOutputDecision {
  bool copy = false; // AC-3 and DTS sources are copied unchanged
  int bitRate = 0;   // encoded AC-3 rate (copy: the source's rate)
  int channels = 2;
  int sampleRate = kDvdAudioSampleRate;
};
// Copy or encode, and how: mono AAC is encoded as two channels, no channels as two, more
// than 5.1 as 5.1.
TAudioOutputDecision DecideAudioOutput(TAudioSourceKind kind, int channels, int64_t sourceBitRate);
