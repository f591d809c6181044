/*
 * Builds the input side of one title and feeds its packets to the conversion in time order.
 * AddSource takes stream start times from the given probe or measures them, then calls AddFile,
 * which opens the pieces and appends one TAV_Input_Stream per demuxer stream, chaining each to a
 * matching stream of a predecessor file through previous/next. JoinSource appends parts (m_parts)
 * whose packets continue the first source's streams. Subtitles are registered while sources are
 * added, then read and turned into streams once by AddSubtitleStreams. AssignIds and ComputeSync
 * come before ReadPacket, which advances m_part through the parts and shifts joined packets in
 * continuePart.
 */
#include "media/TitleSet.h"

#include "base/LanguageCodes.h"
#include "base/TimeText.h"
#include "media/DvdAudio.h"
#include "media/EmbeddedSubtitles.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

Tav_titleset::Tav_titleset(std::string name) : m_name(std::move(name)) {
  // The title's palette starts with black and white, in its colour table and in the
  // multiplexer's record (until the subtitles' colours are copied there).
  m_palette.Add(0x000000);
  m_palette.Add(0xFFFFFF);
  m_muxRecord.SetPalette(m_palette.Items().data(), m_palette.Count());
}

Tav_titleset::~Tav_titleset() {
  // Streams point into the files' format contexts: drop them first.
  m_streams.clear();
  m_files.clear();
  // The AVStreams of the external subtitle tracks belong to this context, so it goes only after
  // the stream list that points at them.
  m_externalStreams.reset();
}

// Only files already opened are updated here; AddFile and JoinSource hand m_cancel to files opened
// later.
void Tav_titleset::SetCancelFlag(const TCancelFlag *flag) {
  m_cancel = flag;
  for (auto &f : m_files)
    f->SetCancelFlag(flag);
}

TAv_input_file *Tav_titleset::AddFile(const std::vector<std::string> &files, TAv_input_file *predecessor,
                                      int64_t durationUs) {
  auto owned = std::make_unique<TAv_input_file>();
  TAv_input_file *file = owned.get();
  file->OnLog = OnLog;
  file->SetCancelFlag(m_cancel);
  file->SetFiles(files);
  // The file is listed before Open is tried, so on failure it is popped again and m_currentFile
  // falls back to the last file that did open, or null.
  m_files.push_back(std::move(owned));
  m_currentFile = file;

  if (!file->Open()) {
    LogFmt(EVT_ERROR, "Input file \"%s\" can't be opened", files.empty() ? std::string() : files.front());
    m_files.pop_back();
    m_currentFile = m_files.empty() ? nullptr : m_files.back().get();
    return nullptr;
  }
  // A durationUs of NOTS means the container's own duration is used.
  file->SetDuration(durationUs == NOTS ? file->ContainerDuration() : durationUs);

  if (file->HasVideo()) {
    ++m_videoFileCounter;
    file->SetId(m_videoFileCounter);
    // A frame rate of 0 means no video file has been seen yet, so the first video file alone sets
    // the title's aspect, rate and start stamp; later video files only get a new id.
    if (m_frameRate == 0.0f) {
      m_displayAspect = file->DisplayAspect();
      m_frameRate = file->FrameRate();
      m_rateNum = file->RateNum();
      m_rateDen = file->RateDen();
      m_startTimeStamp = file->StartTimeStamp();
    }
  }

  // The new file was already pushed, so its index is the last one.
  const int fileIndex = int(m_files.size()) - 1;
  for (int i = 0; i < file->StreamCount(); ++i) {
    auto s = std::make_unique<TAV_Input_Stream>();
    s->file = file;
    s->mediaStream = file->MediaStream(i);
    // Kept unless the user's choices (AddSource) or the conversion leave it out.
    s->discard = false;
    switch (s->codecType()) {
    case AVMEDIA_TYPE_VIDEO:
      // Cover pictures and further video streams are not counted, only the file's title picture.
      if (s->IsTitleVideo())
        ++m_videoStreamCount;
      break;
    case AVMEDIA_TYPE_AUDIO:
      ++m_audioStreamCount;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ++m_subtitleStreamCount;
      break;
    default:
      break;
    }
    s->fileIndex = fileIndex;
    s->index = int(m_streams.size());
    // Each new stream is linked to the first still unchained stream of the predecessor with the
    // same kind and title-video flag; e.g. with predecessor audio A1 and A2, the first new audio
    // stream takes A1 and the second A2, because A1 then already has a next.
    if (predecessor) {
      auto match = std::find_if(m_streams.begin(), m_streams.end(), [&](const auto &p) {
        return p->file == predecessor && p->codecType() == s->codecType() &&
               p->IsTitleVideo() == s->IsTitleVideo() && !p->next;
      });
      if (match != m_streams.end()) {
        s->previous = match->get();
        (*match)->next = s.get();
      } else {
        Log(EVT_WARNING, "Added file has a stream that doesn't match its predecessor");
      }
    }
    m_streams.push_back(std::move(s));
  }
  return file;
}

