#pragma once

#include "components/FontDesc.h"
#include "engine/ConversionOptions.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>

// The user's options: working folder, chapters, menu defaults, TV format, burning, subtitles,
// audio and encoding. Every declared property is stored under its own name in the settings
// store (organisation "Qiv", application "Vidorra", group "settings"); the options dialog and
// the start-up read and write them through the same properties.
//
// The settings belong to the whole machine; they are written to the user's store and read
// from it with a fall-back to the machine-wide store, so that an administrator's defaults
// apply until the user saves.
class TVidorraSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Gen_Workingfolder READ Gen_Workingfolder WRITE setGen_Workingfolder)
  Q_PROPERTY(bool Gen_CheckForUpdate READ Gen_CheckForUpdate WRITE setGen_CheckForUpdate)
  Q_PROPERTY(bool Gen_AddOriginalFilesToDvd READ Gen_AddOriginalFilesToDvd WRITE setGen_AddOriginalFilesToDvd)
  Q_PROPERTY(bool Gen_BypassPromptForUpdateDialog READ Gen_BypassPromptForUpdateDialog WRITE
                 setGen_BypassPromptForUpdateDialog)
  Q_PROPERTY(QString Gen_Theme READ Gen_Theme WRITE setGen_Theme)
  Q_PROPERTY(bool Gen_FlipPreview READ Gen_FlipPreview WRITE setGen_FlipPreview)
  Q_PROPERTY(bool Chap_AutoInsertChapter READ Chap_AutoInsertChapter WRITE setChap_AutoInsertChapter)
  Q_PROPERTY(bool Chap_SourceChapters READ Chap_SourceChapters WRITE setChap_SourceChapters)
  Q_PROPERTY(bool Chap_dont_insert_in_small_segments READ Chap_dont_insert_in_small_segments WRITE
                 setChap_dont_insert_in_small_segments)
  Q_PROPERTY(qint64 Chap_Duration_Ms READ Chap_Duration_Ms WRITE setChap_Duration_Ms)
  Q_PROPERTY(qint64 Chap_Minimum_Segment_Duration_Ms READ Chap_Minimum_Segment_Duration_Ms WRITE
                 setChap_Minimum_Segment_Duration_Ms)
  Q_PROPERTY(bool Auth_Auto_Start READ Auth_Auto_Start WRITE setAuth_Auto_Start)
  Q_PROPERTY(bool Auth_Integrate_Menu READ Auth_Integrate_Menu WRITE setAuth_Integrate_Menu)
  Q_PROPERTY(bool Auth_Sequential_Playback READ Auth_Sequential_Playback WRITE setAuth_Sequential_Playback)
  Q_PROPERTY(bool Auth_Loop_Playback READ Auth_Loop_Playback WRITE setAuth_Loop_Playback)
  Q_PROPERTY(QString Menu_Default_title READ Menu_Default_title WRITE setMenu_Default_title)
  Q_PROPERTY(QString Menu_Default_Background READ Menu_Default_Background WRITE setMenu_Default_Background)
  Q_PROPERTY(int Menu_Entries_Per_Pages READ Menu_Entries_Per_Pages WRITE setMenu_Entries_Per_Pages)
  Q_PROPERTY(TFontDesc Menu_Title_Font READ Menu_Title_Font WRITE setMenu_Title_Font)
  Q_PROPERTY(TFontDesc Menu_Font READ Menu_Font WRITE setMenu_Font)
  Q_PROPERTY(e_video_standard TvFmt_Video_Standard READ TvFmt_Video_Standard WRITE setTvFmt_Video_Standard)
  Q_PROPERTY(e_tv_screen TvFmt_TV_Screen READ TvFmt_TV_Screen WRITE setTvFmt_TV_Screen)
  Q_PROPERTY(e_resize TvFmt_Resize READ TvFmt_Resize WRITE setTvFmt_Resize)
  Q_PROPERTY(bool Burn_On_Dvd READ Burn_On_Dvd WRITE setBurn_On_Dvd)
  Q_PROPERTY(QChar Burn_Writer READ Burn_Writer WRITE setBurn_Writer)
  Q_PROPERTY(QString Burn_Speed READ Burn_Speed WRITE setBurn_Speed)
  Q_PROPERTY(bool Burn_delete_files READ Burn_delete_files WRITE setBurn_delete_files)
  Q_PROPERTY(bool Burn_Send_Stats READ Burn_Send_Stats WRITE setBurn_Send_Stats)
  Q_PROPERTY(bool Burn_Dont_Eject_At_Completion READ Burn_Dont_Eject_At_Completion WRITE
                 setBurn_Dont_Eject_At_Completion)
  Q_PROPERTY(QString Stt_default_language READ Stt_default_language WRITE setStt_default_language)
  Q_PROPERTY(TFontDesc Stt_Default_Font READ Stt_Default_Font WRITE setStt_Default_Font)
  Q_PROPERTY(quint8 Stt_relative_position READ Stt_relative_position WRITE setStt_relative_position)
  Q_PROPERTY(bool Stt_auto_select_on_dvd READ Stt_auto_select_on_dvd WRITE setStt_auto_select_on_dvd)
  Q_PROPERTY(QString Aud_default_language READ Aud_default_language WRITE setAud_default_language)
  Q_PROPERTY(e_audio_format Aud_format READ Aud_format WRITE setAud_format)
  Q_PROPERTY(bool Aud_auto_select_on_dvd READ Aud_auto_select_on_dvd WRITE setAud_auto_select_on_dvd)
  Q_PROPERTY(int Enc_target_size READ Enc_target_size WRITE setEnc_target_size)
  Q_PROPERTY(
      TThreadPriority Enc_Conversion_priority READ Enc_Conversion_priority WRITE setEnc_Conversion_priority)
  Q_PROPERTY(int Enc_video_qmin READ Enc_video_qmin WRITE setEnc_video_qmin)
  Q_PROPERTY(bool enc_Log_Engine_Messages READ enc_Log_Engine_Messages WRITE setenc_Log_Engine_Messages)

