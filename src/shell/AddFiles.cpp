/*
 * Turns files chosen or dropped by the user into project segments: each name is probed, refused
 * files are logged, and accepted ones become a segment with one file cluster, chapter marks,
 * stream records and any subtitle files lying beside it. AddPendingFiles drains PendingFiles
 * through addOne and AddInputFile; DropFiles first routes subtitle files to a target segment and
 * then runs the same path. JoinFile appends a further file to an existing segment after the title
 * set accepts the join, and rebuilds the chapters over the combined duration. Adding the first
 * segment also copies the menu defaults from the settings.
 */
#include "shell/AddFiles.h"

#include "base/LanguageCodes.h"

#include "media/Chapters.h"
#include "media/InputFile.h"
#include "media/MediaProbe.h"
#include "media/TitleSet.h"
#include "model/Project.h"
#include "shell/ProjectFile.h"
#include "shell/VidorraSettings.h"
#include "subtitles/SubtitleFiles.h"
#include "subtitles/TextRaster.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

// What the project keeps of an opened file: its pieces, format, rate, durations (0 when
// unknown) and start time stamps.
void describeCluster(TAvFileCluster &cluster, const TAv_input_file &input) {
  cluster.Cluster()->AssignFrom(input.Cluster());
  cluster.format_name = QString::fromStdString(input.FormatName());
  cluster.frame_rate = input.FrameRate();
  // Both durations use NOTS for unknown; the project stores 0 instead, so later sums and chapter
  // spacing treat an unknown length as empty.
  const int64_t reported = input.ContainerDuration();
  const int64_t toUse = input.DurationEstimate();
  cluster.duration_from_file = reported == NOTS ? 0 : reported;
  cluster.duration_from_user = toUse == NOTS ? 0 : toUse;
  cluster.Sync_Ok = input.SyncOk();
  cluster.start_Pts = input.StartPts();
  cluster.start_Dts = input.StartDts();
}

} // namespace

TAddFilesController::TAddFilesController(TVideo_segments_collection &segments, TMenuStorage &menu,
                                         const TVidorraSettings &settings, TProjectFile &projectFile)
    : m_segments(segments), m_menu(menu), m_settings(settings), m_projectFile(projectFile),
      m_video(TExtensionFilter::VideoFilter()), m_subtitles(TExtensionFilter::SubtitleFilter()) {
}

QString TAddFilesController::AddFileDialogTitle() {
  return QStringLiteral("Select a multimedia file");
}

int TAddFilesController::AddPendingFiles() {
  // Reset per call so the warning box and the caller see only this batch's outcome.
  m_failed = false;
  m_loadedProject = false;
  int added = 0;
  // The list is taken and cleared before the loop, so files queued while it runs wait for the next
  // call; sorting makes the adding order follow the names.
  QStringList names = PendingFiles;
  PendingFiles.clear();
  names.sort();
  for (const QString &name : names) {
    // Subtitle files are attached beside their video or dropped on a segment, not added here.
    if (m_subtitles.Matches(name))
      continue;
    // A project file replaces the work in progress, so the names after it are not added.
    if (QFileInfo(name).suffix().compare(QLatin1String(kProjectExtension), Qt::CaseInsensitive) == 0) {
      m_projectFile.LoadProject(name);
      m_loadedProject = true;
      break;
    }
    // Reaching the segment limit stops the batch; it does not count as a failure and raises no
    // warning box.
    if (m_segments.Count() >= TVideo_segments_collection::kMaxSegments) {
      LogFmt(EVT_WARNING,
             "The limit in number of segments (%d) has been reached. No other segments can be added.",
             TVideo_segments_collection::kMaxSegments);
      break;
    }
    if (addOne(name))
      ++added;
    else
      m_failed = true;
  }
  // Without a translation hook the English text is shown as it is.
  auto ts = [this](const QString &english) { return Ts ? Ts(english) : english; };
  if (m_failed && OnWarningBox)
    OnWarningBox(QStringLiteral("Vidorra"), ts(QStringLiteral("At least one file can't be converted.")) +
                                                QLatin1Char('\n') +
                                                ts(QStringLiteral("See the log for more details.")));
  return added;
}