TAv_input_file *Tav_titleset::AddSource(const TTitleSource &source, TAv_input_file *predecessor) {
  // Starts as a copy so that, when no probing happens or the prober can't open the files, the
  // source's own start stamps and offsets are the ones applied.
  TTitleSource probe = source;
  if (!source.hasProbe) {
    // What adding a file to the project does: a short-lived input measures where each
    // stream starts.
    TAv_input_file prober;
    // A silent logger keeps the prober's messages out of the log; opening errors are reported by
    // AddFile instead.
    prober.OnLog = [](const void *, TSeverity, const std::string &, const TLogArgs &) {};
    prober.SetCancelFlag(m_cancel);
    prober.SetFiles(source.files);
    if (prober.Open()) {
      prober.AnalyseSync();
      probe.startPts = prober.StartPts();
      probe.startDts = prober.StartDts();
      probe.syncOk = prober.SyncOk();
      // Offsets are kept for at most kMaxTrackedStreams streams; later streams keep the file's own
      // offsets.
      for (int i = 0; i < std::min(prober.StreamCount(), kMaxTrackedStreams); ++i) {
        probe.ptsOffsets.push_back(prober.PtsOffset(i));
        probe.dtsOffsets.push_back(prober.DtsOffset(i));
      }
    }
  }
  // AddFile appends the new streams, so they start at this index.
  const int firstStream = StreamCount();
  TAv_input_file *file = AddFile(source.files, predecessor, source.durationUs);
  if (!file)
    return nullptr;
  file->SetStartPts(probe.startPts);
  file->SetStartDts(probe.startDts);
  file->SetSyncOk(probe.syncOk);
  for (size_t i = 0; i < probe.ptsOffsets.size(); ++i)
    file->SetPtsOffset(int(i), probe.ptsOffsets[i]);
  for (size_t i = 0; i < probe.dtsOffsets.size(); ++i)
    file->SetDtsOffset(int(i), probe.dtsOffsets[i]);

  for (int j = 0; j < file->StreamCount(); ++j) {
    TAV_Input_Stream *s = Stream(firstStream + j);
    // Streams with no entry in the user's list get a default choice.
    const TStreamChoice choice =
        size_t(j) < source.streams.size() ? source.streams[size_t(j)] : TStreamChoice{};
    s->syncOffset = choice.delayUs;
    s->discard = choice.discard;
    if (!choice.language.empty() &&
        (s->codecType() == AVMEDIA_TYPE_AUDIO || s->codecType() == AVMEDIA_TYPE_SUBTITLE))
      av_dict_set(&s->mediaStream->metadata, "language", choice.language.substr(0, 2).c_str(), 0);
  }
  for (int64_t ms : source.chaptersMs)
    file->Chapters().Add(ms * 90);

  // Only the first source added becomes part 0; it starts at the probe's first stamp, else at the
  // file's start time stamp.
  if (m_parts.empty()) {
    TPart first;
    first.file = file;
    first.startUs = probe.startPts != NOTS ? probe.startPts : file->StartTimeStamp();
    first.files = source.files;
    m_parts.push_back(first);
  }
  // Only the title's first source gets file objects for its embedded subtitle tracks.
  if (file == m_parts.front().file)
    addEmbeddedSubtitles(file, firstStream, source);
  // A joined source that can't be opened or doesn't match ends AddSource with null before any
  // external subtitle file is added.
  for (const TJoinedSource &more : source.joined)
    if (!JoinSource(more))
      return nullptr;

  for (const TTitleSubtitle &sub : source.subtitles) {
    TSttFile *stt = NewSubtitleFile();
    // sub.part names a joined part; 0 or an index past the parts keeps the subtitle on the current
    // file with no shift.
    if (sub.part > 0 && size_t(sub.part) < m_parts.size() && file == m_parts.front().file) {
      // The cues of a joined source's file count from that source's start.
      stt->InputFile = m_parts[size_t(sub.part)].file;
      // PartStart gives µs and the shift is in ms: a part starting at 3 600 000 000 µs shifts its
      // cues by 3 600 000 ms.
      stt->StartShiftMs = PartStart(sub.part) / 1000;
    }
    stt->Font = sub.font;
    stt->outline_color = sub.outlineColor;
    stt->line_break = sub.lineBreak;
    stt->code_page = sub.codePage;
    stt->Relative_position = sub.relativePosition;
    stt->Open(sub.fileName);
    // The file object stays in the subtitle list; AddSubtitleStreams gives no track for this kind.
    if (stt->Kind() == TSttFile::sk_none)
      LogFmt(EVT_WARNING, "Subtitle file \"%s\" is not an SRT, SUB or IDX file: left out", sub.fileName);
    // The language is cut to two letters and lowercased: "ENG" becomes "en".
    if (sub.language.size() >= 2) {
      std::string letters = sub.language.substr(0, 2);
      for (char &c : letters)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      stt->SetLanguage(letters);
    }
    // Track i is the (i + 1)-th flag from the right.
    std::string flags;
    // Walking the list backwards puts track 0 last: discardTracks {true, false, false} gives
    // "001".
    for (size_t i = sub.discardTracks.size(); i-- > 0;)
      flags += sub.discardTracks[i] ? '1' : '0';
    stt->SetDiscardStreams(flags);
  }
  return file;
}

