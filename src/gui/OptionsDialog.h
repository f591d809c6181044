#pragma once

// The options dialog: the settings on nine pages (General, Language, Chapters, Menu, TV Format,
// Burning, Subtitles, Audio, Encoding) with OK, Cancel and "Reset to defaults". Values travel
// between the settings and the dialog by name: every property of the settings finds the
// control of the same name (case-insensitive) — check boxes, edits, spin boxes — or one of the
// dialog's own converters for the values shown differently (languages, writer, speed, target
// size, chapter times, priority, quality, fonts, TV format). OK stores them and saves the
// settings; Cancel leaves them, except what acts at once: the project's menu switch and
// entries per page, the theme, the language, and a reset.

#include "components/FontDesc.h"

#include <QDialog>
#include <QHash>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class TAbstractHeadlessEngine;
class TMenuStorage;
class TTextStorage;
class TVidorraSettings;

namespace gui {

class LanguageSwitch;

class OptionsDialog : public QDialog {
  Q_OBJECT
public:
  enum Page {
    General = 0,
    Language,
    Chapters,
    Menu,
    TvFormat,
    Burning,
    Subtitles,
    Audio,
    Encoding,
    PageCount
  };

  // languages may be null (English only, no language page list).
  explicit OptionsDialog(LanguageSwitch *languages, QWidget *parent = nullptr);
  ~OptionsDialog() override;

  // Shows the dialog modally on `page` (-1: the page shown last) for the settings, with the
  // writers of `engine` (null: the writer list is disabled) and the project's menu
  // description (null: none). On OK the settings are taken from the dialog and saved.
  bool execute(TVidorraSettings &settings, TAbstractHeadlessEngine *engine, int page, TMenuStorage *menu);
  // The steps of execute before the dialog is shown (the tests drive the dialog from there).
  void prepare(TVidorraSettings &settings, TAbstractHeadlessEngine *engine, int page, TMenuStorage *menu);

  // settings -> controls, controls -> settings.
  void copyToDialog();
  void copyFromDialog();

  // Questions of the dialog (folder creation, reset): true for Yes. Default: a message box.
  std::function<bool(const QString &title, const QString &text)> ask;
  // The theme names offered (default: "Default" and the styles of this platform) and how one
  // is applied at once (default: the application's style).
  std::function<QStringList()> themeNames;
  std::function<void(const QString &name)> applyTheme;

  int currentPage() const;

  // A typed target size: the first run of digits (blanks inside allowed), 4400 without one,
  // kept within 330-8500 MB.
  static int targetSizeFromText(const QString &text);

  // The English texts of the dialog's messages.
  static QStringList messageTexts();

  void accept() override;

protected:
  void showEvent(QShowEvent *event) override;

private:
  void buildPages();
  void retranslate();
  QString ts(const char *english) const;
  // The dialog's own converters, by the settings' property name (lower case).
  struct Converter {
    std::function<void()> toDialog, fromDialog;
  };
  void addConverters();
  void fillThemes();
  void fillWriters();
  void showFont(QLabel *sample, const TFontDesc &font);
  void chooseFont(TFontDesc &font, QLabel *sample);
  void chooseColor(TFontDesc &font, QLabel *sample);
  void browseWorkingFolder();
  void browseBackground();
  void resetToDefaults();
  void targetSizeChosen(int index);

  LanguageSwitch *m_languages;
  TTextStorage *m_texts;
  TVidorraSettings *m_settings = nullptr;
  TAbstractHeadlessEngine *m_engine = nullptr;
  TMenuStorage *m_menu = nullptr;
  QTabWidget *m_pages = nullptr;
  int m_lastPage = 0;
  bool m_filling = false;
  QHash<QString, Converter> m_converters;
  TFontDesc m_menuTitleFont, m_menuFont, m_sttFont;
  QLabel *m_menuTitleSample = nullptr, *m_menuItemsSample = nullptr, *m_sttSample = nullptr;
};

} // namespace gui
