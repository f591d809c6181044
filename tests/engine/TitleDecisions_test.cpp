#include "engine/EncoderOptions.h"
#include "engine/TitleDecisions.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

using namespace avconv;

TEST(TitleDecisions, StandardAndFrameRateFromSource) {
  struct Case {
    e_video_standard choice;
    TFraction source;
    bool pal;
    bool duplication;
    TFraction coded; // the rate the encoder is given
    bool pulldown;
    const char *standardMessage;
  } cases[] = {
      {vs_automatic,
       {24000, 1001},
       false,
       false,
       {24000, 1001},
       true,
       "NTSC 29.97 FPS output format set automatically"},
      {vs_automatic, {25, 1}, true, false, {25, 1}, false, "PAL 25 FPS output format set automatically"},
      {vs_automatic, {24, 1}, false, false, {24, 1}, true, "NTSC 29.97 FPS output format set automatically"},
      {vs_automatic,
       {15, 1},
       false,
       true,
       {30000, 1001},
       false,
       "NTSC 29.97 FPS output format set automatically"},
      {vs_automatic,
       {30000, 1001},
       false,
       false,
       {30000, 1001},
       false,
       "NTSC 29.97 FPS output format set automatically"},
      // A 30/1 source is coded at 29.97 (the nearest DVD rate), never at 30/1.
      {vs_automatic,
       {30, 1},
       false,
       false,
       {30000, 1001},
       false,
       "NTSC 29.97 FPS output format set automatically"},
      // 50 and 59.94 pictures a second are coded as fields of 25 and 29.97 frames.
      {vs_automatic, {50, 1}, true, false, {25, 1}, false, "PAL 25 FPS output format set automatically"},
      {vs_automatic,
       {60000, 1001},
       false,
       false,
       {30000, 1001},
       false,
       "NTSC 29.97 FPS output format set automatically"},
      {vs_forcepal, {24000, 1001}, true, false, {24000, 1001}, true, "PAL 25 FPS output format set by user"},
      {vs_forcepal, {30000, 1001}, true, false, {25, 1}, false, "PAL 25 FPS output format set by user"},
      {vs_forcepal, {12, 1}, true, true, {25, 1}, false, "PAL 25 FPS output format set by user"},
      {vs_forcentsc, {25, 1}, false, false, {25, 1}, true, "NTSC 29.97 FPS output format set by user"},
      {vs_forcentsc, {50, 1}, false, false, {30000, 1001}, false, "NTSC 29.97 FPS output format set by user"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.source.num << "/" << c.source.den << " choice " << c.choice);
    const TStandardDecision s = DecideStandard(c.choice, c.source.value());
    EXPECT_EQ(s.pal, c.pal);
    EXPECT_EQ(s.message.fmt, c.standardMessage);
    const TFrameRateDecision f = DecideFrameRate(s.pal, c.source);
    EXPECT_EQ(f.frameDuplication, c.duplication);
    EXPECT_EQ(f.standardName, c.pal ? "pal" : "ntsc");
    EXPECT_EQ(f.muxFrameRate, c.pal ? 25 : 30);
    const TFraction coded = NearestEncoderFrameRate(f.outputRate, s.pal);
    EXPECT_EQ(coded, c.coded);
    EXPECT_EQ(DecidePulldown(s.pal, f.frameDuplication, coded.value()).pulldown, c.pulldown);
    ASSERT_FALSE(f.messages.empty());
    EXPECT_EQ(f.messages[0].fmt, "Video source original frame rate: %.2f");
    EXPECT_EQ(f.messages.size(), c.duplication ? 2u : 1u);
    if (c.duplication) {
      EXPECT_EQ(f.messages[1].severity, EVT_WARNING);
      EXPECT_EQ(f.messages[1].fmt,
                "Source frame rate is too low to allow pulldown conversion.Frame duplication will be used.");
    }
  }
  // The PAL/NTSC boundaries of the automatic choice.
  EXPECT_FALSE(DecideStandard(vs_automatic, 24.9).pal);
  EXPECT_TRUE(DecideStandard(vs_automatic, 24.91).pal);
  EXPECT_FALSE(DecideStandard(vs_automatic, 29.9).pal);
  EXPECT_FALSE(DecideFrameRate(true, {165, 10}).frameDuplication);
  EXPECT_TRUE(DecideFrameRate(false, {194, 10}).frameDuplication);
  EXPECT_FALSE(DecideFrameRate(false, {195, 10}).frameDuplication);
  // Nearly equal rates need no pulldown.
  EXPECT_FALSE(DecidePulldown(false, false, 29.965).pulldown);
}