TAv_input_file *Tav_titleset::JoinSource(const TJoinedSource &source) {
  // A join needs a first source to continue.
  if (m_parts.empty())
    return nullptr;
  const std::string name = source.files.empty() ? std::string() : source.files.front();
  auto owned = std::make_unique<TAv_input_file>();
  TAv_input_file *file = owned.get();
  file->OnLog = OnLog;
  file->SetCancelFlag(m_cancel);
  file->SetFiles(source.files);
  // On failure the unique_ptr still owns the file and closes it on return; nothing has been added
  // to the title set yet.
  if (!file->Open()) {
    LogFmt(EVT_ERROR, "Input file \"%s\" can't be opened", name);
    return nullptr;
  }
  const std::string why = joinRefusal(*file);
  if (!why.empty()) {
    LogFmt(EVT_ERROR, "\"%s\" cannot be joined to \"%s\": %s", name, m_parts.front().file->FirstFileName(), why);
    return nullptr;
  }
  file->SetDuration(source.durationUs == NOTS ? file->ContainerDuration() : source.durationUs);
  // Where the source's streams start, measured like for the first source.
  TPart part;
  part.file = file;
  {
    // Unlike AddSource, a joined source is always probed: no stored probe is taken.
    TAv_input_file prober;
    prober.OnLog = [](const void *, TSeverity, const std::string &, const TLogArgs &) {};
    prober.SetCancelFlag(m_cancel);
    prober.SetFiles(source.files);
    if (prober.Open()) {
      file->SetSyncOk(prober.AnalyseSync());
      file->SetStartPts(prober.StartPts());
      file->SetStartDts(prober.StartDts());
      part.startUs = prober.StartPts();
    }
  }
  // When the prober could not open the files or found no stamp, the file's start time stamp is
  // used.
  if (part.startUs == NOTS)
    part.startUs = file->StartTimeStamp();
  part.files = source.files;
  // The joined file is listed for byte counts and cancelling, but gets no streams of its own:
  // ReadPacket passes its packets out as the first source's.
  m_files.push_back(std::move(owned));
  m_parts.push_back(part);
  // With m_part still 0 before reading, this start is estimated from the durations of the parts
  // before it.
  LogFmt(EVT_INFO, "\"%s\" is joined to the title at %s", name, HmsTextOrZero(PartStart(int(m_parts.size()) - 1)));
  return file;
}

std::string Tav_titleset::joinRefusal(const TAv_input_file &file) const {
  // Precondition: m_parts is not empty (JoinSource checks it). Streams are compared pairwise by
  // index and the first mismatch is the reason.
  const TAv_input_file &first = *m_parts.front().file;
  if (file.StreamCount() != first.StreamCount())
    return "it has " + std::to_string(file.StreamCount()) + " streams, the first file " +
           std::to_string(first.StreamCount());
  for (int i = 0; i < file.StreamCount(); ++i) {
    const AVCodecParameters *a = first.MediaStream(i)->codecpar, *b = file.MediaStream(i)->codecpar;
    const std::string stream = "stream #" + std::to_string(i);
    if (a->codec_type != b->codec_type)
      return stream + " is " + av_get_media_type_string(b->codec_type) + ", in the first file " +
             av_get_media_type_string(a->codec_type);
    // Streams other than video and audio need only be of the same kind.
    if (a->codec_type != AVMEDIA_TYPE_VIDEO && a->codec_type != AVMEDIA_TYPE_AUDIO)
      continue;
    if (a->codec_id != b->codec_id)
      return stream + " is coded as " + avcodec_get_name(b->codec_id) + ", in the first file as " +
             avcodec_get_name(a->codec_id);
    if (a->codec_type == AVMEDIA_TYPE_VIDEO && (a->width != b->width || a->height != b->height))
      return stream + " has pictures of " + std::to_string(b->width) + "x" + std::to_string(b->height) +
             ", the first file of " + std::to_string(a->width) + "x" + std::to_string(a->height);
    if (a->codec_type == AVMEDIA_TYPE_AUDIO &&
        (a->sample_rate != b->sample_rate || a->ch_layout.nb_channels != b->ch_layout.nb_channels))
      return stream + " has sound of " + std::to_string(b->sample_rate) + " Hz, " +
             std::to_string(b->ch_layout.nb_channels) + " channel(s), the first file of " +
             std::to_string(a->sample_rate) + " Hz, " + std::to_string(a->ch_layout.nb_channels) + " channel(s)";
  }
  return {};
}

