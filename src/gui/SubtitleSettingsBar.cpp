/*
 * Holds the subtitle settings bar and its helpers for sizes, code pages and file excerpts. load
 * copies one external subtitle into the widgets and clears the save flag. The widgets and the
 * colour and font dialogs then change only the bar's own state. save copies that state back into a
 * subtitle. The "Save changes" action sets the flag before emitting saveClicked, so an editor that
 * commits on that signal can tell a real save from an edit that merely ended. Code page choices
 * decode an excerpt of the file and show it in a tooltip under the button.
 */
#include "gui/SubtitleSettingsBar.h"

#include "gui/AppSession.h"
#include "gui/LanguageList.h"

#include "base/TextEncoding.h"
#include "model/Project.h"
#include "subtitles/SubtitleFiles.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace gui {

namespace {

// A typed size below this becomes this when the size box loses its edit.
constexpr int kSmallestTypedSize = 8;
// The size shown when the typed text is no number; savedSubtitleSize uses 16 for the same text.
constexpr int kSizeOfNoNumber = 24;
constexpr int kSavedSizeOfNoNumber = 16;
// The font dialog's sizes.
constexpr int kDialogSmallestSize = 8;
// Sizes sent to and taken from the font dialog are clamped to 8..48, so a bar size of 72 opens the
// dialog at 48.
constexpr int kDialogLargestSize = 48;
// Bytes read for the excerpt: far more than 15 lines of any subtitle file.
constexpr qint64 kExcerptBytes = 64 * 1024;

QColor toQColor(TColor c) {
  const int v = int(c);
  // Red is the low byte, green the next and blue the third, so 0x0000FF gives pure red.
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TColor fromQColor(const QColor &c) {
  // The inverse of toQColor; any alpha is dropped.
  return TColor(c.red() | c.green() << 8 | c.blue() << 16);
}

// A colour swatch for the colour menu's entries.
QIcon swatch(const QColor &c) {
  // A 16-pixel square filled with the colour inside a grey 15x15 outline, so even a light colour
  // stands out on the menu.
  QPixmap p(16, 16);
  p.fill(c);
  QPainter painter(&p);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, 15, 15);
  return QIcon(p);
}

} // namespace

const QList<int> &subtitleFontSizes() {
  // Built once and shared; the order is the order of the size box entries.
  static const QList<int> sizes{6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 72};
  return sizes;
}

QString normalisedSubtitleSizeText(const QString &text) {
  bool ok = false;
  const int size = text.trimmed().toInt(&ok);
  // For example, "abc" gives "24", " 5 " gives "8" and "30" stays "30"; there is no upper bound
  // here.
  if (!ok)
    return QString::number(kSizeOfNoNumber);
  return QString::number(std::max(size, kSmallestTypedSize));
}

int savedSubtitleSize(const QString &text) {
  bool ok = false;
  const int size = text.trimmed().toInt(&ok);
  // The size is clamped to 1..TFontDesc::kMaxSize, so "0" saves as 1; text that is no number saves
  // as 16.
  return ok ? std::clamp(size, 1, TFontDesc::kMaxSize) : kSavedSizeOfNoNumber;
}

const QList<int> &subtitleCodePages() {
  // Automatic (told from the text), the Windows code pages of subtitle files, a few ISO and
  // KOI sets and UTF-8; only those the system can convert are offered.
  static const QList<int> pages = [] {
    // Automatic comes first, so the menu starts with it; the list is built on first use and kept.
    QList<int> out{kAutomaticCodePage};
    for (int cp : {1250, 1251, 1252, 1253, 1254,  1255,  1256,  1257,  1258,  874,
                   932,  936,  949,  950,  20866, 28591, 28592, 28595, 28597, 65001})
      if (CharsetSupported(CharsetOfCodePage(cp)))
        out << cp;
    return out;
  }();
  return pages;
}

QString subtitleExcerpt(const QString &fileName, int codePage, int lines) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  // Only the first 64 KiB is decoded, so a line cut at the end of the read may show partly.
  const QByteArray bytes = f.read(kExcerptBytes);
  std::u32string text;
  std::string error;
  // Text that does not decode in the code page gives an empty excerpt, as an unreadable file does.
  if (!DecodeSubtitleText(bytes.toStdString(), codePage, text, error))
    return {};
  const std::vector<std::u32string> all = SplitTextLines(text);
  QStringList out;
  for (size_t i = 0; i < all.size() && int(i) < lines; ++i)
    out << QString::fromUcs4(all[i].data(), qsizetype(all[i].size()));
  // More lines, or a file longer than what was read.
  if (int(all.size()) > lines || f.size() > bytes.size())
    out << QStringLiteral("...");
  return out.join(u'\n');
}

