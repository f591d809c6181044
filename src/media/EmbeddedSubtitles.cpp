#include "media/EmbeddedSubtitles.h"

#include "media/Decoders.h"
#include "media/InputFile.h"
#include "subtitles/AssText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

TSttFile::TKind EmbeddedSubtitleKind(AVCodecID id) {
  switch (id) {
  case AV_CODEC_ID_SUBRIP:
  case AV_CODEC_ID_SRT:
  case AV_CODEC_ID_ASS:
  case AV_CODEC_ID_SSA:
  case AV_CODEC_ID_MOV_TEXT:
  case AV_CODEC_ID_WEBVTT:
  case AV_CODEC_ID_TEXT:
    return avcodec_find_decoder(id) ? TSttFile::sk_embedded_text : TSttFile::sk_none;
  case AV_CODEC_ID_DVD_SUBTITLE:
    return TSttFile::sk_embedded_spu;
  case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
  case AV_CODEC_ID_DVB_SUBTITLE:
  case AV_CODEC_ID_XSUB:
    return avcodec_find_decoder(id) ? TSttFile::sk_embedded_image : TSttFile::sk_none;
  default:
    return TSttFile::sk_none;
  }
}

bool DvdTitleSetPalette(const std::string &vobName, std::array<uint32_t, 16> &colours) {
  namespace fs = std::filesystem;
  const fs::path vob(vobName);
  std::string name = vob.filename().string();
  for (char &c : name)
    c = char(std::toupper(uint8_t(c)));
  // VTS_nn_m.VOB with m from 1: a title VOB.
  if (name.size() != 12 || name.compare(0, 4, "VTS_") != 0 || name.compare(8, 4, ".VOB") != 0 ||
      !std::isdigit(uint8_t(name[4])) || !std::isdigit(uint8_t(name[5])) || name[6] != '_' || name[7] < '1' ||
      name[7] > '9')
    return false;
  const std::string base = name.substr(0, 7) + "0";
  std::string bytes;
  for (const std::string ext : {".IFO", ".ifo", ".BUP", ".bup"}) {
    for (const std::string &stem : {base, std::string("vts_") + base.substr(4)}) {
      std::ifstream in(vob.parent_path() / (stem + ext), std::ios::binary);
      if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!bytes.empty())
        break;
    }
    if (!bytes.empty())
      break;
  }
  // VTSI_MAT: identifier, then the sector of the title program chain table (VTS_PGCIT) at
  // 0xCC; its first search pointer names the first title's PGC, whose colour table
  // (16 entries of 0, Y, Cr, Cb) is at 0xA4.
  constexpr size_t kSector = 2048, kPgcitSector = 0xCC, kFirstSearchPointer = 8, kPgcPalette = 0xA4;
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
  };
  if (bytes.size() < kPgcitSector + 4 || bytes.compare(0, 12, "DVDVIDEO-VTS") != 0)
    return false;
  const size_t pgcit = size_t(be32(kPgcitSector)) * kSector;
  if (pgcit == 0 || pgcit + kFirstSearchPointer + 8 > bytes.size())
    return false;
  const size_t pgc = pgcit + be32(pgcit + kFirstSearchPointer + 4);
  if (pgc + kPgcPalette + 64 > bytes.size())
    return false;
  for (size_t i = 0; i < 16; ++i) {
    const uint32_t e = be32(pgc + kPgcPalette + 4 * i);
    // BT.601 studio range back to RGB.
    const double y = 1.164 * (double(e >> 16 & 255) - 16), cr = double(e >> 8 & 255) - 128,
                 cb = double(e & 255) - 128;
    auto byte = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
    colours[i] = byte(y + 1.596 * cr) | byte(y - 0.813 * cr - 0.391 * cb) << 8 | byte(y + 2.018 * cb) << 16;
  }
  return true;
}

