#pragma once

// The input side of one title: its sources in time order (Tav_titleset) and their streams
// (TAV_Input_Stream), read packet by packet in time-stamp order for the conversion.
//
// Times kept here are microseconds; NOTS marks "no time stamp".

#include "media/InputFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One stream of a title set. The conversion loop keeps its clock here.
class TAV_Input_Stream {
public:
  TAv_input_file *file = nullptr;
  int index = -1;     // position in the title set's stream list
  int fileIndex = -1; // position of its file in the title set's file list
  uint8_t dvdId = 0;  // stream number on the disc (AssignIds)
  AVStream *mediaStream = nullptr;
  int packetCount = 0;
  int64_t firstPts = NOTS; // µs
  int64_t nextDts = NOTS;  // µs
  int64_t currentTimeStamp = NOTS;
  int64_t nextTimeStamp = NOTS;
  int64_t lastStoredDts = NOTS;
  bool discard = true;
  // A track of an external subtitle file: its stream description lives in the title set's
  // own context, never among the demuxer's streams, so no packet of the file belongs to it.
  bool external = false;
  bool decoderOpen = false;
  bool usable = true;
  bool missingAudio = false;
  int64_t expectedTime = NOTS;
  TAV_Input_Stream *previous = nullptr;
  TAV_Input_Stream *next = nullptr;
  int64_t syncOffset = 0; // µs: the user's delay, then the computed offset (ComputeSync)

  AVMediaType codecType() const {
    return mediaStream ? mediaStream->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
  }
  AVCodecID codecId() const { return mediaStream ? mediaStream->codecpar->codec_id : AV_CODEC_ID_NONE; }
  // The picture stream of its file (not a cover picture, not a further video stream).
  bool IsTitleVideo() const {
    return file && mediaStream && codecType() == AVMEDIA_TYPE_VIDEO &&
           mediaStream->index == file->VideoStreamIndex();
  }
};

// The input side of one title.
class Tav_titleset : public TLoggingObject {
public:
  explicit Tav_titleset(std::string name = {});
  ~Tav_titleset() override;
  Tav_titleset(const Tav_titleset &) = delete;
  Tav_titleset &operator=(const Tav_titleset &) = delete;

  const std::string &Name() const { return m_name; }

  // Opens a source made of these pieces (or one name and its numbered continuations when
  // the list holds a single name) and adds its streams. durationUs NOTS takes the
  // container's duration. Returns the file, or null ("Input file \"%s\" can't be opened").
  TAv_input_file *AddFile(const std::vector<std::string> &files, TAv_input_file *predecessor,
                          int64_t durationUs);

  // AddFile plus the user's choices: start time stamps and offsets from the probe (or a
  // fresh AnalyseSync), per-stream delay, discard flag and audio language, chapters.
  TAv_input_file *AddSource(const TTitleSource &source, TAv_input_file *predecessor = nullptr);

  // Opens a further source that continues the title's first one: its packets are read after
  // the first source's (and earlier joined ones') end, as packets of the first source's
  // streams, with their time stamps moved to carry on where the sources before it ended.
  // Null, with the reason logged, when it cannot be opened or its streams do not match the
  // first source's (another count, kind, codec, picture size or sound format).
  TAv_input_file *JoinSource(const TJoinedSource &source);
  // Where joined source k (0: the first source) starts in the title, µs; until the sources
  // before it have been read it is estimated from their durations.
  int64_t PartStart(int k) const;

  int AssignIds();
  bool ComputeSync();
  // The next packet of the title in time order (see the class notes). Returns its stream,
  // or null when every file has ended. At the end of a file, endOfFile is set, the packet
  // is empty and the returned stream is one of that file's.
  TAV_Input_Stream *ReadPacket(AVPacket *packet, bool &endOfFile);

  // Subtitles of the title. The kept subtitle tracks embedded in the source get their file
  // objects when the source is added; NewSubtitleFile adds one for an external file of the
  // current input file. AddSubtitleStreams (once, before the conversion) reads the embedded
  // tracks, loads every file and appends one subtitle stream per external track (codec id 0,
  // the track's language, discarded when the track is left out); FinishSubtitles closes the
  // SUB files after the title.
  TSttFile *NewSubtitleFile();
  // False when the SUB/IDX files of the title were made for different picture heights.
  // A file that cannot be read is logged and contributes no track.
  bool AddSubtitleStreams();
  void FinishSubtitles();
  TSttList &Subtitles() { return m_subtitles; }
  // The title's colour table (black and white, then subtitle colours or an IDX palette).
  TDVDPalette &Palette() { return m_palette; }
  // The subtitle track a stream of this title set carries, or null.
  struct TSubtitleTrack {
    TAV_Input_Stream *stream = nullptr;
    TSttFile *file = nullptr;
    int track = 0; // stream index in the file
  };
  const std::vector<TSubtitleTrack> &SubtitleTracks() const { return m_subtitleTracks; }