int64_t Tav_titleset::PartStart(int k) const {
  // The first source, and any query made before a first part exists, starts at 0.
  if (k <= 0 || m_parts.empty())
    return 0;
  // Parts already reached have the offset nextPart recorded from what was actually read.
  if (size_t(k) <= m_part)
    return m_parts[size_t(k)].offsetUs;
  // Later parts are estimated by adding the duration estimates from the current part up to k: with
  // m_part 0 at offset 0 and parts of 600 s and 300 s, PartStart(2) gives 900 000 000 µs. Unknown
  // durations add nothing.
  int64_t at = m_parts[m_part].offsetUs;
  for (size_t j = m_part; j < size_t(k) && j < m_parts.size(); ++j) {
    const int64_t d = m_parts[j].file->DurationEstimate();
    at += d == NOTS ? 0 : d;
  }
  return at;
}

void Tav_titleset::nextPart() {
  // Precondition: a next part exists (ReadPacket checks m_part + 1 < size before calling).
  TPart &done = m_parts[m_part];
  TPart &next = m_parts[m_part + 1];
  // The part's length comes from its packets: startUs 1 000 000 and endUs 601 000 000 give 600 000
  // 000 µs, so the next part starts 600 s after this one.
  int64_t length = done.endUs != NOTS && done.startUs != NOTS ? done.endUs - done.startUs : NOTS;
  // Without read stamps, the file's duration estimate is used, or 0 when that is unknown too.
  if (length == NOTS)
    length = done.file->DurationEstimate() == NOTS ? 0 : done.file->DurationEstimate();
  next.offsetUs = done.offsetUs + std::max<int64_t>(0, length);
  // A stream whose codec setup differs (another H.264 parameter set) hands it to the
  // decoder with its first packet.
  next.newExtradata.assign(size_t(next.file->StreamCount()), false);
  for (int i = 0; i < next.file->StreamCount(); ++i) {
    const AVCodecParameters *a = done.file->MediaStream(i)->codecpar, *b = next.file->MediaStream(i)->codecpar;
    // Only a next part that carries codec setup can be flagged; when the sizes differ the byte
    // compare is skipped, so it never reads past either buffer.
    next.newExtradata[size_t(i)] =
        b->extradata_size > 0 && (a->extradata_size != b->extradata_size ||
                                  std::memcmp(a->extradata, b->extradata, size_t(b->extradata_size)) != 0);
  }
  // From here on PartStart takes the next part's offset from the value just set.
  ++m_part;
  LogFmt(EVT_INFO, "Reading \"%s\" from %s of the title", next.file->FirstFileName(), HmsTextOrZero(next.offsetUs));
}

TSttFile *Tav_titleset::NewSubtitleFile() {
  m_subtitles.OnLog = OnLog;
  // The subtitle file is tied to the last file that was opened successfully.
  TSttFile *file = m_subtitles.AddFile(m_currentFile);
  file->OnLog = OnLog;
  return file;
}

void Tav_titleset::addEmbeddedSubtitles(TAv_input_file *file, int firstStream, const TTitleSource &source) {
  const TTitleSubtitle &style = source.embeddedStyle;
  for (int j = 0; j < file->StreamCount(); ++j) {
    TAV_Input_Stream *s = Stream(firstStream + j);
    // Discarded subtitle streams get no file object and stay as they are.
    if (s->codecType() != AVMEDIA_TYPE_SUBTITLE || s->discard)
      continue;
    // A codec with no subtitle kind for the disc turns the stream to discarded, so AssignIds and
    // the track count leave it out.
    if (EmbeddedSubtitleKind(s->codecId()) == TSttFile::sk_none) {
      LogFmt(EVT_WARNING, "Subtitle track #%d of \"%s\" (%s) cannot be carried to the disc: left out", j,
             file->FirstFileName(), avcodec_get_name(s->codecId()));
      s->discard = true;
      continue;
    }
    TSttFile *stt = NewSubtitleFile();
    SetUpEmbeddedTrack(*stt, *s->mediaStream, file->FirstFileName());
    stt->Font = style.font;
    stt->outline_color = style.outlineColor;
    stt->line_break = style.lineBreak;
    stt->code_page = style.codePage;
    stt->Relative_position = style.relativePosition;
    // An empty result leaves the file's default language in place.
    const std::string language = TwoLetterLanguage(av::streamLanguage(s->mediaStream));
    if (!language.empty())
      stt->SetLanguage(language);
    // Its sub-pictures come from the title's subtitle list: the demuxer's packets of the
    // stream are passed over, and the stream is timed like an external file's.
    s->external = true;
    m_embedded.push_back({s, stt});
  }
}

