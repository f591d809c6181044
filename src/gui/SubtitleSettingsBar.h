#pragma once

// The subtitle settings bar: the in-place editor of a subtitle file node, a tool bar laid over
// the node with the subtitle's language, font (name, size, bold, italic, "..." for the font
// dialog), automatic line break, text and outline colours and the code page of its text (with
// an excerpt of the file decoded in the chosen code page). "Save changes" writes the values
// into the project's subtitle.

#include "components/FontDesc.h"

#include <QColor>
#include <QToolBar>

class QAction;
class QComboBox;
class QFontComboBox;
class QSpinBox;
class QToolButton;
class TExternal_Subt;

namespace gui {

class AppSession;

// The sizes the bar offers, in points.
const QList<int> &subtitleFontSizes();
// The size text as the bar keeps it once typed: a size below 8 becomes 8, a text that is no
// number 24.
QString normalisedSubtitleSizeText(const QString &text);
// The size a saved subtitle takes from the size text: 16 when it is no number.
int savedSubtitleSize(const QString &text);
// The code pages the bar offers (Windows numbering, as subtitles keep them).
const QList<int> &subtitleCodePages();
// The first `lines` lines of the subtitle file decoded as a build decodes it with the code
// page, with a last line "..." when the file has more; empty when the file cannot be read.
QString subtitleExcerpt(const QString &fileName, int codePage, int lines = 15);

class SubtitleSettingsBar : public QToolBar {
  Q_OBJECT
public:
  SubtitleSettingsBar(AppSession &session, QWidget *parent = nullptr);

  // Shows the values of the subtitle.
  void load(const TExternal_Subt &subtitle);
  // Writes the values into the subtitle (its file object follows).
  void save(TExternal_Subt &subtitle) const;
  // "Save changes" was pressed since load.
  bool saveRequested() const { return m_saveRequested; }

  QComboBox *languages() const { return m_language; }
  QFontComboBox *fonts() const { return m_font; }
  QComboBox *sizes() const { return m_size; }
  QSpinBox *lineBreak() const { return m_lineBreak; }
  QAction *bold() const { return m_bold; }
  QAction *italic() const { return m_italic; }
  QAction *innerColorAction() const { return m_innerAction; }
  QAction *outlineColorAction() const { return m_outlineAction; }
  QToolButton *codePageButton() const { return m_codePageButton; }
  QAction *fontDialogAction() const { return m_fontDialog; }
  QAction *saveAction() const { return m_save; }
  QColor innerColor() const { return m_inner; }
  QColor outlineColor() const { return m_outline; }
  int codePage() const { return m_codePage; }
  // The last excerpt shown in the balloon (its title first).
  const QString &excerpt() const { return m_excerpt; }

  // Chooses a code page as the code page menu does: the caption changes and the excerpt of
  // the file in that code page is shown.
  void chooseCodePage(int codePage);

signals:
  // "Save changes" was pressed: the editor's values are to be written.
  void saveClicked();

private:
  void chooseColor(bool inner);
  void openFontDialog();
  void showColors();

  AppSession &m_session;
  QString m_fileName;
  QComboBox *m_language;
  QFontComboBox *m_font;
  QComboBox *m_size;
  QSpinBox *m_lineBreak;
  QAction *m_bold;
  QAction *m_italic;
  QToolButton *m_colorButton;
  QAction *m_innerAction;
  QAction *m_outlineAction;
  QToolButton *m_codePageButton;
  QAction *m_fontDialog;
  QAction *m_save;
  QColor m_inner;
  QColor m_outline;
  int m_codePage = 0;
  QString m_excerpt;
  bool m_saveRequested = false;
};

} // namespace gui