SubtitleSettingsBar::SubtitleSettingsBar(AppSession &session, QWidget *parent)
    : QToolBar(parent), m_session(session) {
  setObjectName(QStringLiteral("SubtitleSettingsBar"));
  setAutoFillBackground(true);
  setMovable(false);
  setFloatable(false);
  setIconSize(QSize(16, 16));
  setToolButtonStyle(Qt::ToolButtonTextOnly);

  m_language = new QComboBox(this);
  m_language->setObjectName(QStringLiteral("Languages"));
  m_language->setToolTip(session.ts("Languages"));
  for (const auto &[code, name] : streamLanguageList())
    m_language->addItem(QStringLiteral("%1 (%2)").arg(name, code), code);
  addWidget(m_language);

  m_font = new QFontComboBox(this);
  m_font->setObjectName(QStringLiteral("Fonts"));
  m_font->setToolTip(session.ts("Fonts"));
  addWidget(m_font);

  m_size = new QComboBox(this);
  m_size->setObjectName(QStringLiteral("Sizes"));
  m_size->setToolTip(session.ts("Sizes"));
  m_size->setEditable(true);
  // Typed sizes stay in the edit text and are not added to the list.
  m_size->setInsertPolicy(QComboBox::NoInsert);
  for (int s : subtitleFontSizes())
    m_size->addItem(QString::number(s));
  // The size text is normalised as soon as typing ends, so save and the font dialog read either a
  // number of at least 8 or "24".
  connect(m_size->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { m_size->setEditText(normalisedSubtitleSizeText(m_size->currentText())); });
  addWidget(m_size);

  m_lineBreak = new QSpinBox(this);
  m_lineBreak->setObjectName(QStringLiteral("LineBreak"));
  m_lineBreak->setToolTip(session.ts("Automatic line break"));
  // The line break length is limited to 8..99, which fits the quint8 that save stores it as.
  m_lineBreak->setRange(8, 99);
  addWidget(m_lineBreak);

  m_bold = addAction(session.ts("Bold"));
  m_bold->setCheckable(true);
  m_italic = addAction(session.ts("Italic"));
  m_italic->setCheckable(true);

  m_colorButton = new QToolButton(this);
  m_colorButton->setText(session.ts("Color"));
  m_colorButton->setPopupMode(QToolButton::InstantPopup);
  auto *colors = new QMenu(m_colorButton);
  // The colour entries are the only places the swatch icons are shown; showColors refreshes them.
  m_innerAction = colors->addAction(session.ts("Text inner color"), this, [this] { chooseColor(true); });
  m_outlineAction = colors->addAction(session.ts("Text outline color"), this, [this] { chooseColor(false); });
  m_colorButton->setMenu(colors);
  addWidget(m_colorButton);

  m_codePageButton = new QToolButton(this);
  m_codePageButton->setObjectName(QStringLiteral("CodePage"));
  m_codePageButton->setPopupMode(QToolButton::InstantPopup);
  auto *pages = new QMenu(m_codePageButton);
  // Each entry captures its own code page and goes through chooseCodePage, as callers outside the
  // bar do.
  for (int cp : subtitleCodePages())
    pages->addAction(cp == kAutomaticCodePage ? session.ts("Automatic") : QString::number(cp), this,
                     [this, cp] { chooseCodePage(cp); });
  m_codePageButton->setMenu(pages);
  addWidget(m_codePageButton);

  m_fontDialog = addAction(QStringLiteral("..."), this, &SubtitleSettingsBar::openFontDialog);
  // A tool button's caption drops a trailing "...": the caption is given as it is.
  m_fontDialog->setIconText(QStringLiteral("..."));
  m_fontDialog->setToolTip(session.ts("Fonts"));
  // The flag is set before the signal, since a receiver that commits at once reads saveRequested.
  m_save = addAction(session.ts("Save changes"), this, [this] {
    m_saveRequested = true;
    emit saveClicked();
  });
}