public:
  // Creates the settings with their defaults; `executableFolder` is the folder of the program
  // (a trailing separator is removed), used for the default menu background.
  explicit TVidorraSettings(const QString &executableFolder, QObject *parent = nullptr);

  // Sets every property to its default.
  void Reset();
  // Reads every property from the settings store; properties without a stored value keep their
  // current value. False, with the property and the value named in error, at the first stored
  // value that cannot be converted (the caller then logs the warning and calls Reset).
  bool Load(QString *error = nullptr);
  // Writes every property to the settings store, then clears the modified flag. False when the
  // store cannot be written.
  bool Save();

  // Access by name (for `vidorra-cli settings`): every stored value's name in order, fonts as
  // "Menu_Font.Size" and "Menu_Font.Style.fsBold"; the value as it is stored ("TRUE",
  // "vs_automatic", "300000"); setting goes through the setters. Names compare case-insensitively.
  QStringList ValueNames() const;
  bool ValueText(const QString &name, QString &text) const;
  bool SetValueText(const QString &name, const QString &text, QString *error = nullptr);

  // True once a setter changed a value (the font setters always set it), until Save.
  bool Modified() const { return m_modified; }
  QString ExecutableFolder() const { return m_executableFolder; }

  // Smallest distance between automatic chapters, milliseconds.
  static constexpr qint64 kMinChapterDurationMs = 15000;

  const QString &Gen_Workingfolder() const { return m_Gen_Workingfolder; }
  void setGen_Workingfolder(const QString &v) { assign(m_Gen_Workingfolder, v); }
  bool Gen_CheckForUpdate() const { return m_Gen_CheckForUpdate; }
  void setGen_CheckForUpdate(bool v) { assign(m_Gen_CheckForUpdate, v); }
  bool Gen_AddOriginalFilesToDvd() const { return m_Gen_AddOriginalFilesToDvd; }
  void setGen_AddOriginalFilesToDvd(bool v) { assign(m_Gen_AddOriginalFilesToDvd, v); }
  bool Gen_BypassPromptForUpdateDialog() const { return m_Gen_BypassPromptForUpdateDialog; }
  void setGen_BypassPromptForUpdateDialog(bool v) { assign(m_Gen_BypassPromptForUpdateDialog, v); }
  const QString &Gen_Theme() const { return m_Gen_Theme; }
  void setGen_Theme(const QString &v) { assign(m_Gen_Theme, v); }
  bool Gen_FlipPreview() const { return m_Gen_FlipPreview; }
  void setGen_FlipPreview(bool v) { assign(m_Gen_FlipPreview, v); }
  bool Chap_AutoInsertChapter() const { return m_Chap_AutoInsertChapter; }
  void setChap_AutoInsertChapter(bool v) { assign(m_Chap_AutoInsertChapter, v); }
  // The chapter marks of a Matroska or MP4 source become its segment's chapters when it is
  // added (automatic chapters then fill only segments whose source has none).
  bool Chap_SourceChapters() const { return m_Chap_SourceChapters; }
  void setChap_SourceChapters(bool v) { assign(m_Chap_SourceChapters, v); }
  bool Chap_dont_insert_in_small_segments() const { return m_Chap_dont_insert_in_small_segments; }
  void setChap_dont_insert_in_small_segments(bool v) { assign(m_Chap_dont_insert_in_small_segments, v); }
  qint64 Chap_Duration_Ms() const { return m_Chap_Duration_Ms; }
  void setChap_Duration_Ms(qint64 v);
  qint64 Chap_Minimum_Segment_Duration_Ms() const { return m_Chap_Minimum_Segment_Duration_Ms; }
  void setChap_Minimum_Segment_Duration_Ms(qint64 v) { assign(m_Chap_Minimum_Segment_Duration_Ms, v); }
  bool Auth_Auto_Start() const { return m_Auth_Auto_Start; }
  void setAuth_Auto_Start(bool v) { assign(m_Auth_Auto_Start, v); }
  bool Auth_Integrate_Menu() const { return m_Auth_Integrate_Menu; }
  void setAuth_Integrate_Menu(bool v) { assign(m_Auth_Integrate_Menu, v); }
  bool Auth_Sequential_Playback() const { return m_Auth_Sequential_Playback; }
  void setAuth_Sequential_Playback(bool v) { assign(m_Auth_Sequential_Playback, v); }
  bool Auth_Loop_Playback() const { return m_Auth_Loop_Playback; }
  void setAuth_Loop_Playback(bool v) { assign(m_Auth_Loop_Playback, v); }
  const QString &Menu_Default_title() const { return m_Menu_Default_title; }
  void setMenu_Default_title(const QString &v) { assign(m_Menu_Default_title, v); }
  const QString &Menu_Default_Background() const { return m_Menu_Default_Background; }
  void setMenu_Default_Background(const QString &v) { assign(m_Menu_Default_Background, v); }
  int Menu_Entries_Per_Pages() const { return m_Menu_Entries_Per_Pages; }
  void setMenu_Entries_Per_Pages(int v);
  const TFontDesc &Menu_Title_Font() const { return m_Menu_Title_Font; }
  void setMenu_Title_Font(const TFontDesc &v);
  const TFontDesc &Menu_Font() const { return m_Menu_Font; }
  void setMenu_Font(const TFontDesc &v);
  e_video_standard TvFmt_Video_Standard() const { return m_TvFmt_Video_Standard; }
  void setTvFmt_Video_Standard(e_video_standard v) { assign(m_TvFmt_Video_Standard, v); }
  e_tv_screen TvFmt_TV_Screen() const { return m_TvFmt_TV_Screen; }
  void setTvFmt_TV_Screen(e_tv_screen v) { assign(m_TvFmt_TV_Screen, v); }
  e_resize TvFmt_Resize() const { return m_TvFmt_Resize; }
  void setTvFmt_Resize(e_resize v) { assign(m_TvFmt_Resize, v); }
  bool Burn_On_Dvd() const { return m_Burn_On_Dvd; }
  void setBurn_On_Dvd(bool v) { assign(m_Burn_On_Dvd, v); }
  QChar Burn_Writer() const { return m_Burn_Writer; }
  void setBurn_Writer(QChar v) { assign(m_Burn_Writer, v); }
  const QString &Burn_Speed() const { return m_Burn_Speed; }
  void setBurn_Speed(const QString &v) { assign(m_Burn_Speed, v); }
  bool Burn_delete_files() const { return m_Burn_delete_files; }
  void setBurn_delete_files(bool v) { assign(m_Burn_delete_files, v); }
  bool Burn_Send_Stats() const { return m_Burn_Send_Stats; }
  void setBurn_Send_Stats(bool v) { assign(m_Burn_Send_Stats, v); }
  bool Burn_Dont_Eject_At_Completion() const { return m_Burn_Dont_Eject_At_Completion; }
  void setBurn_Dont_Eject_At_Completion(bool v) { assign(m_Burn_Dont_Eject_At_Completion, v); }
  const QString &Stt_default_language() const { return m_Stt_default_language; }
  void setStt_default_language(const QString &v) { assign(m_Stt_default_language, v); }
  const TFontDesc &Stt_Default_Font() const { return m_Stt_Default_Font; }
  void setStt_Default_Font(const TFontDesc &v);
  quint8 Stt_relative_position() const { return m_Stt_relative_position; }
  void setStt_relative_position(quint8 v) { assign(m_Stt_relative_position, v); }
  bool Stt_auto_select_on_dvd() const { return m_Stt_auto_select_on_dvd; }
  void setStt_auto_select_on_dvd(bool v) { assign(m_Stt_auto_select_on_dvd, v); }
  const QString &Aud_default_language() const { return m_Aud_default_language; }
  void setAud_default_language(const QString &v) { assign(m_Aud_default_language, v); }
  e_audio_format Aud_format() const { return m_Aud_format; }
  void setAud_format(e_audio_format v) { assign(m_Aud_format, v); }
  bool Aud_auto_select_on_dvd() const { return m_Aud_auto_select_on_dvd; }
  void setAud_auto_select_on_dvd(bool v) { assign(m_Aud_auto_select_on_dvd, v); }
  int Enc_target_size() const { return m_Enc_target_size; }
  void setEnc_target_size(int v) { assign(m_Enc_target_size, v); }
  TThreadPriority Enc_Conversion_priority() const { return m_Enc_Conversion_priority; }
  void setEnc_Conversion_priority(TThreadPriority v) { assign(m_Enc_Conversion_priority, v); }
  int Enc_video_qmin() const { return m_Enc_video_qmin; }
  void setEnc_video_qmin(int v);
  bool enc_Log_Engine_Messages() const { return m_enc_Log_Engine_Messages; }
  void setenc_Log_Engine_Messages(bool v) { assign(m_enc_Log_Engine_Messages, v); }