  int64_t TotalDuration() const;
  // Whether the stream's sound is written to the disc: an audio stream that is not
  // discarded, among the first eight tracks a DVD carries.
  bool IsWrittenAudio(const TAV_Input_Stream &s) const;
  // The sound written to the disc: its bit rate (bit/s) and its size (bytes).
  int64_t AudioBitRate() const;
  int64_t AudioSize() const;
  int64_t BytesRead() const;
  int64_t TotalBytes() const;

  int FileCount() const { return int(m_files.size()); }
  TAv_input_file *File(int i) const { return m_files.at(size_t(i)).get(); }
  TAv_input_file *CurrentFile() const { return m_currentFile; }
  int StreamCount() const { return int(m_streams.size()); }
  TAV_Input_Stream *Stream(int i) const { return m_streams.at(size_t(i)).get(); }

  void SetCancelFlag(const TCancelFlag *flag);
  double DisplayAspect() const { return m_displayAspect; }
  float FrameRate() const { return m_frameRate; }
  int RateNum() const { return m_rateNum; }
  int RateDen() const { return m_rateDen; }
  int VideoStreamCount() const { return m_videoStreamCount; }
  int AudioStreamCount() const { return m_audioStreamCount; }
  int SubtitleStreamCount() const { return m_subtitleStreamCount; }
  int64_t StartTimeStamp() const { return m_startTimeStamp; }
  uint16_t VideoFileCounter() const { return m_videoFileCounter; }

  // The multiplexer's record of this title; its palette starts as black and white.
  TVobuCollection &MuxRecord() { return m_muxRecord; }

private:
  static int64_t audioRate(const AVCodecParameters *par);
  // Why `file` cannot continue the first source ("" when it can).
  std::string joinRefusal(const TAv_input_file &file) const;
  // The next joined source takes over from the one that has ended.
  void nextPart();

  // The first source and the sources joined to it, in play order.
  struct TPart {
    TAv_input_file *file = nullptr;
    int64_t startUs = NOTS;  // smallest time stamp of the source (probe)
    int64_t endUs = NOTS;    // largest packet end read so far, µs of the source
    int64_t offsetUs = 0;    // where it starts in the title
    std::vector<bool> newExtradata; // per stream: the next packet brings the part's codec setup
    std::vector<std::string> files; // its pieces, for reading its subtitle tracks
  };
  std::vector<TPart> m_parts;
  size_t m_part = 0; // the part being read
  // Notes the end of a packet read from `part`; a joined part's packet is moved into the
  // first source's time line (and brings a changed codec setup along).
  void continuePart(TPart &part, AVPacket *packet);

  std::string m_name;
  TVobuCollection m_muxRecord;
  TDVDPalette m_palette;
  TSttList m_subtitles{&m_palette};
  std::vector<TSubtitleTrack> m_subtitleTracks;
  // The kept subtitle tracks embedded in the first source: their streams come from its
  // demuxer, their frames from a reading of their own (ReadEmbeddedSubtitles).
  struct TEmbeddedSubtitle {
    TAV_Input_Stream *stream = nullptr;
    TSttFile *file = nullptr;
  };
  std::vector<TEmbeddedSubtitle> m_embedded;
  void addEmbeddedSubtitles(TAv_input_file *file, int firstStream, const TTitleSource &source);
  void readEmbeddedSubtitles();
  // Holds the stream descriptions of the external subtitle tracks. They must stay out of
  // the input files' format contexts: a demuxer reads its context's stream list and breaks
  // on streams it did not create.
  av::FormatOutputPtr m_externalStreams;
  bool m_subtitlesAdded = false;
  bool m_subtitlesOk = true;
  std::vector<std::unique_ptr<TAV_Input_Stream>> m_streams;
  std::vector<std::unique_ptr<TAv_input_file>> m_files;
  const TCancelFlag *m_cancel = nullptr;
  double m_displayAspect = 0.0;
  float m_frameRate = 0.0f;
  int m_rateNum = 0;
  int m_rateDen = 0;
  int m_videoStreamCount = 0;
  int m_subtitleStreamCount = 0;
  int m_audioStreamCount = 0;
  int64_t m_startTimeStamp = 0;
  TAv_input_file *m_currentFile = nullptr;
  uint16_t m_videoFileCounter = 0;
};

// Owning list of title sets (the conversion engine holds one).
using Tav_titlesetList = std::vector<std::unique_ptr<Tav_titleset>>;