void Tav_titleset::readEmbeddedSubtitles() {
  if (m_embedded.empty() || m_parts.empty())
    return;
  std::vector<TEmbeddedTrack> tracks;
  // Each track is named by its demuxer stream index, which is the same in every part, as
  // joinRefusal requires.
  for (const TEmbeddedSubtitle &e : m_embedded)
    tracks.push_back({e.stream->mediaStream->index, e.file});
  // A joined source's tracks continue the first source's, moved to where it starts.
  for (size_t k = 0; k < m_parts.size(); ++k) {
    // Every embedded track is shifted to where part k starts, so its cues continue the previous
    // part's.
    const int64_t shiftMs = PartStart(int(k)) / 1000;
    for (const TEmbeddedSubtitle &e : m_embedded)
      e.file->StartShiftMs = shiftMs;
    ReadEmbeddedSubtitles(m_parts[k].files, m_parts[k].startUs, tracks, m_cancel, *this);
  }
  for (const TEmbeddedSubtitle &e : m_embedded) {
    // The shift is reset to 0 once every part has been read.
    e.file->StartShiftMs = 0;
    // Pictures placed on a picture whose size neither the stream nor its decoder names: a
    // DVB page's is 720x576 unless its display definition says otherwise, the others are
    // taken as placed on the source's picture.
    if (e.file->Kind() == TSttFile::sk_embedded_image &&
        (e.file->IdxWidth() <= 0 || e.file->IdxHeight() <= 0)) {
      // DVB pages default to 720x576; other picture subtitles take the first source's picture
      // size.
      if (e.stream->codecId() == AV_CODEC_ID_DVB_SUBTITLE)
        e.file->SetPictureSize(720, 576);
      else
        e.file->SetPictureSize(m_parts.front().file->Width(), m_parts.front().file->Height());
    }
    LogFmt(EVT_INFO, "Subtitle track %s: %d subtitles", e.file->FileName(), e.file->FoundCount());
  }
}

