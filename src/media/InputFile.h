#pragma once

// Input side of the conversion: one logical source (TAv_input_file), a file or a series
// of pieces read as one. The title set that reads all files of one title in time order is
// in media/TitleSet.h.
//
// Times kept here are microseconds (the media libraries' base unit); NOTS marks "no time
// stamp". Every failure is a false or empty result plus a log message through OnLog.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/LoggingObject.h"
#include "media/AvHandles.h"
#include "media/CancelFlag.h"
#include "media/Chapters.h"
#include "media/TitleSource.h"
#include "io/FileCluster.h"
#include "mux/VobuCollection.h"
#include "subtitles/SubtitleFiles.h"

// At most this many streams per source are tracked by the start-offset tables.
constexpr int kMaxTrackedStreams = 20;
constexpr int kMaxAudioIndex = 8;
constexpr int kMaxSubtitleIndex = 32;

class TAv_input_file : public TLoggingObject {
public:
  // (sender, progress in µs, total bytes, bytes read): fired by ScanDuration.
  using TProgressEvent =
      std::function<void(TAv_input_file *sender, int64_t progress, int64_t totalBytes, int64_t bytesRead)>;

  TAv_input_file();
  ~TAv_input_file() override;
  TAv_input_file(const TAv_input_file &) = delete;
  TAv_input_file &operator=(const TAv_input_file &) = delete;

  // Closes the source, then takes these files as the pieces of the source, in order.
  void SetFiles(const std::vector<std::string> &files);
  // Closes the source, then takes the file and its numbered continuations
  // ("movie.avi", "movie.avi.001", ...; a DVD VOB series for ".vob" names).
  void SetInputFile(const std::string &fileName);
  TFileCluster &Cluster() { return m_cluster; }
  const TFileCluster &Cluster() const { return m_cluster; }
  // Full path of the first piece ("" when none).
  std::string FirstFileName() const;

  bool Open();
  bool Close();
  bool IsOpen() const { return m_open; }

  bool Seek(int64_t timeUs);
  // Reads the next packet of the source (av_read_frame). False at the end or on error;
  // the packet then holds nothing.
  bool ReadFrame(AVPacket *packet);

  bool AnalyseSync();
  int64_t ScanDuration();
  // Stops AnalyseSync or ScanDuration; safe from any thread.
  void Abort() { m_abort.store(true); }
  // An outside cancellation flag (the job's), also polled by the libraries' interrupt
  // callback. Null detaches it.
  void SetCancelFlag(const TCancelFlag *flag) { m_cancel = flag; }

  void SetDuration(int64_t us) { m_duration = us < 0 ? NOTS : us; }
  int64_t Duration() const { return m_duration; }
  int64_t ContainerDuration() const { return m_containerDuration; }
  int64_t DurationEstimate() const { return m_duration != NOTS ? m_duration : m_containerDuration; }
  double DurationDays() const { return double(m_containerDuration) / 86400000000.0; }

  std::string FormatName() const;
  float FrameRate() const { return m_rateDen ? float(m_rateNum) / float(m_rateDen) : 0.0f; }
  int StreamCount() const;
  std::string StreamDescription(int i) const;
  AVStream *MediaStream(int i) const;
  AVStream *AudioMediaStream(int k) const;
  AVFormatContext *FormatContext() const { return m_format.get(); }

  int64_t PtsOffset(int i) const;
  int64_t DtsOffset(int i) const;
  void SetPtsOffset(int i, int64_t us);
  void SetDtsOffset(int i, int64_t us);
  int64_t StartPts() const { return m_startPts; }
  int64_t StartDts() const { return m_startDts; }
  void SetStartPts(int64_t us) { m_startPts = us; }
  void SetStartDts(int64_t us) { m_startDts = us; }
  bool SyncOk() const { return m_syncOk; }
  void SetSyncOk(bool ok) { m_syncOk = ok; }