void SubtitleSettingsBar::load(const TExternal_Subt &subtitle) {
  m_fileName = subtitle.filename();
  // Clearing the flag here means a save pressed for an earlier subtitle cannot leak into this
  // edit.
  m_saveRequested = false;
  const int language = m_language->findData(subtitle.language());
  // A language that is not in the list shows the first entry.
  m_language->setCurrentIndex(std::max(0, language));
  const TFontDesc &font = subtitle.Font();
  m_font->setCurrentFont(QFont(font.Name));
  m_size->setEditText(QString::number(font.Size));
  m_lineBreak->setValue(subtitle.line_break());
  m_bold->setChecked(font.Style.fsBold);
  m_italic->setChecked(font.Style.fsItalic);
  m_inner = toQColor(font.Color);
  m_outline = toQColor(subtitle.outline_color());
  showColors();
  // The code page is stored as an int so it can match kAutomaticCodePage; the caption uses the
  // same text as chooseCodePage.
  m_codePage = int(subtitle.code_page());
  m_codePageButton->setText(m_session.ts("Code Page %s")
                                .replace(QLatin1String("%s"), m_codePage == kAutomaticCodePage
                                                                  ? m_session.ts("Automatic")
                                                                  : QString::number(m_codePage)));
}

void SubtitleSettingsBar::save(TExternal_Subt &subtitle) const {
  subtitle.setLanguage(m_language->currentData().toString());
  // Starting from the subtitle's own font keeps any fields the bar does not edit.
  TFontDesc font = subtitle.Font();
  font.Name = m_font->currentFont().family();
  // The size goes through savedSubtitleSize, so unreadable text saves as 16 rather than the 24 the
  // box would show.
  font.setPointSize(savedSubtitleSize(m_size->currentText()));
  font.Style.fsBold = m_bold->isChecked();
  font.Style.fsItalic = m_italic->isChecked();
  font.Color = fromQColor(m_inner);
  subtitle.setFont(font);
  subtitle.setOutline_color(fromQColor(m_outline));
  subtitle.setLine_break(quint8(m_lineBreak->value()));
  subtitle.setCode_page(uint(m_codePage));
}

void SubtitleSettingsBar::chooseCodePage(int codePage) {
  // Only the bar's state changes; the subtitle gets the code page when save runs.
  m_codePage = codePage;
  const QString name = codePage == kAutomaticCodePage ? m_session.ts("Automatic") : QString::number(codePage);
  m_codePageButton->setText(m_session.ts("Code Page %s").replace(QLatin1String("%s"), name));
  m_excerpt = m_session.ts("Excerpt from the subtitle file with the selected codepage:") + u'\n' +
              subtitleExcerpt(m_fileName, codePage);
  // The tooltip opens just below the button, with the button as its widget.
  QToolTip::showText(m_codePageButton->mapToGlobal(QPoint(0, m_codePageButton->height())), m_excerpt,
                     m_codePageButton);
}

void SubtitleSettingsBar::chooseColor(bool inner) {
  // The dialogs belong to the window: should the bar go while one is open (its edit ended),
  // nothing is written into it afterwards.
  const QPointer<SubtitleSettingsBar> alive(this);
  const QColor chosen =
      QColorDialog::getColor(inner ? m_inner : m_outline, window(),
                             inner ? m_session.ts("Text inner color") : m_session.ts("Text outline color"));
  // An invalid colour means the dialog was cancelled, and the current colour stays.
  if (!alive || !chosen.isValid())
    return;
  (inner ? m_inner : m_outline) = chosen;
  showColors();
}

void SubtitleSettingsBar::openFontDialog() {
  QFont current(m_font->currentFont().family());
  // The family alone is kept from the font box; size, bold and italic come from the bar's other
  // widgets.
  current.setPointSize(
      std::clamp(savedSubtitleSize(m_size->currentText()), kDialogSmallestSize, kDialogLargestSize));
  current.setBold(m_bold->isChecked());
  current.setItalic(m_italic->isChecked());
  bool ok = false;
  // Same guard as chooseColor: if the bar is deleted while the modal dialog runs, none of its
  // widgets are touched.
  const QPointer<SubtitleSettingsBar> alive(this);
  const QFont chosen = QFontDialog::getFont(&ok, current, window(), m_session.ts("Fonts"));
  if (!alive || !ok)
    return;
  m_font->setCurrentFont(chosen);
  // The dialog's sizes are those a subtitle can take from it.
  m_size->setEditText(
      QString::number(std::clamp(chosen.pointSize(), kDialogSmallestSize, kDialogLargestSize)));
  m_bold->setChecked(chosen.bold());
  m_italic->setChecked(chosen.italic());
}

void SubtitleSettingsBar::showColors() {
  m_innerAction->setIcon(swatch(m_inner));
  // Called after load and after a colour is chosen, since the icons are not tied to the colour
  // fields.
  m_outlineAction->setIcon(swatch(m_outline));
}

} // namespace gui