bool Tav_titleset::AddSubtitleStreams() {
  // Only the first call does the work; later calls return its result.
  if (m_subtitlesAdded)
    return m_subtitlesOk;
  m_subtitlesAdded = true;
  m_subtitles.OnLog = OnLog;
  readEmbeddedSubtitles();
  // Prepare's failure is then narrowed down: only SUB/IDX files of differing heights keep the
  // result false.
  bool ok = m_subtitles.Prepare();
  if (!ok) {
    // A SUB/IDX pair whose SUB file cannot be read contributes nothing (its loading has
    // been logged); only SUB/IDX files made for different picture heights stop the title.
    ok = true;
    // -1 marks that no readable SUB/IDX file has been seen yet; the first one sets the height the
    // others must match.
    int height = -1;
    for (int i = 0; i < m_subtitles.Count(); ++i) {
      TSttFile *f = m_subtitles.File(i);
      if (f->Kind() != TSttFile::sk_subidx)
        continue;
      // A SUB/IDX whose SUB file can't be opened or holds no subtitle is opened again with an
      // empty name and left out of the height check.
      if (!std::ifstream(f->FileName(), std::ios::binary).is_open() || f->FoundCount() == 0) {
        f->Open(std::string());
        continue;
      }
      if (height < 0)
        height = f->IdxHeight();
      else if (f->IdxHeight() != height)
        ok = false;
    }
    m_subtitles.Frames().First();
  }

  for (int i = 0; i < m_subtitles.Count(); ++i) {
    TSttFile *f = m_subtitles.File(i);
    // Each SUB/IDX or embedded SPU file with its own palette loads it into the title's table, in
    // list order.
    if ((f->Kind() == TSttFile::sk_subidx || f->Kind() == TSttFile::sk_embedded_spu) && f->HasCustomPalette())
      m_palette.Load(f->CustomPalette());
  }

  // The embedded tracks first, in the source's order: they are the source's own streams.
  for (const TEmbeddedSubtitle &e : m_embedded)
    m_subtitleTracks.push_back({e.stream, e.file, 0});

  for (int i = 0; i < m_subtitles.Count(); ++i) {
    TSttFile *f = m_subtitles.File(i);
    // A file that could not be read, or holds no subtitle, gives no track.
    if (f->Kind() == TSttFile::sk_none || f->IsEmbedded() || f->FoundCount() == 0)
      continue;
    // The track belongs to the file its subtitle file was tied to; when that is not listed, the
    // first file is used.
    auto owner = std::find_if(m_files.begin(), m_files.end(), [&](const auto &p) {
      return p.get() == static_cast<const TAv_input_file *>(f->InputFile);
    });
    if (owner == m_files.end())
      owner = m_files.begin();
    // A file of a joined source gives tracks of the title's first source.
    if (owner != m_files.end() && !m_parts.empty() &&
        std::any_of(m_parts.begin() + 1, m_parts.end(), [&](const TPart &p) { return p.file == owner->get(); }))
      owner = std::find_if(m_files.begin(), m_files.end(),
                           [&](const auto &p) { return p.get() == m_parts.front().file; });
    // A file with no format context gives no streams.
    if (owner == m_files.end() || !(*owner)->FormatContext())
      continue;
    TAv_input_file *input = owner->get();
    // One stream is added per enabled track, up to kMaxSubtitleStreams tracks per file.
    for (int t = 0; t < kMaxSubtitleStreams; ++t) {
      const TSttStream &track = f->Stream(t);
      if (!track.Enabled)
        continue;
      // The context is created on the first external track only.
      if (!m_externalStreams)
        m_externalStreams.reset(avformat_alloc_context());
      AVStream *st = m_externalStreams ? avformat_new_stream(m_externalStreams.get(), nullptr) : nullptr;
      if (!st) {
        LogFmt(EVT_ERROR, "Subtitle file \"%s\": no stream can be added for track %d", f->FileName(), t);
        continue;
      }
      st->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
      st->codecpar->codec_id = AV_CODEC_ID_NONE;
      if (!track.Language.empty())
        av_dict_set(&st->metadata, "language", track.Language.substr(0, 3).c_str(), 0);
      auto s = std::make_unique<TAV_Input_Stream>();
      s->file = input;
      s->mediaStream = st;
      // The owner's index, found by pointer difference in m_files.
      s->fileIndex = int(owner - m_files.begin());
      s->index = int(m_streams.size());
      s->discard = track.Excluded;
      s->external = true;
      ++m_subtitleStreamCount;
      m_subtitleTracks.push_back({s.get(), f, t});
      m_streams.push_back(std::move(s));
    }
  }
  // A DVD holds 32 sub-picture streams: the tracks after them (external files first, as they
  // come last) are left out, and their frames yield nothing.
  int kept = 0;
  // Discarded tracks and tracks continuing a stream take no slot; the kMaxSubtitleStreams + 1-th
  // kept root track and those after it are discarded and marked excluded in their file.
  for (const TSubtitleTrack &t : m_subtitleTracks) {
    if (t.stream->discard || t.stream->previous || ++kept <= kMaxSubtitleStreams)
      continue;
    LogFmt(EVT_WARNING, "Subtitle track %s left out: a DVD holds at most %d sub-picture streams",
           t.file->FileName(), kMaxSubtitleStreams);
    t.stream->discard = true;
    t.file->Stream(t.track).Excluded = true;
  }
  m_subtitlesOk = ok;
  return ok;
}

void Tav_titleset::FinishSubtitles() {
  m_subtitles.CloseStreams();
}

int Tav_titleset::AssignIds() {
  // Ids are given in stream-list order to kept roots: video 192, audio from 128, subtitles from
  // 32. A video, two audio and one subtitle stream get 192, 128, 129 and 32, and 4 is returned.
  int audio = 0, subtitle = 0, roots = 0;
  for (auto &s : m_streams) {
    if (s->discard)
      continue;
    // A continuing stream shares the id of the stream it continues, which is listed earlier and so
    // already has its id.
    if (s->previous) {
      s->dvdId = s->previous->dvdId;
      continue;
    }
    ++roots;
    switch (s->codecType()) {
    case AVMEDIA_TYPE_VIDEO:
      s->dvdId = 192;
      break;
    case AVMEDIA_TYPE_AUDIO:
      s->dvdId = uint8_t(128 + audio++);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      s->dvdId = uint8_t(32 + subtitle++);
      break;
    default:
      break;
    }
  }
  return roots;
}