void SetUpEmbeddedTrack(TSttFile &file, const AVStream &stream, const std::string &sourceName) {
  const AVCodecParameters *par = stream.codecpar;
  file.OpenEmbedded(sourceName + " #" + std::to_string(stream.index), EmbeddedSubtitleKind(par->codec_id));
  if (file.Kind() == TSttFile::sk_embedded_spu) {
    // The codec setup of a DVD subtitle track is an IDX header: "size:" and "palette:".
    if (par->extradata && par->extradata_size > 0)
      file.ReadIdxHeader(
          std::string(reinterpret_cast<const char *>(par->extradata), size_t(par->extradata_size)));
    if (file.IdxHeight() <= 0 && par->height > 0)
      file.SetPictureSize(par->width, par->height);
    std::array<uint32_t, 16> colours{};
    if (!file.HasCustomPalette() && DvdTitleSetPalette(sourceName, colours))
      file.SetCustomPalette(colours);
  } else if (file.Kind() == TSttFile::sk_embedded_image) {
    file.SetPictureSize(par->width, par->height);
  }
}

namespace {

// What a track is in the middle of while its packets are read.
struct TrackState {
  TSttFile *file = nullptr;
  AVStream *stream = nullptr;
  av::CodecContextPtr decoder;
  bool forced = false;
  // A frame whose end is not known yet: the next packet of the track ends it, at the latest
  // after openLimit ms.
  std::unique_ptr<TSttFrame> open;
  int64_t openLimit = kOpenEndedMs;
  // A DVD sub-picture unit spread over several packets.
  std::vector<uint8_t> spu;
  int64_t spuStart = 0;
  int failures = 0;
};

int64_t startMs(int64_t pts, AVRational tb, int64_t startUs) {
  return int64_t(std::llround(double(av::toMicroseconds(pts, tb) - startUs) / 1000.0));
}

void closeOpenFrame(TrackState &t, int64_t endMs) {
  if (!t.open)
    return;
  t.open->Duration = std::clamp<int64_t>(endMs - t.open->Start, 0, t.openLimit);
  if (t.open->Duration > 0)
    t.file->AddFrame(std::move(t.open));
  t.open.reset();
}

// Lines of the text rectangles of a decoded subtitle.
std::vector<std::u32string> textLines(const AVSubtitle &sub) {
  std::vector<std::u32string> lines;
  for (unsigned r = 0; r < sub.num_rects; ++r) {
    const AVSubtitleRect *rect = sub.rects[r];
    const bool ass = rect->type == SUBTITLE_ASS && rect->ass;
    const char *text = ass ? rect->ass : rect->type == SUBTITLE_TEXT ? rect->text : nullptr;
    if (!text)
      continue;
    std::u32string decoded;
    std::string problem;
    if (!DecodeSubtitleText(text, kDefaultCodePage, decoded, problem))
      continue;
    for (auto &l : AssEventLines(decoded, ass))
      lines.push_back(std::move(l));
  }
  return lines;
}

std::vector<TSttImage> pictures(const AVSubtitle &sub, bool &forced) {
  std::vector<TSttImage> images;
  for (unsigned r = 0; r < sub.num_rects; ++r) {
    const AVSubtitleRect *rect = sub.rects[r];
    if (rect->type != SUBTITLE_BITMAP || rect->w <= 0 || rect->h <= 0 || !rect->data[0])
      continue;
    TSttImage im;
    im.X = rect->x;
    im.Y = rect->y;
    im.Width = rect->w;
    im.Height = rect->h;
    im.Pixels.resize(size_t(rect->w) * size_t(rect->h));
    for (int y = 0; y < rect->h; ++y)
      std::memcpy(im.Pixels.data() + size_t(y) * size_t(rect->w),
                  rect->data[0] + size_t(y) * size_t(rect->linesize[0]), size_t(rect->w));
    if (rect->data[1])
      for (int c = 0; c < std::min(rect->nb_colors, 256); ++c) {
        uint32_t argb = 0;
        std::memcpy(&argb, rect->data[1] + 4 * c, 4);
        im.Colours.push_back(argb);
      }
    if (rect->flags & AV_SUBTITLE_FLAG_FORCED)
      forced = true;
    images.push_back(std::move(im));
  }
  return images;
}

// A DivX subtitle packet begins with its own display times, "[hh:mm:ss.zzz-hh:mm:ss.zzz]",
// from the start of the file (its packets come ahead of their pictures, and the decoder
// takes their time stamps for microseconds). False when the packet has none.
bool xsubTimes(const AVPacket &packet, int64_t &startMs, int64_t &endMs) {
  constexpr int kLength = 27;
  if (packet.size < kLength || packet.data[0] != '[' || packet.data[13] != '-' || packet.data[26] != ']')
    return false;
  auto time = [&](int at, int64_t &ms) {
    int v[4] = {};
    const std::string text(reinterpret_cast<const char *>(packet.data) + at, 12);
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d.%3d", &v[0], &v[1], &v[2], &v[3]) != 4)
      return false;
    ms = ((int64_t(v[0]) * 60 + v[1]) * 60 + v[2]) * 1000 + v[3];
    return true;
  };
  return time(1, startMs) && time(14, endMs) && endMs >= startMs;
}

// One packet of a text or bitmap track through its decoder.
void decodePacket(TrackState &t, AVPacket *packet, int64_t startUs, TLoggingObject &log) {
  const AVRational tb = t.stream->time_base;
  const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (pts == AV_NOPTS_VALUE)
    return;
  const int64_t at = startMs(pts, tb, startUs);
  AVSubtitle sub{};
  int got = 0;
  const int result = avcodec_decode_subtitle2(t.decoder.get(), &sub, &got, packet);
  if (result < 0) {
    if (t.failures++ == 0)
      log.LogFmt(EVT_WARNING, "Subtitle track %s: a packet at %s cannot be decoded (%s)", t.file->FileName(),
                 FormatSubtitleTime(at), av::errorText(result));
    return;
  }
  if (!got)
    return;
  // A DVB track names the size of the picture its pages are placed on in its stream (display
  // definition), which only its decoder reads.
  if (t.file->Kind() == TSttFile::sk_embedded_image && t.file->IdxHeight() <= 0 && t.decoder->width > 0 &&
      t.decoder->height > 0)
    t.file->SetPictureSize(t.decoder->width, t.decoder->height);
  int64_t start = at + int64_t(sub.start_display_time);
  int64_t xsubStart = 0, xsubEnd = 0;
  const bool xsub =
      t.stream->codecpar->codec_id == AV_CODEC_ID_XSUB && xsubTimes(*packet, xsubStart, xsubEnd);
  if (xsub)
    start = xsubStart - int64_t(std::llround(double(startUs) / 1000.0));
  // Any packet of the track ends a frame still open; an empty one only does that.
  closeOpenFrame(t, start);
  auto frame = std::make_unique<TSttFrame>();
  frame->Start = start;
  frame->Forced = t.forced;
  if (t.file->Kind() == TSttFile::sk_embedded_text)
    frame->Lines = textLines(sub);
  else
    frame->Images = pictures(sub, frame->Forced);
  // A packet's duration is the frame's; without one (bitmap tracks mostly) the frame lasts
  // until the track's next packet, at most as long as the decoder says it may be shown.
  const int64_t duration = xsub                   ? xsubEnd - xsubStart
                           : packet->duration > 0 ? av::toMicroseconds(packet->duration, tb) / 1000 -
                                                        int64_t(sub.start_display_time)
                                                  : 0;
  // A picture of a bitmap track is cleared by a packet of its own (Blu-ray) or times out as
  // its decoder says (a DVB page), however long that is.
  const int64_t longest = t.file->Kind() == TSttFile::sk_embedded_image ? kOpenEndedPictureMs : kOpenEndedMs;
  t.openLimit = sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX
                    ? std::min<int64_t>(longest, int64_t(sub.end_display_time - sub.start_display_time))
                    : longest;
  avsubtitle_free(&sub);
  if (frame->Lines.empty() && frame->Images.empty())
    return;
  if (duration > 0) {
    frame->Duration = duration;
    t.file->AddFrame(std::move(frame));
  } else {
    t.open = std::move(frame);
  }
}

// One packet of a DVD subtitle track: the unit is copied once its size is complete.
void gatherSpu(TrackState &t, const AVPacket *packet, int64_t startUs, TLoggingObject &log) {
  const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (pts != AV_NOPTS_VALUE) {
    if (!t.spu.empty())
      log.LogFmt(EVT_WARNING, "Subtitle track %s: an incomplete sub-picture unit at %s left out",
                 t.file->FileName(), FormatSubtitleTime(t.spuStart));
    t.spu.clear();
    t.spuStart = startMs(pts, t.stream->time_base, startUs);
  } else if (t.spu.empty()) {
    return; // the rest of a unit whose start was not read
  }
  t.spu.insert(t.spu.end(), packet->data, packet->data + packet->size);
  if (t.spu.size() < 2)
    return;
  const size_t size = size_t(t.spu[0]) << 8 | t.spu[1];
  if (t.spu.size() < size)
    return;
  t.spu.resize(size);
  auto frame = std::make_unique<TSttFrame>();
  frame->Start = t.spuStart;
  frame->Spu = std::move(t.spu);
  t.spu.clear();
  frame->Forced = t.forced;
  if (t.forced && !MakeSpuForced(frame->Spu))
    log.LogFmt(EVT_WARNING, "Subtitle track %s: the unit at %s cannot be made forced", t.file->FileName(),
               FormatSubtitleTime(frame->Start));
  t.file->AddFrame(std::move(frame));
}

} // namespace

