#pragma once

// External subtitle files of a title: SRT text files and SUB/IDX pairs. The frames of all
// files of a title share one time-sorted list; TSttList hands out one sub-picture unit
// (SPU) at a time, with its presentation time and stream number, for the multiplexer.
//
// Text frames are rasterised by a renderer that the caller supplies (the Qt-based
// TSubtitleMap8, subtitles/TextRaster); everything else here is plain C++.

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/LoggingObject.h"
#include "subtitles/BitmapSubtitle.h"
#include "subtitles/DVDPalette.h"
#include "subtitles/TextLayout.h"

class TSttFile;

// Largest SPU a DVD player accepts.
constexpr int kMaxSpuSize = 53220;
constexpr int kMaxSubtitleStreams = 32;
// Code page of a subtitle file's text when it is neither UTF-8 nor marked by a byte-order
// mark: automatic (the character set is detected from the text), or the one chosen. The
// default code page is taken when detection cannot tell.
constexpr int kAutomaticCodePage = 0;
constexpr int kDefaultCodePage = 1252;

// A picture of a bitmap subtitle track embedded in the source, as its decoder gives it:
// palette indices placed on the track's picture (TSttFile::IdxWidth × IdxHeight).
struct TSttImage {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;   // Width × Height indices, rows top to bottom
  std::vector<uint32_t> Colours; // 0xAARRGGBB of each index
};

// One subtitle on screen.
struct TSttFrame {
  TSttFile *Owner = nullptr;
  std::vector<std::u32string> Lines; // empty for SUB/IDX frames
  int64_t Start = 0;                 // ms
  int64_t Duration = 0;              // ms; 0 for SUB/IDX frames (their SPU carries its stop)
  bool Forced = false;
  char StreamId = ' '; // space for SRT, 0x20 + stream index for SUB/IDX
  int64_t FilePos = 0; // SUB/IDX: position of the first pack in the SUB file
  // Text: the next frame of the stream goes on showing subtitles of this one (they overlap
  // in the file): no gap is put between the two.
  bool JoinsNext = false;
  // Text: the subtitles of the file that begin in this frame (overlapping ones share frames).
  int Cues = 1;
  // Tracks embedded in the source: the sub-picture unit of a DVD subtitle track, copied as
  // it is; the pictures of another bitmap track, drawn by the list's picture renderer.
  std::vector<uint8_t> Spu;
  std::vector<TSttImage> Images;
  int StreamIndex() const { return (uint8_t(StreamId) - 0x20) & 31; }
};

// Owns its frames, kept sorted by start time: a new frame goes before the first frame
// whose start is greater than or equal to its own.
class TSttFrameList {
public:
  TSttFrame *Add(std::unique_ptr<TSttFrame> frame);
  int Count() const { return int(m_frames.size()); }
  TSttFrame *Item(int i) const { return m_frames.at(size_t(i)).get(); }
  // Removes (and frees) a frame; the current position stays on the same next frame.
  void Remove(const TSttFrame *frame);
  void Clear();
  // Hand-out position.
  void First();
  TSttFrame *Current() const;
  int CurrentIndex() const { return m_current; }
  void Next();

private:
  std::vector<std::unique_ptr<TSttFrame>> m_frames;
  int m_current = 0;
};

// One stream of a subtitle file.
struct TSttStream {
  bool Enabled = false;
  std::string Language; // two letters
  bool Excluded = false;
  // Sub-picture stream number the multiplexer gives the stream (set by the conversion
  // engine when it numbers the title's streams); -1: the stream's index in its file.
  int SubpictureNumber = -1;
  int64_t TimeOffset = 0;  // 90 kHz
  int64_t StartOffset = 0; // 90 kHz: start offset of the title's stream record (used when > 0)
};

// Renders a text frame (the picture renderer: the pictures of a frame) into a sub-picture
// bitmap (W = 720, H = 572 for PAL or 476 for NTSC) with the file's settings, adding its
// colours to the palette. False: nothing to show.
using TSttTextRenderer = std::function<bool(const TSttFile &file, const TSttFrame &frame, bool isPal,
                                            TDVDPalette &palette, TSubPictureBitmap &bitmap)>;
using TSttImageRenderer = TSttTextRenderer;

class TSttFile : public TLoggingObject {
public:
  // sk_embedded_*: a subtitle track of the source, whose frames a reader of the media side
  // adds (AddFrame): text lines, copied DVD sub-picture units, or decoded pictures.
  enum TKind {
    sk_none = 0,
    sk_srt = 1,
    sk_subidx = 2,
    sk_embedded_text = 3,
    sk_embedded_spu = 4,
    sk_embedded_image = 5
  };