bool Tav_titleset::ComputeSync() {
  if (!m_streams.empty()) {
    // The smallest user delay, discarded streams included, becomes zero: delays 200000, -100000
    // and 0 become 300000, 0 and 100000.
    int64_t smallest = m_streams.front()->syncOffset;
    for (const auto &s : m_streams)
      smallest = std::min(smallest, s->syncOffset);
    for (auto &s : m_streams) {
      const int64_t delay = s->syncOffset - smallest;
      // A stream without a description keeps only the delay and its firstPts.
      if (!s->mediaStream) {
        s->syncOffset = delay;
        continue;
      }
      s->firstPts = s->file->StartPts();
      // External subtitle tracks have no demuxer offset, so only the delay counts for them.
      s->syncOffset = (s->external ? 0 : s->file->PtsOffset(s->mediaStream->index)) + delay;
    }
  }
  // True only when every file's sync analysis succeeded; an empty title set gives true.
  return std::all_of(m_files.begin(), m_files.end(), [](const auto &f) { return f->SyncOk(); });
}

TAV_Input_Stream *Tav_titleset::ReadPacket(AVPacket *packet, bool &endOfFile) {
  endOfFile = false;
  for (;;) {
    TAV_Input_Stream *chosen = nullptr;
    // The candidate is the non-subtitle stream of an unfinished file with the smallest nextDts; on
    // equal values the earlier listed stream wins.
    for (const auto &s : m_streams) {
      // The files of a title are read strictly one after another.
      if (s->previous && !s->previous->file->AtEnd())
        break;
      if (s->file->AtEnd() || s->codecType() == AVMEDIA_TYPE_SUBTITLE)
        continue;
      if (!chosen || s->nextDts < chosen->nextDts)
        chosen = s.get();
    }
    if (!chosen)
      return nullptr;

    TAv_input_file *file = chosen->file;
    // The first source's streams are fed by the part being read (the first source or one
    // joined to it).
    TPart *part = !m_parts.empty() && file == m_parts.front().file ? &m_parts[m_part] : nullptr;
    TAv_input_file *source = part ? part->file : file;
    av_packet_unref(packet);
    if (!source->ReadFrame(packet)) {
      // A part that ended hands over to the next one and the choice is made again; only the last
      // part, or a file without parts, reports its end.
      if (part && m_part + 1 < m_parts.size()) {
        nextPart();
        continue;
      }
      file->SetAtEnd(true);
      endOfFile = true;
      return chosen;
    }
    if (part)
      continuePart(*part, packet);

    TAV_Input_Stream *stream = nullptr;
    // Packets are matched in the chosen stream's file even when a joined part was read, since
    // joined parts have the same stream layout.
    for (const auto &s : m_streams)
      if (s->file == file && !s->external && s->mediaStream && s->mediaStream->index == packet->stream_index) {
        stream = s.get();
        break;
      }
    if (!stream) {
      // A stream that appeared after the file was opened: not part of the title.
      av_packet_unref(packet);
      continue;
    }
    const AVRational tb = stream->mediaStream->time_base;
    const int64_t duration = packet->duration > 0 ? av::toMicroseconds(packet->duration, tb) : 0;
    // Stamps are taken in µs from the stream's own time base.
    const int64_t pts = av::toMicroseconds(packet->pts, tb);
    if (pts != NOTS && (stream->firstPts == NOTS || pts < stream->firstPts))
      stream->firstPts = pts;
    // From here on the packet carries the stream's index in the title set's list, not the
    // demuxer's.
    packet->stream_index = stream->index;
    // nextDts moves to the packet's end when that is later, else on by its duration: pts 40 000
    // with duration 40 000 gives 80 000.
    if (pts != NOTS && (stream->nextDts == NOTS || pts + duration > stream->nextDts))
      stream->nextDts = pts + duration;
    else if (stream->nextDts != NOTS)
      stream->nextDts += duration;
    ++stream->packetCount;

    // Discarded streams still advance their clock above, so they keep their place in the choice;
    // only their packets are dropped.
    if (stream->discard) {
      av_packet_unref(packet);
      continue;
    }
    return stream;
  }
}