bool ReadEmbeddedSubtitles(const std::vector<std::string> &files, int64_t startUs,
                           const std::vector<TEmbeddedTrack> &tracks, const TCancelFlag *cancel,
                           TLoggingObject &log) {
  if (tracks.empty())
    return true;
  TAv_input_file input;
  input.OnLog = log.OnLog;
  input.SetCancelFlag(cancel);
  input.SetFiles(files);
  const std::string name = files.empty() ? std::string() : files.front();
  if (!input.Open()) {
    log.LogFmt(EVT_ERROR, "The subtitles of \"%s\" cannot be read: the file cannot be opened", name);
    return false;
  }
  AVFormatContext *fc = input.FormatContext();
  std::map<int, TrackState> states;
  for (const TEmbeddedTrack &track : tracks) {
    if (track.streamIndex < 0 || track.streamIndex >= int(fc->nb_streams) || !track.file)
      continue;
    TrackState &t = states[track.streamIndex];
    t.file = track.file;
    t.stream = fc->streams[track.streamIndex];
    t.forced = (t.stream->disposition & AV_DISPOSITION_FORCED) != 0;
    if (track.file->Kind() == TSttFile::sk_embedded_text ||
        track.file->Kind() == TSttFile::sk_embedded_image) {
      av::TOpenedDecoder dec = av::openDecoder(t.stream, 1);
      if (!dec.context) {
        log.LogFmt(EVT_WARNING, "Subtitle track %s: its decoder cannot be opened; the track stays empty",
                   track.file->FileName());
        states.erase(track.streamIndex);
        continue;
      }
      t.decoder = std::move(dec.context);
    }
  }
  // Only the subtitle tracks are read; the demuxer skips everything else.
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    fc->streams[i]->discard = states.count(int(i)) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

  av::PacketPtr packet = av::makePacket();
  int64_t lastMs = 0;
  while (input.ReadFrame(packet.get())) {
    if (cancel && cancel->isSet())
      break;
    auto it = states.find(packet->stream_index);
    if (it != states.end()) {
      TrackState &t = it->second;
      if (t.decoder)
        decodePacket(t, packet.get(), startUs, log);
      else
        gatherSpu(t, packet.get(), startUs, log);
      if (packet->pts != AV_NOPTS_VALUE)
        lastMs = std::max(lastMs, startMs(packet->pts, t.stream->time_base, startUs));
    }
    av_packet_unref(packet.get());
  }
  const int64_t durationUs = input.DurationEstimate();
  const int64_t endMs = durationUs != NOTS && durationUs > 0 ? durationUs / 1000 : lastMs + kOpenEndedMs;
  for (auto &[index, t] : states) {
    closeOpenFrame(t, std::max(endMs, t.open ? t.open->Start : 0));
    if (t.failures > 1)
      log.LogFmt(EVT_WARNING, "Subtitle track %s: %d packets could not be decoded", t.file->FileName(),
                 t.failures);
  }
  return true;
}
