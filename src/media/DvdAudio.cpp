/*
 * Sorts source audio into the kinds the DVD rules tell apart. It decides whether an AC-3 or DTS
 * source is copied, using the first property a DVD cannot carry as the reason to encode instead.
 * Any other source gets a clamped channel count and the AC-3 rate for that count.
 */
#include "media/DvdAudio.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

TAudioSourceKind AudioSourceKindOf(int codecId) {
  switch (codecId) {
  case AV_CODEC_ID_AC3:
    return TAudioSourceKind::Ac3;
  case AV_CODEC_ID_DTS:
    return TAudioSourceKind::Dts;
  case AV_CODEC_ID_AAC:
    return TAudioSourceKind::Aac;
  default:
    return TAudioSourceKind::Other;
  }
}

namespace {

// What keeps a copied source off a DVD, empty when nothing does.
std::string notCarried(TAudioSourceKind kind, int channels, int64_t bitRate, int sampleRate) {
  // The checks run in order and stop at the first failure. A 44100 Hz source with 8 channels
  // reports only "44100 Hz".
  if (sampleRate != kDvdAudioSampleRate)
    return std::to_string(sampleRate) + " Hz";
  if (channels > kDvdMaxChannels)
    return std::to_string(channels) + " channels";
  // Only AC-3 is checked for bit rate, so a DTS source of any rate passes.
  if (kind == TAudioSourceKind::Ac3) {
    if (bitRate <= 0)
      return "an unknown bit rate";
    // For example, 640000 gives "640 kbit/s".
    if (bitRate > kDvdMaxAc3Rate)
      return std::to_string(bitRate / 1000) + " kbit/s";
  }
  return {};
}

} // namespace

TAudioOutputDecision DecideAudioOutput(TAudioSourceKind kind, int channels, int64_t sourceBitRate,
                                       int sourceSampleRate) {
  TAudioOutputDecision d;
  d.channels = channels;
  if (kind == TAudioSourceKind::Ac3 || kind == TAudioSourceKind::Dts) {
    d.notCopied = notCarried(kind, channels, sourceBitRate, sourceSampleRate);
    if (d.notCopied.empty()) {
      d.copy = true;
      // A copied source keeps its own channel count.
      d.bitRate = int(sourceBitRate);
      return d;
    }
  }
  // Mono AAC is decoded as two channels.
  if (kind == TAudioSourceKind::Aac && channels == 1)
    d.channels = 2;
  // This covers zero or negative channel counts, including those of a blocked AC-3 or DTS source.
  if (d.channels < 1)
    d.channels = 2;
  // AC-3 carries at most 5.1.
  if (d.channels > kDvdMaxChannels)
    d.channels = kDvdMaxChannels;
  // An 8-channel DTS source ends up as 6 channels at 448000, while a mono source of another kind
  // stays at 1 channel at 192000.
  d.bitRate = Ac3EncodeRate(d.channels);
  return d;
}