void Tav_titleset::continuePart(TPart &part, AVPacket *packet) {
  // Same index in the part and in the first source: joinRefusal made their layouts match.
  const AVStream *from = part.file->MediaStream(packet->stream_index);
  const AVStream *to = m_parts.front().file->MediaStream(packet->stream_index);
  if (!from || !to)
    return;
  // The part's end: the latest end of a picture or sound packet.
  const AVMediaType type = from->codecpar->codec_type;
  if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && packet->pts != AV_NOPTS_VALUE) {
    int64_t duration = packet->duration;
    // A video packet without duration lasts one frame: at 25 fps with time base 1/90000 that is
    // 3600 ticks.
    if (duration <= 0 && type == AVMEDIA_TYPE_VIDEO && from->avg_frame_rate.num > 0)
      duration = av_rescale_q(1, av_inv_q(from->avg_frame_rate), from->time_base);
    const int64_t end = av::toMicroseconds(packet->pts + std::max<int64_t>(0, duration), from->time_base);
    if (part.endUs == NOTS || end > part.endUs)
      part.endUs = end;
  }
  // The first source's packets keep their stamps.
  if (&part == &m_parts.front())
    return;
  // A joined part's time stamps carry on where the parts before it ended, in the first
  // source's time base.
  const int64_t shiftUs = part.offsetUs + m_parts.front().startUs - part.startUs;
  const int64_t shift = av_rescale_q(shiftUs, AVRational{1, 1000000}, to->time_base);
  if (packet->pts != AV_NOPTS_VALUE)
    packet->pts = av_rescale_q(packet->pts, from->time_base, to->time_base) + shift;
  if (packet->dts != AV_NOPTS_VALUE)
    packet->dts = av_rescale_q(packet->dts, from->time_base, to->time_base) + shift;
  if (packet->duration > 0)
    packet->duration = av_rescale_q(packet->duration, from->time_base, to->time_base);
  const size_t i = size_t(packet->stream_index);
  // The setup goes only with the first packet of that stream in the part; the flag is cleared even
  // when the side data can't be allocated.
  if (i < part.newExtradata.size() && part.newExtradata[i]) {
    part.newExtradata[i] = false;
    const AVCodecParameters *par = from->codecpar;
    if (uint8_t *data = av_packet_new_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, size_t(par->extradata_size)))
      std::memcpy(data, par->extradata, size_t(par->extradata_size));
  }
}

int64_t Tav_titleset::audioRate(const AVCodecParameters *par) {
  // The rate the disc gets: the source's when it is copied, else the encoded AC-3 rate.
  return DecideAudioOutput(AudioSourceKindOf(par->codec_id), par->ch_layout.nb_channels, par->bit_rate,
                           par->sample_rate)
      .bitRate;
}

int64_t Tav_titleset::TotalDuration() const {
  int64_t total = 0;
  // Files without video and those with unknown durations add nothing; joined files are counted as
  // well.
  for (const auto &f : m_files)
    if (f->HasVideo() && f->DurationEstimate() != NOTS)
      total += f->DurationEstimate();
  return total;
}

bool Tav_titleset::IsWrittenAudio(const TAV_Input_Stream &s) const {
  if (s.codecType() != AVMEDIA_TYPE_AUDIO || s.discard)
    return false;
  // A stream continuing one of the preceding file takes its track.
  if (s.previous)
    return true;
  // Counts the kept root audio streams listed before s; the track fits when fewer than kMaxAudio
  // precede it.
  int before = 0;
  for (const auto &other : m_streams) {
    if (other.get() == &s)
      break;
    if (other->codecType() == AVMEDIA_TYPE_AUDIO && !other->discard && !other->previous)
      ++before;
  }
  return before < TVobuCollection::kMaxAudio;
}

int64_t Tav_titleset::AudioBitRate() const {
  // The tracks that play at once: each track at the highest rate of its files' streams.
  int64_t total = 0;
  for (const auto &s : m_streams) {
    // Each written root counts once, with the highest rate found along its chain of continuing
    // streams: 192 000 and then 448 000 give 448 000.
    if (s->previous || !IsWrittenAudio(*s))
      continue;
    int64_t rate = 0;
    for (const TAV_Input_Stream *part = s.get(); part; part = part->next)
      if (IsWrittenAudio(*part))
        rate = std::max(rate, audioRate(part->mediaStream->codecpar));
    total += rate;
  }
  return total;
}

int64_t Tav_titleset::AudioSize() const {
  int64_t total = 0;
  for (const auto &s : m_streams) {
    if (!IsWrittenAudio(*s))
      continue;
    const int64_t us = s->file->DurationEstimate();
    if (us != NOTS && us > 0)
      total += us / 1000 * (audioRate(s->mediaStream->codecpar) / 1000) / 8;
  }
  return total;
}

int64_t Tav_titleset::BytesRead() const {
  int64_t total = 0;
  // Every listed file counts, joined sources included.
  for (const auto &f : m_files)
    total += f->BytePosition();
  return total;
}

int64_t Tav_titleset::TotalBytes() const {
  int64_t total = 0;
  for (const auto &f : m_files)
    total += f->TotalBytes();
  return total;
}