private:
  template <typename T> void assign(T &member, const T &value) {
    if (member != value) {
      member = value;
      m_modified = true;
    }
  }

  QString m_executableFolder;
  bool m_modified = false;
  QString m_Gen_Workingfolder;
  bool m_Gen_CheckForUpdate = false;
  bool m_Gen_AddOriginalFilesToDvd = false;
  bool m_Gen_BypassPromptForUpdateDialog = false;
  QString m_Gen_Theme;
  bool m_Gen_FlipPreview = false;
  bool m_Chap_AutoInsertChapter = false;
  bool m_Chap_SourceChapters = false;
  bool m_Chap_dont_insert_in_small_segments = false;
  qint64 m_Chap_Duration_Ms = 0;
  qint64 m_Chap_Minimum_Segment_Duration_Ms = 0;
  bool m_Auth_Auto_Start = false;
  bool m_Auth_Integrate_Menu = false;
  bool m_Auth_Sequential_Playback = false;
  bool m_Auth_Loop_Playback = false;
  QString m_Menu_Default_title;
  QString m_Menu_Default_Background;
  int m_Menu_Entries_Per_Pages = 0;
  TFontDesc m_Menu_Title_Font;
  TFontDesc m_Menu_Font;
  e_video_standard m_TvFmt_Video_Standard = vs_automatic;
  e_tv_screen m_TvFmt_TV_Screen = tvs_automatic;
  e_resize m_TvFmt_Resize = r_automatic;
  bool m_Burn_On_Dvd = false;
  QChar m_Burn_Writer;
  QString m_Burn_Speed;
  bool m_Burn_delete_files = false;
  bool m_Burn_Send_Stats = false;
  bool m_Burn_Dont_Eject_At_Completion = false;
  QString m_Stt_default_language;
  TFontDesc m_Stt_Default_Font;
  quint8 m_Stt_relative_position = 0;
  bool m_Stt_auto_select_on_dvd = false;
  QString m_Aud_default_language;
  e_audio_format m_Aud_format = af_automatic;
  bool m_Aud_auto_select_on_dvd = false;
  int m_Enc_target_size = 0;
  TThreadPriority m_Enc_Conversion_priority = tpNormal;
  int m_Enc_video_qmin = 0;
  bool m_enc_Log_Engine_Messages = false;
};