  // frames: the title's shared list; null for a file object that only counts subtitles.
  explicit TSttFile(TSttFrameList *frames = nullptr);
  ~TSttFile() override;

  // Takes the file by its extension (".srt", ".sub", ".idx"); an unattached object is
  // loaded at once and becomes kind none when it holds no subtitle.
  void Open(const std::string &fileName);
  void CopySettings(const TSttFile &other);
  // Reads an SRT file into frames; returns the number of subtitles. A subtitle (cue) is
  // known by its time line; the number line before it is optional, and numbers that skip or
  // go back are logged. A file without any cue is an error ("no subtitles found in FILE").
  int LoadSrt();
  // Reads an IDX file; returns the number of frames added.
  int LoadIdx();
  // Text frames: turns overlapping subtitles into frames that show them together
  // (StackOverlappingCues), then removes too short frames and leaves a gap between frames
  // that follow each other closely; returns the number of changes.
  int CleanupTiming();

  // Makes this object a track embedded in the source, named for messages ("movie.mkv #2"),
  // with its single stream enabled; its frames come through AddFrame.
  void OpenEmbedded(const std::string &name, TKind kind);
  // Adds a frame of an embedded track (moved by StartShiftMs) and counts it.
  void AddFrame(std::unique_ptr<TSttFrame> frame);
  // The settings an IDX file's header gives ("size:", "palette:", ...), read from the text
  // a DVD subtitle track carries as its codec setup.
  void ReadIdxHeader(const std::string &text);
  void SetPictureSize(int width, int height) { m_idxWidth = width, m_idxHeight = height; }
  void SetCustomPalette(const std::array<uint32_t, 16> &colours) {
    m_customPalette = colours;
    m_customPalettePresent = true;
  }
  // Whether the frames are text lines drawn by the text renderer.
  bool HoldsText() const { return m_kind == sk_srt || m_kind == sk_embedded_text; }
  bool IsEmbedded() const { return m_kind >= sk_embedded_text; }

  int Kind() const { return m_kind; }
  const std::string &FileName() const { return m_fileName; } // SRT or SUB
  const std::string &IdxFileName() const { return m_idxName; }
  bool Loaded() const { return m_loaded; }
  // Subtitles found by the last load (also for an unattached object).
  int FoundCount() const { return m_found; }
  // The code page the text was read in: the chosen one, else the one detected (0 for UTF-8,
  // UTF-16 and text whose character set has no code page here).
  int TextCodePage() const { return m_textCodePage; }
  // Why the last load found nothing ("FILE: file not found", "FILE: not a text file", "no
  // subtitles found in FILE"); empty after a load that found subtitles.
  const std::string &LoadError() const { return m_loadError; }
  TSttFrameList *Frames() const { return m_frames; }
  // Frames of this file in the shared list, in start order.
  std::vector<TSttFrame *> OwnFrames() const;

  TSttStream &Stream(int i) { return m_streams.at(size_t(i & 31)); }
  const TSttStream &Stream(int i) const { return m_streams.at(size_t(i & 31)); }
  int EnabledStreamCount() const;
  void SetLanguage(const std::string &letters) { m_streams[0].Language = letters; }
  // '1' at the (i + 1)-th character from the right excludes stream i.
  void SetDiscardStreams(const std::string &flags);

  int IdxWidth() const { return m_idxWidth; }
  int IdxHeight() const { return m_idxHeight; }
  int ScaleX() const { return m_scaleX; }
  int ScaleY() const { return m_scaleY; }
  bool HasCustomPalette() const { return m_customPalettePresent; }
  const std::array<uint32_t, 16> &CustomPalette() const { return m_customPalette; }

  // Opens / closes the SUB file for reading sub-pictures.
  bool OpenSub();
  void CloseSub();
  // Copies the SPU of a SUB/IDX frame into buffer; returns its size, 0 when unreadable.
  int ReadSpu(const TSttFrame &frame, uint8_t *buffer, int capacity);

