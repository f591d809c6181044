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

TAudioOutputDecision DecideAudioOutput(TAudioSourceKind kind, int channels, int64_t sourceBitRate) {
  TAudioOutputDecision d;
  d.channels = channels;
  if (kind == TAudioSourceKind::Ac3 || kind == TAudioSourceKind::Dts) {
    d.copy = true;
    d.bitRate = int(sourceBitRate);
    return d;
  }
  // Mono AAC is decoded as two channels.
  if (kind == TAudioSourceKind::Aac && channels == 1)
    d.channels = 2;
  if (d.channels < 1)
    d.channels = 2;
  // AC-3 carries at most 5.1.
  if (d.channels > 6)
    d.channels = 6;
  d.bitRate = Ac3EncodeRate(d.channels);
  return d;
}
