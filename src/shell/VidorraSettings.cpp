/*
 * Keeps the program's options as Qt properties with defaults, and stores them in the application's
 * per-user QSettings under one group. Reset fills the values through their setters, so the
 * setters' clamps also apply to defaults. Load, Save and the by-name text accessors go through the
 * persistent helpers, using this class's staticMetaObject.
 */
#include "shell/VidorraSettings.h"

#include "shell/Persistent.h"

#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr char kOrganisation[] = "Qiv";
constexpr char kApplication[] = "Vidorra";
constexpr char kGroup[] = "settings";

// Two-letter code of the user's default language; "en" where the locale names none (the
// "C" locale).
QString defaultLanguageCode() {
  const QLocale loc = QLocale::system();
  if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage)
    return QStringLiteral("en");
  // Qt gives an empty code for a language that has no two-letter ISO 639-1 code; the size check
  // then falls back to "en".
  const QString code = QLocale::languageToCode(loc.language(), QLocale::ISO639Part1);
  return code.size() == 2 ? code : QStringLiteral("en");
}

TFontDesc arialFont(int size, bool bold, bool underline) {
  TFontDesc f;
  f.Name = QStringLiteral("Arial");
  f.Size = size;
  f.Color = clWhite;
  f.Style.fsBold = bold;
  f.Style.fsUnderline = underline;
  return f;
}

} // namespace

TVidorraSettings::TVidorraSettings(const QString &executableFolder, QObject *parent) : QObject(parent) {
  m_executableFolder = executableFolder;
  // Trailing separators are removed so that Reset can append "/background/qiv.jpg" without
  // doubling them: "C:\App\" becomes "C:\App". A single character such as "/" is kept, so a root
  // stays a root. Reset must run after this trimming.
  while (m_executableFolder.size() > 1 &&
         (m_executableFolder.endsWith(u'/') || m_executableFolder.endsWith(u'\\')))
    m_executableFolder.chop(1);
  Reset();
}

void TVidorraSettings::Reset() {
  setGen_Workingfolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                       QStringLiteral("/Vidorra"));
  setGen_CheckForUpdate(true);
  setGen_AddOriginalFilesToDvd(false);
  setGen_BypassPromptForUpdateDialog(false);
  setGen_Theme(QStringLiteral("Default"));
  setGen_FlipPreview(false);
  setChap_AutoInsertChapter(true);
  setChap_SourceChapters(true);
  setChap_dont_insert_in_small_segments(true);
  setChap_Duration_Ms(300000);
  setChap_Minimum_Segment_Duration_Ms(900000);
  setAuth_Auto_Start(true);
  setAuth_Integrate_Menu(true);
  setAuth_Sequential_Playback(true);
  setAuth_Loop_Playback(true);
  setMenu_Default_title(QStringLiteral("My DVD"));
  setMenu_Default_Background(m_executableFolder + QStringLiteral("/background/qiv.jpg"));
  setMenu_Entries_Per_Pages(4);
  setMenu_Title_Font(arialFont(24, true, true));
  setMenu_Font(arialFont(16, true, false));
  setTvFmt_Video_Standard(vs_automatic);
  setTvFmt_TV_Screen(tvs_automatic);
  setTvFmt_Resize(r_automatic);
  setBurn_On_Dvd(true);
  setBurn_Writer(QChar(u'\0'));
  setBurn_Speed(QString());
  setBurn_delete_files(true);
  setBurn_Send_Stats(true);
  setBurn_Dont_Eject_At_Completion(false);
  setStt_default_language(defaultLanguageCode());
  setStt_Default_Font(arialFont(18, false, false));
  setStt_relative_position(90);
  setStt_auto_select_on_dvd(false);
  setAud_default_language(defaultLanguageCode());
  setAud_format(af_automatic);
  setAud_auto_select_on_dvd(true);
  setEnc_target_size(4400);
  setEnc_Conversion_priority(tpNormal);
  setEnc_video_qmin(2);
  setenc_Log_Engine_Messages(false);
}

bool TVidorraSettings::Load(QString *error) {
  // The user's store, falling back to the machine-wide one for values the user has not saved.
  QSettings s(QSettings::UserScope, QLatin1String(kOrganisation), QLatin1String(kApplication));
  // A store that cannot be read leaves every value as it was and reports the failure through
  // error. The group is entered only after this check.
  if (s.status() != QSettings::NoError) {
    if (error)
      *error = QStringLiteral("the settings store cannot be read");
    return false;
  }
  s.beginGroup(QLatin1String(kGroup));
  QString why;
  const bool ok = persistent::loadProperties(*this, staticMetaObject, s, why);
  if (!ok && error)
    *error = why;
  return ok;
}

bool TVidorraSettings::Save() {
  QSettings s(QSettings::UserScope, QLatin1String(kOrganisation), QLatin1String(kApplication));
  s.beginGroup(QLatin1String(kGroup));
  persistent::saveProperties(*this, staticMetaObject, s);
  s.endGroup();
  // sync writes the store before its status is read, so a failed write is seen here. In that case
  // the modified flag stays set; it is cleared only after a successful save.
  s.sync();
  if (s.status() != QSettings::NoError)
    return false;
  m_modified = false;
  return true;
}

QStringList TVidorraSettings::ValueNames() const {
  return persistent::propertyPaths(*this, staticMetaObject);
}

bool TVidorraSettings::ValueText(const QString &name, QString &text) const {
  return persistent::valueText(*this, staticMetaObject, name, text);
}

bool TVidorraSettings::SetValueText(const QString &name, const QString &text, QString *error) {
  QString why;
  const bool ok = persistent::setValueText(*this, staticMetaObject, name, text, why);
  if (!ok && error)
    *error = why;
  return ok;
}

void TVidorraSettings::setChap_Duration_Ms(qint64 v) {
  // Durations below kMinChapterDurationMs are raised to it; longer values pass unchanged.
  assign(m_Chap_Duration_Ms, std::max(v, kMinChapterDurationMs));
}

void TVidorraSettings::setMenu_Entries_Per_Pages(int v) {
  // Out-of-range counts move to the nearest bound: 0 becomes 1 and 12 becomes 10.
  assign(m_Menu_Entries_Per_Pages, std::clamp(v, 1, 10));
}

// The log shows 100 div the minimum quantiser as the encoder quality, and MPEG-2 quantisers run
// from 1 to 31: a stored 0 would divide by zero.
void TVidorraSettings::setEnc_video_qmin(int v) {
  // Example: 0 becomes 1 and 40 becomes 31, so the quality shown is at most 100 div 1 = 100.
  assign(m_Enc_video_qmin, std::clamp(v, 1, 31));
}

void TVidorraSettings::setMenu_Title_Font(const TFontDesc &v) {
  // The font setters copy the whole description and mark the settings modified on every call, even
  // when the font equals the stored one.
  m_Menu_Title_Font = v;
  m_modified = true;
}

void TVidorraSettings::setMenu_Font(const TFontDesc &v) {
  m_Menu_Font = v;
  m_modified = true;
}

void TVidorraSettings::setStt_Default_Font(const TFontDesc &v) {
  m_Stt_Default_Font = v;
  m_modified = true;
}