  // Rendering settings for text subtitles.
  TSubtitleFont Font;
  uint32_t outline_color = 0;
  int line_break = 47;
  int code_page = kAutomaticCodePage;
  double Relative_position = 90.0;
  // The input file the subtitles belong to (opaque to this class).
  const void *InputFile = nullptr;
  // Added to the start of every subtitle read from the file, ms: the file of a source that
  // plays later in its title.
  int64_t StartShiftMs = 0;
  // A bitmap track drawn on the source's own picture: where that picture lands on the disc
  // (set once the title's bands are known); none: the track's picture is the whole disc
  // picture.
  std::optional<TDiscPictureArea> PictureArea;

private:
  void addFrame(std::unique_ptr<TSttFrame> frame);
  int stackOverlaps();
  void resetStreams();
  bool readFileBytes(const std::string &name, std::string &bytes);
  void idxLine(const std::string &line, int lineNumber, int &current);

  TSttFrameList *m_frames;
  int m_kind = sk_none;
  std::string m_fileName;
  std::string m_idxName;
  bool m_loaded = false;
  int m_found = 0;
  std::string m_loadError;
  int m_textCodePage = 0;
  std::array<TSttStream, kMaxSubtitleStreams> m_streams;
  int m_idxWidth = 0, m_idxHeight = 0;
  int m_scaleX = 100, m_scaleY = 100;
  std::array<uint32_t, 16> m_customPalette{};
  bool m_customPalettePresent = false;
  std::unique_ptr<std::ifstream> m_sub;
};

// One SPU handed to the conversion engine.
struct TSttPacket {
  int64_t Pts = 0; // 90 kHz
  int64_t Dts = 0; // 90 kHz, equal to Pts
  const uint8_t *Data = nullptr;
  int Size = 0;
  int StreamNumber = 0; // sub-picture stream number
  int64_t Duration = 0; // 90 kHz; 0 for SUB/IDX
};

// The subtitle files of one title.
class TSttList : public TLoggingObject {
public:
  explicit TSttList(TDVDPalette *palette = nullptr);
  ~TSttList() override;

  TSttFile *AddFile(const void *inputFile = nullptr);
  int Count() const { return int(m_files.size()); }
  TSttFile *File(int i) const { return m_files.at(size_t(i)).get(); }
  TSttFrameList &Frames() { return m_frames; }
  void SetPalette(TDVDPalette *palette) { m_palette = palette; }
  TDVDPalette *Palette() const { return m_palette; }
  void SetTextRenderer(TSttTextRenderer renderer) { m_renderer = std::move(renderer); }
  // Draws the pictures of embedded bitmap tracks (other than DVD ones) in four colours; by
  // default RenderBitmapSubtitleFrame (subtitles/BitmapSubtitle).
  void SetImageRenderer(TSttImageRenderer renderer) { m_imageRenderer = std::move(renderer); }

  // Loads every file, cleans up the timing, checks that all SUB/IDX files have the same
  // picture height and opens their SUB files; positions on the first frame.
  bool Prepare();
  // False when there is no readable SUB/IDX file; otherwise isPal = (IDX height > 520).
  // Before Prepare, the IDX file's header is read for it.
  bool PalStandardRequired(bool &isPal) const;
  // Presentation time (90 kHz) of the current frame, INT64_MAX when none is left.
  int64_t NextTime() const;
  // The current frame's SPU: its size (data in the list's buffer), 0 when the frame yields
  // nothing, -1 when no frame is left. Advances to the next frame.
  int NextPacket(TSttPacket &packet, bool isPal);
  // Closes the SUB files.
  void CloseStreams();
  // Subtitles that have not been handed out, per file (files with none left out): those
  // still due when the title's pictures have ended. Frames that would yield nothing (an
  // excluded stream) do not count.
  std::vector<std::pair<const TSttFile *, int>> CuesLeft() const;

  // Presentation time of a frame (90 kHz).
  static int64_t PresentationTime(const TSttFrame &frame);

private:
  int encodeText(const TSttFrame &frame, bool isPal);
  int encodeRendered(const TSttFrame &frame, bool isPal, const TSttTextRenderer &renderer);
  int copySpu(const TSttFrame &frame);

  std::vector<std::unique_ptr<TSttFile>> m_files;
  TSttFrameList m_frames;
  TDVDPalette *m_palette;
  TDVDPalette m_ownPalette;
  TSttTextRenderer m_renderer;
  TSttImageRenderer m_imageRenderer;
  bool m_warnedNoImageRenderer = false;
  std::vector<uint8_t> m_buffer;
  bool m_warnedNoRenderer = false;
};

