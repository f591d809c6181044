/*
 * Builds the about box in the constructor as a fixed tree of widgets: the window icon on the left,
 * a text column with the product name, version, purpose, licence and library lines, and an OK
 * button below. Each label gets an object name. The dialog hands itself to LanguageSwitch::Apply
 * once at construction and again on each languageChanged signal. The product name, version number
 * and library versions are also passed to MarkCodeText. Without a LanguageSwitch, the English
 * texts set here stay.
 */
#include "gui/AboutDialog.h"

#include "Version.h"
#include "gui/LanguageSwitch.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

extern "C" {
#include <libavutil/avutil.h>
}

namespace gui {

namespace {

// The object name is what a label is found by later; word wrap lets long sentences follow the
// dialog width.
QLabel *label(const char *name, const QString &text) {
  auto *l = new QLabel(text);
  l->setObjectName(QLatin1String(name));
  l->setWordWrap(true);
  return l;
}

} // namespace

AboutDialog::AboutDialog(LanguageSwitch *languages, QWidget *parent)
    : QDialog(parent), m_languages(languages) {
  setObjectName(QStringLiteral("Frm_About"));
  setWindowTitle(QStringLiteral("About Vidorra"));
  auto *icon = new QLabel;
  icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
  auto *name = new QLabel(QStringLiteral("Vidorra"));
  name->setObjectName(QStringLiteral("LbProduct"));
  LanguageSwitch::MarkCodeText(name);
  QFont big = name->font();
  // The product name is drawn 1.6 times the label's default size, in bold.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  name->setFont(big);
  auto *version = new QLabel(QStringLiteral(VIDORRA_VERSION));
  version->setObjectName(QStringLiteral("LbVersionNumber"));
  LanguageSwitch::MarkCodeText(version);
  auto *versionRow = new QHBoxLayout;
  versionRow->addWidget(label("LbVersion", QStringLiteral("Version")));
  versionRow->addWidget(version);
  versionRow->addStretch();

  auto *text = new QVBoxLayout;
  text->addWidget(name);
  text->addLayout(versionRow);
  text->addWidget(
      label("LbPurpose", QStringLiteral("Turns your video files into a DVD-Video disc, with its menu, "
                                        "and burns it.")));
  text->addWidget(
      label("LbLicence", QStringLiteral("This program is free software under the GNU General Public "
                                        "License, version 3 or later. It comes with no warranty.")));
  text->addWidget(label("LbLibraries", QStringLiteral("Built on FFmpeg, libburn and Qt.")));
  auto *libraries = new QLabel(
      QStringLiteral("FFmpeg %1 · Qt %2").arg(QLatin1String(av_version_info()), QLatin1String(qVersion())));
  libraries->setObjectName(QStringLiteral("LbLibraryVersions"));
  LanguageSwitch::MarkCodeText(libraries);
  text->addWidget(libraries);

  auto *top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto *buttons = new QDialogButtonBox;
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("BtOk"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  // Installing this layout on the dialog puts every widget and layout created above under the
  // dialog, which deletes them with itself.
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  // The connection only exists when a switch was given, and it is tied to the dialog's lifetime.
  if (m_languages)
    connect(m_languages, &LanguageSwitch::languageChanged, this, &AboutDialog::retranslate);
  // Applied once now, so the dialog shows the current language from its first display.
  retranslate();
}

void AboutDialog::retranslate() {
  // With no switch this does nothing.
  if (m_languages)
    m_languages->Apply(this);
}

} // namespace gui