bool TAddFilesController::addOne(const QString &fileName) {
  const std::string full = fileName.toStdString();
  auto input = std::make_unique<TAv_input_file>();
  input->OnLog = OnLog;
  std::vector<std::string> refusedCodecs;
  for (const QString &codec : UnsupportedCodecs)
    refusedCodecs.push_back(codec.toStdString());
  TProbeResult probe = ProbeMediaFile(*input, full, refusedCodecs);
  // A file refused only for its unknown duration gets a second chance when the caller can measure
  // it.
  if (probe.refusalKind == TProbeRefusal::UnknownDuration && OnDurationRequest) {
    // A measurement reads the whole file from its start.
    int64_t given = 0;
    // Closing and reopening puts the reader back at the file's start before the measurement reads
    // it through.
    input->Close();
    if (input->Open())
      given = OnDurationRequest(*input, fileName);
    if (given > 0) {
      // Back to the start with the probe values of a fresh analysis.
      probe = ProbeMediaFile(*input, full, refusedCodecs);
      // The duration given by the caller stands in for the unknown one; the refusal is overridden
      // only if the second probe opened the file.
      if (probe.opened) {
        input->SetDuration(given);
        probe.accepted = true;
      }
    }
  }
  if (!probe.accepted) {
    if (OnLog)
      OnLog(this, EVT_WARNING, probe.refusalFmt, probe.refusalArgs);
    return false;
  }
  // Taken before AddInputFile, which adds a segment and would make the count 1.
  const bool first = m_segments.Count() == 0;
  AddInputFile(*input);
  if (first) {
    m_menu.setPresent(m_settings.Auth_Integrate_Menu());
    m_menu.auto_play = m_settings.Auth_Auto_Start();
    m_menu.loop_playback = m_settings.Auth_Loop_Playback();
    m_menu.sequential_play = m_settings.Auth_Sequential_Playback();
    m_menu.background = m_settings.Menu_Default_Background();
    // The setting is an int; clamping keeps a value outside 0 to 255 from wrapping in the quint8
    // cast.
    m_menu.setEntries_per_pages(quint8(std::clamp(m_settings.Menu_Entries_Per_Pages(), 0, 255)));
    m_menu.title = m_settings.Menu_Default_title();
    m_menu.Title_Font = m_settings.Menu_Title_Font();
    m_menu.Items_Font = m_settings.Menu_Font();
  }
  return true;
}

int TAddFilesController::DropFiles(const QStringList &names, TVideoSegmentstorage *target) {
  for (const QString &name : names) {
    // Without a target, subtitle names are queued like the rest and then skipped by
    // AddPendingFiles.
    if (target && m_subtitles.Matches(name)) {
      if (target->External_Subts()->Contains(QFileInfo(name).fileName()))
        LogFmt(EVT_WARNING, "Subtitle File \"%s\" ignored, it is already included in this video segments.",
               QFileInfo(name).fileName().toStdString());
      else
        AddSubtitleFile(*target, name);
      continue;
    }
    PendingFiles << name;
  }
  // Also adds any names that were already waiting in PendingFiles.
  return AddPendingFiles();
}