// One TV system per disc: the standard most of the running time prefers, ties to the first
// title; the titles of the other system are named as converted.
TEST(TitleDecisions, DiscStandardFollowsTheRunningTime) {
  constexpr int64_t s = 1000000;
  struct Case {
    std::vector<TDiscTitle> titles;
    bool pal;
    std::vector<bool> converted;
  } cases[] = {
      {{{25, 60 * s}}, true, {false}},
      {{{29.97, 60 * s}}, false, {false}},
      {{{25, 60 * s}, {29.97, 90 * s}}, false, {true, false}},  // the longer NTSC title wins
      {{{29.97, 30 * s}, {25, 20 * s}, {25, 20 * s}}, true, {true, false, false}}, // PAL adds up to more
      {{{29.97, 60 * s}, {25, 60 * s}}, false, {false, true}},  // a tie goes to the first title
      {{{25, 60 * s}, {23.976, 60 * s}}, true, {false, true}},  // film counts as NTSC
      {{{25, 0}, {29.97, 0}}, true, {false, true}},             // no known length: a tie
      {{}, true, {}},
      // SUB/IDX subtitles decide, whatever the running time: the first title that has them.
      {{{29.97, 90 * s}, {29.97, 10 * s, true}}, true, {true, false}},
      {{{25, 90 * s}, {25, 10 * s, false}, {25, 10 * s, true}}, false, {true, false, false}},
      {{{29.97, 10 * s, true}}, true, {false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.titles.size() << " titles, first "
                                    << (c.titles.empty() ? 0.0 : c.titles[0].frameRate));
    const TDiscStandardDecision d = DecideDiscStandard(c.titles);
    EXPECT_EQ(d.pal, c.pal);
    EXPECT_EQ(d.converted, c.converted);
    size_t converted = 0;
    for (bool b : c.converted)
      converted += b;
    ASSERT_EQ(d.messages.size(), converted);
    for (const auto &m : d.messages)
      EXPECT_EQ(m.fmt, c.pal ? "Title %d (%.2f fps) is converted to PAL 25 FPS: a disc holds one TV system"
                             : "Title %d (%.2f fps) is converted to NTSC 29.97 FPS: a disc holds one TV system");
  }
}

TEST(TitleDecisions, ScreenShape) {
  struct Case {
    e_tv_screen choice;
    double source;
    bool wide;
    const char *message;
  } cases[] = {
      {tvs_automatic, 16.0 / 9.0, true, "Widescreen (16:9) set automatically"},
      {tvs_automatic, 1.5, false, "Fullscreen (4:3) set automatically"},
      {tvs_automatic, 1.51, true, "Widescreen (16:9) set automatically"},
      {tvs_forcefull, 2.35, false, "Fullscreen (4:3) set by user"},
      {tvs_forcewide, 4.0 / 3.0, true, "Widescreen (16:9) set by user"},
  };
  for (const Case &c : cases) {
    const TScreenDecision d = DecideScreen(c.choice, c.source);
    EXPECT_EQ(d.wide, c.wide) << c.source;
    EXPECT_DOUBLE_EQ(d.aspect, c.wide ? 16.0 / 9.0 : 4.0 / 3.0);
    EXPECT_EQ(d.message.fmt, c.message);
  }
}

TEST(TitleDecisions, BandsAndGeometry) {
  struct Case {
    double source, screen;
    int w, h;
    TBands bands;
  } cases[] = {
      {2.35, 16.0 / 9.0, 720, 576, {64, 64, 0, 0}},
      {4.0 / 3.0, 16.0 / 9.0, 720, 576, {0, 0, 88, 88}},
      {1.70, 16.0 / 9.0, 720, 576, {0, 0, 16, 16}},
      {1.72, 16.0 / 9.0, 720, 576, {}},
      {1.77, 16.0 / 9.0, 720, 576, {}},
      {16.0 / 9.0, 4.0 / 3.0, 720, 480, {56, 56, 0, 0}}, // 60 lines, rounded down to 8
      {1.0, 4.0 / 3.0, 720, 480, {0, 0, 88, 88}},
  };
  for (const Case &c : cases) {
    const TBands b = ComputeBands(c.source, c.screen, c.w, c.h);
    EXPECT_EQ(b, c.bands) << c.source << " on " << c.screen << ": " << b.top << "/" << b.bottom << "/"
                          << b.left << "/" << b.right;
  }
  EXPECT_EQ(DecideGeometry(720, 576, 720, 576, {}), TGeometryMode::PassThrough);
  EXPECT_EQ(DecideGeometry(720, 448, 720, 576, {64, 64, 0, 0}), TGeometryMode::Pad);
  EXPECT_EQ(DecideGeometry(720, 576, 720, 576, {64, 64, 0, 0}), TGeometryMode::Resample);
  EXPECT_EQ(DecideGeometry(640, 480, 720, 576, {}), TGeometryMode::Resample);
}

TEST(TitleDecisions, SampleAspectAndGop) {
  EXPECT_EQ(SampleAspectFor(720, 576, 4.0 / 3.0), (TFraction{16, 15}));
  EXPECT_EQ(SampleAspectFor(720, 576, 16.0 / 9.0), (TFraction{64, 45}));
  EXPECT_EQ(SampleAspectFor(720, 480, 4.0 / 3.0), (TFraction{8, 9}));
  EXPECT_EQ(SampleAspectFor(720, 480, 16.0 / 9.0), (TFraction{32, 27}));
  EXPECT_EQ(GopSizeFor(25.0), 13);
  EXPECT_EQ(GopSizeFor(30000.0 / 1001.0), 15);
  EXPECT_EQ(GopSizeFor(24000.0 / 1001.0), 12);
  EXPECT_EQ(GopSizeFor(24.0), 12); // 12.5 rounds to even
}

TEST(TitleDecisions, VideoRateFromTargetSize) {
  // 4000 MB of budget over 2 hours, one stereo AC-3 track.
  int64_t d = 7200LL * 1000000;
  TVideoRateDecision r = DecideVideoRate(4000LL * 1000000, d, d, 192000);
  EXPECT_TRUE(r.applied);
  EXPECT_NEAR(r.rate, 4000e6 * 8 * 0.96 / 7200, 1);
  EXPECT_EQ(r.maxRate, 8500000 - 192000);
  EXPECT_EQ(r.avgRate, std::llround(4000e6 * 8 * 0.96 / 7200));
  EXPECT_EQ(r.tolerance, r.maxRate);
  EXPECT_EQ(r.minRate, 0);

  // Two AC-3 streams at 448 000: the ceiling is 7 604 000 and a large budget is capped by it.
  d = 60LL * 1000000;
  r = DecideVideoRate(4000LL * 1000000, d, d, 2 * 448000);
  EXPECT_DOUBLE_EQ(r.rate, 8500000.0);
  EXPECT_EQ(r.maxRate, 7604000);
  EXPECT_EQ(r.avgRate, 7604000);

  // Unknown remaining duration: the title's own duration is taken and kept.
  d = 0;
  r = DecideVideoRate(1000000, d, 10LL * 1000000, 0);
  EXPECT_EQ(d, 10LL * 1000000);
  EXPECT_NEAR(r.rate, 1e6 * 8 * 0.96 / 10, 1);
  // No duration at all: the full rate.
  d = 0;
  r = DecideVideoRate(1000000, d, 0, 0);
  EXPECT_DOUBLE_EQ(r.rate, 8500000.0);

  // A target below the audio size leaves no budget: nothing is applied and the reset rates stay.
  EXPECT_EQ(VideoBudget(100, 200, 0, false), 0);
  EXPECT_EQ(VideoBudget(1000, 200, 300, true), 500);
  EXPECT_EQ(VideoBudget(1000, 200, 300, false), 800);
  // The multiplex reserve: two NAV packs a second (one more for a part second) and the
  // AC-3 pack headers.
  EXPECT_EQ(MultiplexOverhead(0, 0), 2048);
  EXPECT_EQ(MultiplexOverhead(10000000, 0), 21 * 2048);
  EXPECT_EQ(MultiplexOverhead(10000000, 2016000), 21 * 2048 + 32000);
  d = 1000000;
  r = DecideVideoRate(0, d, d, 192000);
  EXPECT_FALSE(r.applied);
  TEncoderOptions o;
  o.SetBitRate(r);
  EXPECT_EQ(o.bitRate, 6000000);
  EXPECT_EQ(o.maxRate, 9000000);
  EXPECT_EQ(o.bitRateTolerance, 3000000);
}

TEST(EncoderOptionSet, SettersAndEncoderFields) {
  TEncoderOptions o;
  o.SetQMin(2);
  EXPECT_EQ(o.qmin, 2);
  EXPECT_EQ(o.lmin, 236);
  EXPECT_EQ(o.mbLmin, 236);
  o.SetMinRate(5000000);
  o.SetMaxRate(12000000);
  EXPECT_EQ(o.maxRate, 8500000);
  o.SetMaxRate(4000000);
  EXPECT_EQ(o.minRate, 4000000);
  o.SetMinRate(-5);
  EXPECT_EQ(o.minRate, 0);
  o.SetMinRate(6000000);
  EXPECT_EQ(o.maxRate, 6000000);
  o.ResetOptions();
  EXPECT_EQ(o.qmin, 1);
  EXPECT_EQ(o.maxRate, 9000000);

  o.SetDvdDefaults(false);
  o.frameRate = {30000, 1001};
  o.gopSize = GopSizeFor(o.frameRate.value());
  o.sampleAspect = SampleAspectFor(o.width, o.height, 16.0 / 9.0);
  o.SetQMin(3);
  AVCodecContext *c = avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO));
  ASSERT_NE(c, nullptr);
  AVDictionary *opts = nullptr;
  o.ApplyToVideo(c, &opts);
  EXPECT_EQ(c->width, 720);
  EXPECT_EQ(c->height, 480);
  EXPECT_EQ(c->max_b_frames, 2);
  EXPECT_EQ(c->gop_size, 15);
  EXPECT_EQ(c->time_base.num, 1001);
  EXPECT_EQ(c->time_base.den, 30000);
  EXPECT_EQ(c->sample_aspect_ratio.num, 32);
  EXPECT_EQ(c->sample_aspect_ratio.den, 27);
  EXPECT_EQ(c->qmin, 3);
  EXPECT_EQ(c->mb_lmin, 354);
  EXPECT_EQ(c->rc_buffer_size, 1835008);
  EXPECT_STREQ(av_dict_get(opts, "lmin", nullptr, 0)->value, "354");
  EXPECT_STREQ(av_dict_get(opts, "rc_eq", nullptr, 0)->value, "tex^qComp");
  // The encoder accepts the whole set.
  EXPECT_EQ(avcodec_open2(c, c->codec, &opts), 0);
  EXPECT_EQ(av_dict_count(opts), 0) << "an option was not recognised by the encoder";
  av_dict_free(&opts);
  avcodec_free_context(&c);
}