  bool IsTransportStream() const { return m_isTransportStream; }
  int LastResult() const { return m_lastResult; }
  bool HasVideo() const { return m_hasVideo; }
  bool AtEnd() const { return m_atEnd; }
  void SetAtEnd(bool atEnd) { m_atEnd = atEnd; }
  bool DurationScanned() const { return m_durationScanned; }
  int AudioCount() const { return m_audioCount; }
  int AudioIndex(int k) const { return k >= 0 && k < kMaxAudioIndex ? m_audioIndex[size_t(k)] : -1; }
  int AudioRateSum() const { return m_audioRateSum; }
  int SubtitleCount() const { return m_subtitleCount; }
  int SubtitleIndex(int k) const { return k >= 0 && k < kMaxSubtitleIndex ? m_subtitleIndex[size_t(k)] : -1; }
  int VideoCount() const { return m_videoCount; }
  int VideoStreamIndex() const { return m_videoStreamIndex; }
  int PixelFormat() const { return m_pixelFormat; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int RateNum() const { return m_rateNum; }
  int RateDen() const { return m_rateDen; }
  // The shape the picture is shown in: width / height after its rotation.
  double DisplayAspect() const { return m_displayAspect; }
  // Clockwise turn (0, 90, 180, 270 degrees) that shows the picture stream upright.
  int Rotation() const { return m_rotation; }
  int SampleAspectNum() const { return m_sarNum; }
  int SampleAspectDen() const { return m_sarDen; }
  int64_t StartTimeStamp() const { return m_startTimeStamp; }
  // Current byte position in the logical source (0 when closed).
  int64_t BytePosition() const;
  // Total size of the pieces.
  int64_t TotalBytes() const { return m_cluster.TotalSize(); }

  // Video-file number within the title set (0 for a file without video).
  uint16_t Id() const { return m_id; }
  void SetId(uint16_t id) { m_id = id; }

  // The chapter marks the container carries (Matroska, MP4), in milliseconds from the
  // source's start, in order; empty when it has none.
  std::vector<int64_t> SourceChapterStartsMs() const;

  // Chapters of this source, from the title start; the conversion moves through them.
  TChapterList &Chapters() { return m_chapters; }
  const TChapterList &Chapters() const { return m_chapters; }

  TProgressEvent OnProgress;

private:
  static int ioRead(void *opaque, uint8_t *buf, int size);
  static int64_t ioSeek(void *opaque, int64_t offset, int whence);
  static int interrupted(void *opaque);
  const AVInputFormat *detectFormat(const std::string &firstFile);
  void describeStreams();
  void clearTables();
  bool reopen();
  void noteReached(const AVPacket *packet);
  void checkTruncation();

  TFileCluster m_cluster;
  TStream *m_byteStream = nullptr; // attached to m_cluster while open
  bool m_ioAtEnd = false;          // the library positioned the source at its end
  av::IOContextPtr m_io;
  av::FormatInputPtr m_format;
  const AVInputFormat *m_inputFormat = nullptr;

  bool m_isTransportStream = false;
  int m_lastResult = 0;
  bool m_open = false;
  int64_t m_duration = NOTS;
  int64_t m_containerDuration = NOTS;
  int m_audioCount = 0;
  std::array<int, kMaxAudioIndex> m_audioIndex{};
  int m_audioRateSum = 0;
  int m_subtitleCount = 0;
  std::array<int, kMaxSubtitleIndex> m_subtitleIndex{};
  int m_videoCount = 0;
  int m_videoStreamIndex = -1;
  int m_pixelFormat = AV_PIX_FMT_NONE;
  int m_height = 0;
  int m_width = 0;
  int m_rateNum = 0;
  int m_rateDen = 0;
  double m_displayAspect = 0.0;
  int m_sarNum = 1;
  int m_sarDen = 1;
  int m_rotation = 0;
  int64_t m_startTimeStamp = 0;
  bool m_durationScanned = false;
  bool m_syncOk = false;
  int64_t m_startPts = NOTS;
  int64_t m_startDts = NOTS;
  std::array<int64_t, kMaxTrackedStreams> m_ptsOffsets{};
  std::array<int64_t, kMaxTrackedStreams> m_dtsOffsets{};
  bool m_hasVideo = false;
  bool m_atEnd = false;
  uint16_t m_id = 0;
  TChapterList m_chapters;
  int64_t m_reachedUs = NOTS; // latest packet end seen, µs
  bool m_truncationReported = false;
  std::atomic<bool> m_abort{false};
  const TCancelFlag *m_cancel = nullptr;
};