bool TAddFilesController::JoinFile(TVideoSegmentstorage &segment, const QString &fileName) {
  // Joining needs a first file to join to.
  if (segment.FileSet()->Count() == 0)
    return false;
  const std::string full = fileName.toStdString();
  TAv_input_file input;
  input.OnLog = OnLog;
  std::vector<std::string> refusedCodecs;
  for (const QString &codec : UnsupportedCodecs)
    refusedCodecs.push_back(codec.toStdString());
  const TProbeResult probe = ProbeMediaFile(input, full, refusedCodecs);
  if (!probe.accepted) {
    if (OnLog)
      OnLog(this, EVT_WARNING, probe.refusalFmt, probe.refusalArgs);
    return false;
  }
  // The conversion's own check: the title's first file with this one joined to it.
  {
    // The check object lives only in this block; the segment itself is not touched until both
    // steps succeed.
    Tav_titleset check;
    check.OnLog = OnLog;
    TTitleSource first;
    first.files = segment.FileSet()->Items(0)->Cluster()->FileNames();
    first.hasProbe = true;
    if (!check.AddSource(first))
      return false;
    TJoinedSource more;
    for (int i = 0; i < input.Cluster().Count(); ++i)
      more.files.push_back(input.Cluster().Item(i).FileName);
    if (!check.JoinSource(more))
      return false;
  }
  // Durations are in microseconds, 0 when unknown, so the new file's chapter marks are offset by
  // the length of the files already in the segment.
  int64_t before = 0;
  for (int k = 0; k < segment.FileSet()->Count(); ++k)
    before += segment.FileSet()->Items(k)->duration_from_user;
  TAvFileCluster *cluster = segment.FileSet()->Add();
  describeCluster(*cluster, input);
  if (input.Height() > 0)
    cluster->aspect_ratio = float(input.DisplayAspect());

  const int64_t totalUs = before + cluster->duration_from_user;
  // Source marks are merged only when the segment has no chapters yet or already holds source
  // chapters, so automatic or hand-made chapters are not mixed with them.
  if (m_settings.Chap_SourceChapters() && (segment.sourceChapters || segment.Chapters()->Count() == 0)) {
    const std::vector<int64_t> marks = input.SourceChapterStartsMs();
    if (!marks.empty()) {
      // Existing automatic chapters are dropped the first time source marks arrive.
      if (!segment.sourceChapters)
        segment.Chapters()->Clear();
      // The file's start opens a chapter too.
      segment.Chapters()->AddChapter(before / 1000);
      // A mark is kept only when it lies more than a second before the new end: with before =
      // 60,000,000 and a total of 120,000,000, a mark at 59,500 ms becomes 119,500, which is not
      // below 119,000, so it is dropped.
      for (int64_t ms : marks)
        if (before / 1000 + ms < totalUs / 1000 - 1000)
          segment.Chapters()->AddChapter(before / 1000 + ms);
      segment.sourceChapters = true;
    }
  }
  // Automatic chapters are recomputed over the whole joined duration, not appended.
  if (m_settings.Chap_AutoInsertChapter() && !segment.sourceChapters) {
    segment.Chapters()->Clear();
    const qint64 minimumMs =
        m_settings.Chap_dont_insert_in_small_segments() ? m_settings.Chap_Minimum_Segment_Duration_Ms() : 0;
    for (int64_t ms : AutomaticChapters(totalUs, m_settings.Chap_Duration_Ms(), minimumMs))
      segment.Chapters()->AddChapter(ms);
  }
  LogFmt(EVT_INFO, "\"%s\" joined to \"%s\"", full, segment.FirstFileName().toStdString());
  return true;
}

