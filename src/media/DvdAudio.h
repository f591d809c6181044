#pragma once

// The bit rate of the AC-3 sound this program encodes for the disc: 448 kbit/s for more
// than two channels, 192 kbit/s for mono and stereo. The size estimate of a title, the
// audio decision and the encoder all take it from here.

constexpr int kAc3MultiChannelRate = 448000;
constexpr int kAc3StereoRate = 192000;

constexpr int Ac3EncodeRate(int channels) {
  return channels > 2 ? kAc3MultiChannelRate : kAc3StereoRate;
}
