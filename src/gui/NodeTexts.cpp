/*
 * Builds the display texts, the starting values for in-place editors and the icons of the
 * segment-tree nodes, choosing each by the node's kind and by SegmentTreeModel's row constants.
 * Each text is looked up through session.ts with its English format as the key. The placeholders
 * in the translated result ("%s", "%d", "%.2f", "%1.4f") are filled by QString::replace rather
 * than by printf, so a translation only has to keep the placeholder text. aspectFraction,
 * frameRateTarget and segmentDuration work out figures from a segment's first file or from all of
 * its files.
 */
#include "gui/NodeTexts.h"

#include "gui/AppSession.h"

#include "components/DisplayText.h"
#include "model/Project.h"
#include "subtitles/SubtitleFiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStyle>

#include <cmath>

namespace gui {

namespace {

QString fill(QString format, const QString &value) {
  // Replaces every "%s" in the format, not only the first.
  return format.replace(QLatin1String("%s"), value);
}

// "stream" below two, else "streams" (and the same for entries).
QString countWord(const AppSession &session, int count, const char *one, const char *many) {
  // Counts of 0 and 1 both take the singular word: "Audio (0 stream)".
  return session.ts(count < 2 ? one : many);
}

QString trackLanguage(const TExternal_Subt &subtitle, int track) {
  return QString::fromStdString(subtitle.SttFile().Stream(track).Language);
}

} // namespace

Fraction aspectFraction(double ratio) {
  // Zero, negative and NaN ratios all fail the test below and give 1:1.
  Fraction best{1, 1};
  if (!(ratio > 0))
    return best;
  double bestError = 1e9;
  // For each denominator from 1 to 100 the nearest numerator is tried. With 1.7778, denominator 9
  // gives 16 with an error of about 0.00002. Denominator 18 later gives 32:18 with the same error,
  // but the 1e-12 margin keeps the first one found, so the smallest terms win.
  for (int den = 1; den <= 100; ++den) {
    const int num = int(std::lround(ratio * den));
    // A ratio so small that every rounded numerator is 0 (for example 0.004) never passes this
    // test and stays at 1:1.
    if (num < 1 || num > 100)
      continue;
    const double error = std::fabs(double(num) / den - ratio);
    if (error < bestError - 1e-12) {
      bestError = error;
      best = {num, den};
    }
  }
  return best;
}

QString frameRateTarget(const AppSession &session, double f) {
  // Rates between 24.9 and 29.9 aim at PAL, and only 24.97 to 25.03 counts as needing no pulldown.
  // So 23.976 falls to the NTSC branch, and 29.97 is above 29.9 and also goes to NTSC.
  if (f > 24.9 && f < 29.9)
    return session.ts("Target: Pal 25 Fps, ") +
           session.ts(f > 24.97 && f < 25.03 ? "no pulldown required" : "pulldown required");
  // Below 19.5 fps (including 0 when there is no file) frames are duplicated, and 29.94 to 30.03
  // needs no pulldown. Anything else, such as 29.92, 50 or 60, needs pulldown.
  QString second = f < 19.5                   ? session.ts("by Frame duplication")
                   : (f > 29.94 && f < 30.03) ? session.ts("no pulldown required")
                                              : session.ts("pulldown required");
  return session.ts("Target: Ntsc 29.97 Fps, ") + second;
}

qint64 segmentDuration(const TVideoSegmentstorage &segment) {
  qint64 us = 0;
  // Adds up the durations set for each file of the set, in µs.
  for (int k = 0; k < segment.FileSet()->Count(); ++k)
    us += segment.FileSet()->Items(k)->duration_from_user;
  return us;
}

QString segmentText(const TVideoSegmentstorage &segment) {
  // Rounds to the nearest minute and shows at least 1: 89 s gives (89+30)/60 = 1, 90 s gives 2,
  // and 0 s still shows 1.
  const qint64 minutes = std::max<qint64>(1, (segmentDuration(segment) / 1000000 + 30) / 60);
  // The name goes through asprintf's %s as UTF-8 bytes.
  return QString::asprintf("%s - (~ %d min.)", segment.friendly_name.toUtf8().constData(), int(minutes));
}

QString menuOptionText(const AppSession &session, int option) {
  const TMenuStorage &menu = session.menu();
  switch (option) {
  case SegmentTreeModel::OptTitle:
    return fill(session.ts("Title : \"%s\""), menu.title);
  case SegmentTreeModel::OptBackground:
    return fill(session.ts("Background : \"%s\""), QFileInfo(menu.background).fileName());
  case SegmentTreeModel::OptAutoStart:
    return session.ts("Auto start playback");
  case SegmentTreeModel::OptLoop:
    return session.ts("Loop Playback");
  case SegmentTreeModel::OptSequential:
    return session.ts("Sequential playback");
  case SegmentTreeModel::OptTitleFont:
  case SegmentTreeModel::OptItemsFont: {
    const TFontDesc &font = option == SegmentTreeModel::OptTitleFont ? menu.Title_Font : menu.Items_Font;
    QString t = session.ts(option == SegmentTreeModel::OptTitleFont ? "Title Font : %s, size %d"
                                                                    : "Items Font : %s, size %d");
    // The font name fills "%s" first, then the point size replaces "%d".
    return fill(t, font.Name).replace(QLatin1String("%d"), QString::number(font.Size));
  }
  default:
    return QString();
  }
}

QString groupText(const AppSession &session, const TVideoSegmentstorage &segment, int group) {
  // Fills the count into "%d", then puts the singular or plural word into "%s".
  auto counted = [&](const char *format, int count, const char *one, const char *many) {
    return session.ts(format)
        .replace(QLatin1String("%d"), QString::number(count))
        .replace(QLatin1String("%s"), countWord(session, count, one, many));
  };
  switch (group) {
  case SegmentTreeModel::AudioGroup:
    return counted("Audio (%d %s)", segment.AudioStreamCount(), "stream", "streams");
  case SegmentTreeModel::SubtitleGroup:
    return counted("Subtitle (%d %s)", segment.External_Subts()->Count(), "stream", "streams");
  case SegmentTreeModel::ChapterGroup:
    return counted("Chapter (%d %s)", segment.Chapters()->Count(), "entry", "entries");
  case SegmentTreeModel::MenuTextGroup:
    return fill(session.ts("Menu text: \"%s\""), segment.friendly_name);
  case SegmentTreeModel::DetailsGroup:
    return session.ts("Source Details");
  default:
    return QString();
  }
}

QString audioStreamText(const Tsegment_stream &stream) {
  // Shows the description from its seventh character on.
  return QStringLiteral("[%1] - %2").arg(stream.language, stream.description.mid(6));
}

QString subtitleFileText(const TExternal_Subt &subtitle) {
  // One language per track, joined by commas: two tracks in "film.srt" show as "[en,fr] film".
  QStringList languages;
  for (int t = 0; t < subtitle.TrackCount(); ++t)
    languages << trackLanguage(subtitle, t);
  // A file that reported no track shows the language it was given.
  if (languages.isEmpty())
    languages << subtitle.language();
  return QStringLiteral("[%1] %2").arg(languages.join(u','),
                                       QFileInfo(subtitle.filename()).completeBaseName());
}

QString subtitleTrackText(const AppSession &session, const TExternal_Subt &subtitle, int track) {
  const QString code = trackLanguage(subtitle, track);
  // An unknown code gives a locale of language C. In that case the code itself is shown, so "fr"
  // reads "French" while an unrecognised code is shown as it stands.
  const QLocale locale(code);
  const QString name = locale.language() == QLocale::C ? code : QLocale::languageToString(locale.language());
  // The bracketed "[%s]" is replaced first, so the "%s" that is left is the name: "[fr] French
  // subtitle track".
  return session.ts("[%s] %s subtitle track")
      .replace(QLatin1String("[%s]"), u'[' + code + u']')
      .replace(QLatin1String("%s"), name);
}

QString sourceDetailText(const AppSession &session, const TVideoSegmentstorage &segment, int line) {
  const TAvFileCluster *first = segment.FileSet()->Count() > 0 ? segment.FileSet()->Items(0) : nullptr;
  const double ratio = first ? first->aspect_ratio : 0.0;
  switch (line) {
  case 0:
    return fill(session.ts("Input file type: %s"), first ? first->format_name : QString());
  case 1:
    // The rate always has two decimals: 23.976 gives "23.98".
    return session.ts("Estimated Frame rate: %.2f")
        .replace(QLatin1String("%.2f"), QString::number(first ? first->frame_rate : 0.0, 'f', 2));
  case 2:
    return frameRateTarget(session, first ? first->frame_rate : 0.0);
  case 3:
    return fill(session.ts("Duration: %s"), DurationTextMs(segmentDuration(segment)));
  case 4: {
    const Fraction f = aspectFraction(ratio);
    // 1.3333 reads "Aspect ratio: 1.3333 (4:3)".
    return session.ts("Aspect ratio: %1.4f (%d:%d)")
        .replace(QLatin1String("%1.4f"), QString::number(ratio, 'f', 4))
        .replace(QLatin1String("(%d:%d)"), QStringLiteral("(%1:%2)").arg(f.num).arg(f.den));
  }
  case 5:
    // Ratios above 1.5 count as widescreen; 1.3333, and 0 when there is no file, count as
    // fullscreen.
    return fill(session.ts("Automatic size: %s"),
                session.ts(ratio > 1.5 ? "WideScreen (16:9)" : "FullScreen (4:3)"));
  case 6:
    return session.ts("Stream count: %d")
        .replace(QLatin1String("%d"), QString::number(segment.Streams()->Count()));
  default: {
    // Lines after the fixed detail lines list the streams, one per line, numbered from 1 in the
    // text.
    const int s = line - SegmentTreeModel::kDetailLines;
    if (s < 0 || s >= segment.Streams()->Count())
      return QString();
    const Tsegment_stream *stream = segment.Streams()->Items(s);
    // Pts_Offset is divided by 1000 and shown as milliseconds.
    return QString::asprintf("#%d - %s, Offset %d ms", s + 1, stream->description.toUtf8().constData(),
                             int(stream->Pts_Offset / 1000));
  }
  }
}

QVariant editValue(AppSession &session, const SegmentTreeModel::Node &n) {
  using Kind = SegmentTreeModel::Kind;
  TVideo_segments_collection &all = session.segments();
  // An index outside the collection leaves s null, and every kind that needs a segment then gives
  // an empty QVariant.
  const TVideoSegmentstorage *s =
      n.segment >= 0 && n.segment < all.Count() ? all.Segments(n.segment) : nullptr;
  switch (n.kind) {
  case Kind::Menu:
    return session.menu().title;
  case Kind::MenuOption:
    // Of the menu options, only the title has an editor value.
    return n.row == SegmentTreeModel::OptTitle ? QVariant(session.menu().title) : QVariant();
  case Kind::Segment:
    return s ? QVariant(s->friendly_name) : QVariant();
  case Kind::Group:
    return s && n.row == SegmentTreeModel::MenuTextGroup ? QVariant(s->friendly_name) : QVariant();
  case Kind::AudioStream:
    // A child index with no audio stream gives an empty value.
    if (const Tsegment_stream *a = s ? s->AudioStream(n.child) : nullptr)
      return a->language;
    return {};
  case Kind::Chapter:
    // The chapter's start is divided by 1000 to give the seconds the editor opens with.
    if (s && n.child < s->Chapters()->SortedCount())
      return s->Chapters()->Sorted(n.child)->start() / 1000;
    return {};
  default:
    return {};
  }
}

QIcon nodeIcon(AppSession &, const SegmentTreeModel::Node &n, bool building, int currentTitle) {
  using Kind = SegmentTreeModel::Kind;
  QStyle *style = QApplication::style();
  switch (n.kind) {
  case Kind::Menu:
    return style->standardIcon(QStyle::SP_FileDialogListView);
  case Kind::Segment:
    // While a build runs, titles are numbered from 1 and compared with currentTitle: earlier ones
    // show the done icon, the current one shows the forward icon, and later ones show play. A
    // currentTitle of 0 or less leaves every title on play.
    if (building && currentTitle > 0) {
      const int title = n.segment + 1;
      if (title < currentTitle)
        return style->standardIcon(QStyle::SP_DialogApplyButton);
      if (title == currentTitle)
        return style->standardIcon(QStyle::SP_MediaSeekForward);
    }
    return style->standardIcon(QStyle::SP_MediaPlay);
  case Kind::Group:
    switch (n.row) {
    case SegmentTreeModel::AudioGroup:
      return style->standardIcon(QStyle::SP_MediaVolume);
    case SegmentTreeModel::SubtitleGroup:
      return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case SegmentTreeModel::ChapterGroup:
      return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case SegmentTreeModel::MenuTextGroup:
      return style->standardIcon(QStyle::SP_FileIcon);
    default:
      return style->standardIcon(QStyle::SP_MessageBoxInformation);
    }
  case Kind::MenuOption:
    // The background option is the only option with an icon.
    if (n.row == SegmentTreeModel::OptBackground)
      return style->standardIcon(QStyle::SP_DirIcon);
    return {};
  default:
    return {};
  }
}

} // namespace gui