// Picture width: half-D1 below 2.5 Mbit/s of video when automatic, or always when asked.
TEST(TitleDecisions, ResolutionFromTheVideoRate) {
  struct Case {
    e_resolution choice;
    int64_t rate;
    bool half;
    const char *message; // empty: nothing logged
  } cases[] = {
      {res_automatic, 8000000, false, ""},
      {res_automatic, 2500000, false, ""},
      {res_automatic, 2499999, true,
       "Half-D1 pictures (352 pixels wide) set automatically: %d kbit/s of video is too little for full "
       "width"},
      {res_automatic, 0, false, ""}, // no rate decided: the width stays full
      {res_full, 500000, false, ""},
      {res_half, 8000000, true, "Half-D1 pictures (352 pixels wide) set by user"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.choice << " " << c.rate);
    const TResolutionDecision d = DecideResolution(c.choice, c.rate);
    EXPECT_EQ(d.half, c.half);
    EXPECT_EQ(d.logged, *c.message != 0);
    EXPECT_EQ(d.message.fmt, c.message);
  }
  // The budget of the titles to come is what the written titles left of the target size.
  EXPECT_EQ(RemainingVideoBudget(1000, 100, 600, 250), 50);
  EXPECT_EQ(RemainingVideoBudget(1000, 0, 1200, 0), -200);
}
