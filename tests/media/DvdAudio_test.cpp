/*
 * Checks DecideAudioOutput, which decides whether a source audio track is copied onto the DVD or
 * encoded again. It also sets the bit rate and channel count and names the reason a copy was
 * refused, and it always outputs 48000 Hz. AC-3 is copied only at 48 kHz with a known rate up to
 * 448000, and DTS only at 48 kHz with up to 6 channels. Everything encoded gets 192000 bit/s for
 * up to two channels and 448000 above that, capped at 6 channels. AudioSourceKindOf maps codec IDs
 * to the kinds used here.
 */
#include "media/DvdAudio.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

TEST(DvdAudio, CopyOrEncodeAndAtWhichRate) {
  // notCopied is the reason text; it is empty when the track is copied and for Other and AAC
  // sources.
  struct Case {
    TAudioSourceKind kind;
    int channels;
    int64_t sourceRate;
    int sampleRate;
    bool copy;
    int bitRate, outChannels;
    const char *notCopied;
  } cases[] = {
      {TAudioSourceKind::Ac3, 6, 448000, 48000, true, 448000, 6, ""},
      {TAudioSourceKind::Ac3, 2, 192000, 48000, true, 192000, 2, ""},
      // AC-3 that a DVD cannot carry is encoded again.
      {TAudioSourceKind::Ac3, 2, 192000, 44100, false, 192000, 2, "44100 Hz"},
      {TAudioSourceKind::Ac3, 6, 640000, 48000, false, 448000, 6, "640 kbit/s"},
      {TAudioSourceKind::Ac3, 2, 0, 48000, false, 192000, 2, "an unknown bit rate"},
      {TAudioSourceKind::Dts, 6, 1536000, 48000, true, 1536000, 6, ""}, // the source's rate, whatever it is
      {TAudioSourceKind::Dts, 6, 1536000, 44100, false, 448000, 6, "44100 Hz"},
      {TAudioSourceKind::Dts, 8, 1536000, 48000, false, 448000, 6, "8 channels"},
      {TAudioSourceKind::Other, 2, 128000, 44100, false, 192000, 2, ""},
      {TAudioSourceKind::Other, 6, 0, 48000, false, 448000, 6, ""},
      {TAudioSourceKind::Other, 8, 0, 48000, false, 448000, 6, ""}, // at most 5.1
      {TAudioSourceKind::Other, 3, 0, 48000, false, 448000, 3, ""},
      {TAudioSourceKind::Aac, 1, 0, 22050, false, 192000, 2, ""}, // mono AAC is decoded as stereo
      {TAudioSourceKind::Other, 1, 0, 48000, false, 192000, 1, ""},
      {TAudioSourceKind::Other, 0, 0, 48000, false, 192000, 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.channels << " ch " << c.sourceRate << " bit/s "
                                    << c.sampleRate << " Hz");
    // For example, AC-3 with 6 channels at 640000 is above 448000, so it is encoded at 448000 with
    // 6 channels and the reason "640 kbit/s".
    const TAudioOutputDecision d = DecideAudioOutput(c.kind, c.channels, c.sourceRate, c.sampleRate);
    EXPECT_EQ(d.copy, c.copy);
    EXPECT_EQ(d.bitRate, c.bitRate);
    EXPECT_EQ(d.channels, c.outChannels);
    // The output rate is 48000 whatever rate the source had.
    EXPECT_EQ(d.sampleRate, 48000);
    EXPECT_EQ(d.notCopied, c.notCopied);
  }
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_AC3), TAudioSourceKind::Ac3);
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_DTS), TAudioSourceKind::Dts);
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_AAC), TAudioSourceKind::Aac);
  // E-AC-3 falls under Other, so it is never copied.
  EXPECT_EQ(AudioSourceKindOf(AV_CODEC_ID_EAC3), TAudioSourceKind::Other);
}