TVideoSegmentstorage *TAddFilesController::AddInputFile(TAv_input_file &input) {
  TVideoSegmentstorage *segment = m_segments.Add();
  TAvFileCluster *cluster = segment->FileSet()->Add();
  describeCluster(*cluster, input);

  // The source's own chapter marks (Matroska, MP4) when asked for; a mark less than a second
  // before the end would open a cell of a few pictures and is left out.
  if (m_settings.Chap_SourceChapters()) {
    // An unknown duration gives endMs = 0, and then every mark is kept because no end is known to
    // measure against.
    const int64_t endMs = cluster->duration_from_user / 1000;
    for (int64_t ms : input.SourceChapterStartsMs())
      if (endMs <= 0 || ms < endMs - 1000)
        segment->Chapters()->AddChapter(ms);
    // The flag keeps automatic chapters from overwriting the source ones, here and in JoinFile.
    segment->sourceChapters = segment->Chapters()->Count() > 0;
    if (segment->sourceChapters)
      LogFmt(EVT_INFO, "%d chapter marks taken from \"%s\"", segment->Chapters()->Count() + 1,
             input.FirstFileName());
  }
  // Automatic chapters every Chap_Duration_Ms, not in short segments when asked; a source
  // with chapters of its own keeps them.
  if (m_settings.Chap_AutoInsertChapter() && !segment->sourceChapters) {
    const qint64 minimumMs =
        m_settings.Chap_dont_insert_in_small_segments() ? m_settings.Chap_Minimum_Segment_Duration_Ms() : 0;
    for (int64_t ms :
         AutomaticChapters(cluster->duration_from_user, m_settings.Chap_Duration_Ms(), minimumMs))
      segment->Chapters()->AddChapter(ms);
  }

  if (input.Height() > 0)
    cluster->aspect_ratio = float(input.DisplayAspect());

  const QString first = QString::fromStdString(input.FirstFileName());
  // Each stream the probe reports becomes a segment stream tied to the first file, with its time
  // stamp offsets copied.
  for (const TProbeStream &stream : DescribeInput(input).streams) {
    Tsegment_stream *s = segment->Streams()->AddFromStream(stream, m_settings.Aud_default_language());
    s->associated_file = first;
    s->Pts_Offset = stream.ptsOffsetUs;
    s->Dts_Offset = stream.dtsOffsetUs;
  }
  AttachSiblingSubtitles(*segment);
  segment->friendly_name = QFileInfo(first).completeBaseName();
  return segment;
}

void TAddFilesController::AttachSiblingSubtitles(TVideoSegmentstorage &segment) {
  const QFileInfo first(segment.FirstFileName());
  if (segment.FirstFileName().isEmpty())
    return;
  // Every file whose name starts with the video's name without extension: movie.avi finds
  // movie.srt, movie.en.srt and movie_fr.srt.
  const QString base = first.completeBaseName();
  // Listed in name order, so the sibling subtitles are added in alphabetical order.
  const QFileInfoList entries = first.dir().entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QFileInfo &e : entries) {
    // The rest of the name after the base must hold a dot; a file named exactly as the base, with
    // nothing after it, is skipped.
    if (!e.fileName().startsWith(base, Qt::CaseInsensitive) || !e.fileName().mid(base.size()).contains(u'.'))
      continue;
    if (!m_subtitles.Matches(e.fileName()) || segment.External_Subts()->Contains(e.fileName()))
      continue;
    AddSubtitleFile(segment, e.filePath());
  }
}

bool TAddFilesController::AddSubtitleFile(TVideoSegmentstorage &segment, const QString &fileName) {
  Texternal_subt_collection *subts = segment.External_Subts();
  // The record is added first and deleted again when the file cannot be opened; the deletion takes
  // the last index, which assumes Add appends.
  TExternal_Subt *s = subts->Add();
  // The language the file's name gives ("holiday.fr.srt"), else the default one; an IDX file
  // that names its own keeps it.
  const std::string named = LanguageOfFileName(QFileInfo(fileName).fileName().toStdString());
  // A language found in the file name wins over the default language.
  s->setLanguage(named.empty() ? m_settings.Stt_default_language() : QString::fromStdString(named));
  s->setRelative_position(m_settings.Stt_relative_position());
  s->setFont(m_settings.Stt_Default_Font());
  // Characters per line as the subtitle font gives them (an upper bound: lines are also
  // wrapped to the width of the picture's safe area when drawn).
  const int lineBreak =
      LineBreakForFont ? LineBreakForFont(m_settings.Stt_Default_Font()) : LineBreakOfFont(s->SttFile().Font);
  // The font's characters per line are clamped to 0 to 255 to fit the quint8 field.
  s->setLine_break(quint8(std::clamp(lineBreak, 0, 255)));
  s->setCode_page(uint(kAutomaticCodePage));
  s->OnLog = OnLog;
  s->setFilename(fileName);
  // On failure the collection is left as it was before the call.
  if (!s->Opened()) {
    subts->Delete(subts->Count() - 1);
    return false;
  }
  return true;
}
