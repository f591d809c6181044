#pragma once

// The menu encoder: turns the pages of a TMenuPictureSource into the menu video VIDEO_TS.VOB.
// Each page becomes one VOB of its own with one cell: MPEG-2 pictures converted from the
// page's drawn frames, MPEG-1 layer II silence, and the page's highlight sub-pictures at its
// start, whose button table the multiplexer writes into every NAV pack of the page. The
// multiplexer record it fills (VOBUs, cells, streams, the page colours) is what the IFO
// assembly builds the menu tables from.
//
// Pictures from the page's still frame on (TMenuPictureSource::StillFrom) are all the same:
// they are drawn once, and once a whole group of pictures made of them has been coded, that
// group is repeated instead of coding the same picture again.

#include "base/LoggingObject.h"
#include "engine/ConversionHooks.h"
#include "engine/EncoderOptions.h"
#include "engine/MenuSource.h"
#include "media/CancelFlag.h"
#include "mux/VobuCollection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class TStream;

// A menu encoder setting that can't be taken ("Incorrect video standard set").
class EMenuEncoderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TMenuEncoder : public TLoggingObject {
public:
  // Silence of the menu: MPEG-1 layer II, 48 kHz stereo.
  static constexpr int kAudioBitRate = 384000;
  static constexpr int kAudioSampleRate = 48000;
  static constexpr int kAudioChannels = 2;
  // The video rate of a menu: what the audio streams leave of 9.1 Mbit/s.
  static constexpr int64_t kMaxTotalRate = 9100000;
  static constexpr int64_t kDefaultBitRate = 6000000;
  // The rate asked for the pages of a disc's menu (8 716 000 with one audio stream).
  static constexpr int64_t kPageBitRate = 9000000;

  // record: the menu set's multiplexer record to fill; null: the encoder's own.
  explicit TMenuEncoder(TVobuCollection *record = nullptr);
  ~TMenuEncoder() override;
  TMenuEncoder(const TMenuEncoder &) = delete;
  TMenuEncoder &operator=(const TMenuEncoder &) = delete;

  // PAL, 4:3, 6 Mbit/s, one audio stream, one sub-picture stream.
  void ResetOptions();
  // "pal" or "ntsc" in any case; any other name raises EMenuEncoderError.
  void SetStandard(const std::string &name);
  void SetPal(bool pal);
  bool IsPal() const { return m_pal; }
  // Display aspect of the pictures; above 1.5 the record is told 16:9.
  void SetAspect(double ratio);
  // Average video rate, within the maximum the audio streams leave (9.1 Mbit/s less their
  // rates); the tolerance is that maximum, the minimum 0.
  void SetBitRate(int64_t rate);
  // Audio streams of silence (0 counts as 1, at most 8).
  void SetAudioStreamCount(int n);
  int AudioStreamCount() const { return m_audioStreams; }
  // Sub-picture streams of the highlights (at most 32): one unit of each page's highlight per
  // stream, in stream order.
  void SetSubpictureCount(int n);
  // Slice threads of the video encoder (0: one per core).
  void SetThreadCount(int n) { m_options.threadCount = n; }
  // The video encoder's options as they are set now (size, rates, GOP size).
  const avconv::TEncoderOptions &VideoOptions() const { return m_options; }

  // Services of the job during Encode; all optional.
  const TCancelFlag *Cancel = nullptr;        // checked between pictures
  std::function<void()> WaitWhilePaused;      // called between pictures
  const TConversionHooks *Hooks = nullptr;    // status text, progress (in pictures) and previews
  bool SendPreview = false;                   // previews to Hooks->OnPreviewPicture

  // Encodes every page of the source, in page order (page k: VOB k + 1, cell 1), into output
  // (the VIDEO_TS.VOB cluster's stream; outputFileName names it and its folder takes the
  // multiplexer's spill file). False when it failed (logged) or was cancelled.
  bool Encode(TMenuPictureSource &source, TStream &output, const std::string &outputFileName);
  TVobuCollection &Record() { return *m_record; }

  // Bytes a menu of `pages` pages of `framesPerPage` pictures can take at most with these
  // options: its streams at their full rates, and the multiplex around them.
  int64_t MaximumSize(int pages, int framesPerPage) const;

  // Pictures coded by the video encoder and pictures repeated as coded groups during the
  // last Encode.
  int64_t PicturesCoded() const { return m_picturesCoded; }
  int64_t PicturesRepeated() const { return m_picturesRepeated; }

private:
  class TPageWriter;
  friend class TPageWriter;

  std::unique_ptr<TVobuCollection> m_ownRecord;
  TVobuCollection *m_record;
  avconv::TEncoderOptions m_options;
  bool m_pal = true;
  double m_aspect = 4.0 / 3;
  int m_audioStreams = 1;
  int m_subpictures = 1;
  int64_t m_picturesCoded = 0;
  int64_t m_picturesRepeated = 0;
};
