#include "media/DvdAudio.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

TEST(DvdAudio, CopyOrEncodeAndAtWhichRate) {
  struct Case {
    TAudioSourceKind kind;
    int channels;
    int64_t sourceRate;
    bool copy;
    int bitRate, outChannels;
  } cases[] = {
      {TAudioSourceKind::Ac3, 6, 448000, true, 448000, 6},
      {TAudioSourceKind::Dts, 6, 1536000, true, 1536000, 6}, // the source's rate, whatever it is
      {TAudioSourceKind::Other, 2, 128000, false, 192000, 2},
      {TAudioSourceKind::Other, 6, 0, false, 448000, 6},
      {TAudioSourceKind::Other, 8, 0, false, 448000, 6}, // at most 5.1
      {TAudioSourceKind::Other, 3, 0, false, 448000, 3},
      {TAudioSourceKind::Aac, 1, 0, false, 192000, 2}, // mono AAC is decoded as stereo
      {TAudioSourceKind::Other, 1, 0, false, 192000, 1},
      {TAudioSourceKind::Other, 0, 0, false, 192000, 2},
  };
  for (const Case &c : cases) {
    const TAudioOutputDecision d = DecideAudioOutput(c.kind, c.channels, c.sourceRate);
    EXPECT_EQ(d.copy, c.copy) << c.channels;
    EXPECT_EQ(d.bitRate, c.bitRate) << c.channels;
    EXPECT_EQ(d.channels, c.outChannels) << c.channels;
    EXPECT_EQ(d.sampleRate, 48000);
  }
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_AC3), TAudioSourceKind::Ac3);
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_DTS), TAudioSourceKind::Dts);
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_AAC), TAudioSourceKind::Aac);
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_EAC3), TAudioSourceKind::Other);
}