// An owned, growable byte buffer with big-endian 16-bit accessors.
class TSubPData {
public:
  const uint8_t *Data() const { return m_data.data(); }
  int Size() const { return int(m_data.size()); }
  const std::vector<uint8_t> &Bytes() const { return m_data; }
  void Clear() { m_data.clear(); }
  void AddByte(uint8_t b) { m_data.push_back(b); }
  void AddWord(uint16_t w) {
    m_data.push_back(uint8_t(w >> 8));
    m_data.push_back(uint8_t(w));
  }
  void AddBytes(const std::vector<uint8_t> &b) { m_data.insert(m_data.end(), b.begin(), b.end()); }
  void SetWord(int at, uint16_t w);
  uint16_t Word(int at) const;

protected:
  std::vector<uint8_t> m_data;
};

struct TSpuRequest {
  int64_t Start = 0; // ms
  int64_t End = 0;   // ms
  std::vector<const TSubPictureBitmap *> Bitmaps;
  bool Forced = false;
  bool Pal = true;
  const TDVDPalette *Palette = nullptr; // the title palette the colour indices refer to
};

// Sub-picture unit encoder.
class TSPUH : public TSubPData {
public:
  // Builds the SPU; returns its size, 0 when a bitmap is unusable or the SPU would be larger
  // than kMaxSpuSize (the buffer is then empty).
  int Encode(const TSpuRequest &request);
  // Stop delay of a display time, in SPU time units of 1024/90000 s.
  static int StopDelay(int64_t durationMs, bool pal);
};

// A line of run-length codes may not exceed 1440 bits (180 bytes).
constexpr int kMaxSpuLineBits = 1440;
// Bits the run-length codes of one line of codes 0..3 take, byte alignment left out: a line
// is written whole when they are at most kMaxSpuLineBits.
int SpuLineBits(const uint8_t *codes, int width);
// Makes a sub-picture unit's display start commands forced ones (FSTA_DSP), so that players
// show it whichever sub-picture stream is chosen; false when its command list cannot be
// walked (the unit is then left as it was).
bool MakeSpuForced(std::vector<uint8_t> &spu);

// Run-length codes of one line of codes 0..3 (byte-aligned, at most 180 bytes).
std::vector<uint8_t> EncodeSpuLine(const uint8_t *codes, int width);
// Reduces a bitmap to the rows between the first and the last one holding a non-zero code;
// false when no row holds one (the bitmap is left unchanged).
bool CropToContent(TSubPictureBitmap &bitmap);

// Frames of 30 ms or less (under one picture) are not shown on their own.
constexpr int64_t kShortestFrameMs = 30;

// One text subtitle of a stream: its time (ms, the end not included) and its lines.
struct TTextCue {
  int64_t Start = 0;
  int64_t End = 0;
  std::vector<std::u32string> Lines;
  // Results of StackOverlappingCues: the next cue goes on showing subtitles of this one,
  // and how many of the given cues begin in this one.
  bool JoinsNext = false;
  int Cues = 1;
  bool operator==(const TTextCue &) const = default;
};

// A stream shows one picture at a time, so subtitles whose times overlap become display
// intervals that do not: at every moment all the subtitles running then are shown together,
// one above the other in the order they begin (equal starts in the given order). A cue that
// overlaps none comes back unchanged. Within a group of overlapping cues the intervals
// follow each other without a gap; an interval of kShortestFrameMs or less is given to the
// one before it (the first to the one after it); the same text is not shown twice at once,
// and neighbouring intervals with the same text become one. A style tag left open by a cue
// is closed before the cue below it. The result is in time order.
std::vector<TTextCue> StackOverlappingCues(const std::vector<TTextCue> &cues);

// Text files of subtitles: a UTF-8 byte-order mark, or valid UTF-8, means UTF-8; a UTF-16
// byte-order mark means UTF-16; anything else is converted from the code page, or with
// kAutomaticCodePage from the character set detected in the text (kDefaultCodePage when it
// cannot be told). False (with a reason) for data that is not text. used: the character set
// and how it was chosen ("WINDOWS-1251 (detected)"), for the log.
bool DecodeSubtitleText(const std::string &bytes, int codePage, std::u32string &text, std::string &error,
                        std::string *used = nullptr);
// Splits text into lines at CR LF, LF or CR.
std::vector<std::u32string> SplitTextLines(const std::u32string &text);
// Milliseconds of "hh:nn:ss,zzz": hours of any length, the fraction after ',' or '.' a
// decimal fraction of any length ("01,5" is 1.5 s) or none; false for any other form.
bool ParseSrtTime(const std::u32string &text, int64_t &ms);
// "hh:mm:ss,zzz" of a time in milliseconds (for messages).
std::string FormatSubtitleTime(int64_t ms);
