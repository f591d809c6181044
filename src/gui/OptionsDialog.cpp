/*
 * A tabbed dialog over a settings object. prepare points it at the settings, the project's menu
 * and the burning engine, fills the writer and theme lists, and copies the settings into the
 * controls. accept checks the working folder, copies the controls back and saves. Both copies walk
 * the settings' own meta-properties: a property with a converter from addConverters uses that pair
 * of functions, and any other fills the child widget whose object name matches it ignoring case.
 * m_filling marks filling done by code, so the handlers that change the menu or switch language
 * ignore it. ask, themeNames and applyTheme are replaceable function members.
 */
#include "gui/OptionsDialog.h"

#include "burning/BurningEngine.h"
#include "components/TextStorage.h"
#include "gui/LanguageSwitch.h"
#include "gui/MinSecSpinBox.h"
#include "model/Project.h"
#include "shell/VidorraSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace gui {

namespace {

// Sizes in MB. kDvd5 and kDvd9 are the values of the first two target-size entries, and typed
// sizes are clamped to kMinTargetSize..kMaxTargetSize.
constexpr int kDvd5 = 4400, kDvd9 = 8300;
constexpr int kMinTargetSize = 330, kMaxTargetSize = 8500;
// Each text is also the item's data, which Burn_Speed stores and searches for.
const char *const kSpeeds[] = {"Max", "16x", "12x", "10x", "8x", "6x", "4x", "2.4x", "2x", "1x"};

// The languages a disc names by two letters, with their English names, sorted by name.
QList<std::pair<QString, QString>> languageTable() {
  // Each Qt language with a two-letter ISO 639-1 code, keeping only the first language met for a
  // code. Sorting the pairs compares names first, so the combos list English names in alphabetical
  // order with the code as item data.
  QList<std::pair<QString, QString>> table;
  for (int l = QLocale::C + 1; l <= QLocale::LastLanguage; ++l) {
    const auto lang = QLocale::Language(l);
    const QString code = QLocale::languageToCode(lang, QLocale::ISO639Part1);
    // Skips three-letter codes and codes already taken.
    if (code.size() == 2 &&
        std::none_of(table.begin(), table.end(), [&](auto &e) { return e.second == code; }))
      table.append({QLocale::languageToString(lang), code});
  }
  std::sort(table.begin(), table.end());
  return table;
}

QColor toQColor(TColor c) {
  const int v = int(c);
  // TColor holds red in its low byte, then green, then blue, and any higher byte is dropped:
  // 0x0000FF is pure red. fromQColor packs the same way and loses alpha.
  return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

TColor fromQColor(const QColor &c) {
  return TColor(c.red() | c.green() << 8 | c.blue() << 16);
}

QCheckBox *check(const char *name, const QString &caption) {
  auto *c = new QCheckBox(caption);
  // The object name is how copyToDialog, copyFromDialog and the converters find the control, so it
  // must equal a settings property (ignoring case) or a name used in addConverters.
  c->setObjectName(QLatin1String(name));
  return c;
}

QLabel *label(const char *name, const QString &caption, QWidget *buddy = nullptr) {
  auto *l = new QLabel(caption);
  l->setObjectName(QLatin1String(name));
  if (buddy)
    l->setBuddy(buddy);
  return l;
}

QComboBox *combo(const char *name, const QStringList &items) {
  auto *c = new QComboBox;
  c->setObjectName(QLatin1String(name));
  c->addItems(items);
  return c;
}

// Tabs take indexes in the order the pages are made; m_lastPage and prepare's page use those
// indexes.
QWidget *page(const char *name, const QString &caption, QTabWidget *tabs) {
  auto *p = new QWidget;
  p->setObjectName(QLatin1String(name));
  tabs->addTab(p, caption);
  return p;
}

} // namespace

OptionsDialog::OptionsDialog(LanguageSwitch *languages, QWidget *parent)
    : QDialog(parent), m_languages(languages),
      m_texts(new TTextStorage(QStringLiteral("Frm_Options.TsOptions"), messageTexts())) {
  setObjectName(QStringLiteral("Frm_Options"));
  setWindowTitle(QStringLiteral("Options"));
  // Defaults to a Yes/No message box; resetToDefaults and accept go only through this, so it can
  // be replaced.
  ask = [this](const QString &title, const QString &text) {
    return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  // Records the style the application had when the dialog was built, so "Default" can return to it
  // later.
  const QString startStyle = QApplication::style() ? QApplication::style()->name() : QString();
  themeNames = [] { return QStringList{QStringLiteral("Default")} + QStyleFactory::keys(); };
  applyTheme = [startStyle](const QString &name) {
    // "Default" in any letter case means the recorded style. A name that is not an installed
    // style, or an empty recorded style, leaves the style as it is.
    const QString style =
        name.compare(QLatin1String("Default"), Qt::CaseInsensitive) == 0 ? startStyle : name;
    if (!style.isEmpty() && QStyleFactory::keys().contains(style, Qt::CaseInsensitive))
      QApplication::setStyle(style);
  };
  // Pages come first: addConverters and retranslate look controls up by object name.
  buildPages();
  addConverters();
  if (m_languages)
    connect(m_languages, &LanguageSwitch::languageChanged, this, &OptionsDialog::retranslate);
  retranslate();
}

OptionsDialog::~OptionsDialog() {
  delete m_texts;
}

// The English texts the dialog builds at run time, given to its text storage so that ts can look
// them up.
QStringList OptionsDialog::messageTexts() {
  return {
      QStringLiteral("Creating folder"),
      QStringLiteral("The folder \"%1\" doesn't exist."),
      QStringLiteral("If you continue, this folder will be created."),
      QStringLiteral("Are you sure?"),
      QStringLiteral("This will reset all settings to their default values. Do you want to continue?"),
      QStringLiteral("Vidorra"),
      QStringLiteral("Select folder"),
      QStringLiteral("Please select the working folder:"),
      QStringLiteral("Pictures (*.jpg *.jpeg *.png *.bmp *.gif)"),
      QStringLiteral("English"),
      QStringLiteral("%1 MB"),
      QStringLiteral("%1, %2 pt"),
  };
}

QString OptionsDialog::ts(const char *english) const {
  // The English text is the key for the lookup.
  return m_texts->Lookup(QString::fromUtf8(english));
}

void OptionsDialog::buildPages() {
  m_pages = new QTabWidget;
  m_pages->setObjectName(QStringLiteral("PcOptions"));
  // Every page's tab stays in sight: the dialog is as wide as the nine tabs.
  m_pages->setUsesScrollButtons(false);

  // General
  {
    QWidget *p = page("TsGeneral", QStringLiteral("General"), m_pages);
    auto *form = new QVBoxLayout(p);
    auto *folder = new QLineEdit;
    folder->setObjectName(QStringLiteral("Gen_WorkingFolder"));
    auto *browse = new QToolButton;
    browse->setObjectName(QStringLiteral("BtBrowseWorkingFolder"));
    browse->setText(QStringLiteral("..."));
    LanguageSwitch::MarkCodeText(browse);
    connect(browse, &QToolButton::clicked, this, &OptionsDialog::browseWorkingFolder);
    auto *row = new QHBoxLayout;
    row->addWidget(folder, 1);
    row->addWidget(browse);
    form->addWidget(label("LbWorkingFolder", QStringLiteral("Working Folder:"), folder));
    form->addLayout(row);
    form->addWidget(check("Gen_FlipPreview", QStringLiteral("Flip preview")));
    form->addWidget(check("Gen_CheckForUpdate", QStringLiteral("Check internet for updates regularly")));
    form->addWidget(check("Gen_BypassPromptForUpdateDialog", QStringLiteral("Do not prompt for updates")));
    auto *theme = combo("Gen_Theme", {});
    LanguageSwitch::MarkCodeItems(theme);
    // activated fires only on a user's choice, not on setCurrentIndex, so refilling the list never
    // restyles the application.
    connect(theme, &QComboBox::activated, this, [this, theme](int) {
      if (applyTheme)
        applyTheme(theme->currentText());
    });
    auto *themeRow = new QHBoxLayout;
    themeRow->addWidget(label("LbTheme", QStringLiteral("Theme"), theme));
    themeRow->addWidget(theme, 1);
    form->addLayout(themeRow);
    form->addStretch();
  }
  // Language
  {
    QWidget *p = page("TsLanguage", QStringLiteral("Language"), m_pages);
    auto *form = new QVBoxLayout(p);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("LbLanguages"));
    LanguageSwitch::MarkCodeItems(list);
    form->addWidget(label("LbLanguage", QStringLiteral("User interface language"), list));
    form->addWidget(list, 1);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
      // Ignores clicks without a language switch, and clicks that arrive while retranslate
      // rebuilds the list.
      if (!m_languages || m_filling)
        return;
      // Queued: the switch refills this list, which must not happen inside its own click.
      const int index = item->data(Qt::UserRole).toInt();
      QMetaObject::invokeMethod(
          this,
          [this, index] {
            // Shows a wait cursor while SelectLanguage runs.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_languages->SelectLanguage(index);
            QApplication::restoreOverrideCursor();
          },
          Qt::QueuedConnection);
    });
  }
  // Chapters
  {
    QWidget *p = page("TsChapters", QStringLiteral("Chapters"), m_pages);
    auto *grid = new QGridLayout(p);
    // A chapter interval is at least 15 s; the minimum-length field starts at 0.
    auto *every = new MinSecSpinBox(15);
    every->setObjectName(QStringLiteral("sp_chap_duration"));
    auto *longer = new MinSecSpinBox(0);
    longer->setObjectName(QStringLiteral("sp_min_chap_duration"));
    grid->addWidget(check("chap_autoinsertchapter", QStringLiteral("Insert Chapter every")), 0, 0);
    grid->addWidget(every, 0, 1);
    grid->addWidget(label("LbChapDuration", QStringLiteral("M:S"), every), 0, 2);
    grid->addWidget(check("Chap_dont_insert_in_small_segments", QStringLiteral("For videos longer than")), 1,
                    0);
    grid->addWidget(longer, 1, 1);
    grid->addWidget(label("LbMinChapDuration", QStringLiteral("M:S"), longer), 1, 2);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(2, 1);
  }
  // Menu
  {
    QWidget *p = page("TsMenu", QStringLiteral("Menu"), m_pages);
    auto *v = new QVBoxLayout(p);
    v->addWidget(check("Auth_Auto_Start", QStringLiteral("Auto-start playback")));
    v->addWidget(check("Auth_Loop_Playback", QStringLiteral("Loop playback")));
    v->addWidget(check("Auth_Sequential_Playback", QStringLiteral("Sequential Playback")));
    auto *integrate = check("Auth_Integrate_Menu", QStringLiteral("Include Menu"));
    connect(integrate, &QCheckBox::toggled, this, [this](bool on) {
      // Changes the project's menu at once rather than on OK. It acts only when prepare was given
      // a menu and the toggle comes from the user, not from copyToDialog.
      if (m_menu && !m_filling)
        m_menu->setPresent(on);
    });
    v->addWidget(integrate);
    auto *form = new QGridLayout;
    auto *title = new QLineEdit;
    title->setObjectName(QStringLiteral("Menu_Default_title"));
    form->addWidget(label("LbDefaultTitle", QStringLiteral("Default title"), title), 0, 0);
    form->addWidget(title, 0, 1, 1, 2);
    auto *background = new QLineEdit;
    background->setObjectName(QStringLiteral("Menu_Default_Background"));
    auto *browse = new QToolButton;
    browse->setObjectName(QStringLiteral("BtBrowseBackground"));
    browse->setText(QStringLiteral("..."));
    LanguageSwitch::MarkCodeText(browse);
    connect(browse, &QToolButton::clicked, this, &OptionsDialog::browseBackground);
    form->addWidget(label("LbDefaultBackground", QStringLiteral("Default background"), background), 1, 0);
    form->addWidget(background, 1, 1);
    form->addWidget(browse, 1, 2);
    auto *entries = new QSpinBox;
    entries->setObjectName(QStringLiteral("Menu_Entries_Per_Pages"));
    entries->setRange(1, 10);
    connect(entries, &QSpinBox::valueChanged, this, [this](int n) {
      // Like the toggle above, this goes straight to the menu, narrowed to quint8 within the box's
      // 1..10 range.
      if (m_menu && !m_filling)
        m_menu->setEntries_per_pages(quint8(n));
    });
    form->addWidget(label("LbEntriesPerPage", QStringLiteral("Max entries per page"), entries), 2, 0);
    form->addWidget(entries, 2, 1, Qt::AlignLeft);
    v->addLayout(form);
    // The two fonts of the menu, each with its menu of "Change font" and "Change color".
    auto fontRow = [this, v](const char *button, const char *caption, const char *fontAction,
                             const char *colorAction, const char *sampleName, TFontDesc &font) {
      auto *b = new QPushButton(QString::fromUtf8(caption));
      b->setObjectName(QLatin1String(button));
      b->setAutoDefault(false);
      auto *sample = new QLabel;
      sample->setObjectName(QLatin1String(sampleName));
      LanguageSwitch::MarkCodeText(sample);
      auto *m = new QMenu(b);
      QAction *f = m->addAction(QStringLiteral("Change font"));
      f->setObjectName(QLatin1String(fontAction));
      QAction *c = m->addAction(QStringLiteral("Change color"));
      c->setObjectName(QLatin1String(colorAction));
      // The lambdas keep a reference to a member, which lives as long as the dialog that owns the
      // connections.
      connect(f, &QAction::triggered, this, [this, &font, sample] { chooseFont(font, sample); });
      connect(c, &QAction::triggered, this, [this, &font, sample] { chooseColor(font, sample); });
      b->setMenu(m);
      auto *row = new QHBoxLayout;
      row->addWidget(b);
      row->addWidget(sample, 1);
      v->addLayout(row);
      return sample;
    };
    m_menuTitleSample = fontRow("BtTitleFont", "Title", "ActTitleFont", "ActTitleColor", "LbTitleFontSample",
                                m_menuTitleFont);
    m_menuItemsSample =
        fontRow("BtItemsFont", "Items", "ActItemsFont", "ActItemsColor", "LbItemsFontSample", m_menuFont);
    v->addStretch();
  }
  // TV Format
  {
    QWidget *p = page("TsTvFormat", QStringLiteral("TV Format"), m_pages);
    auto *form = new QFormLayout(p);
    auto *standard =
        combo("TvFmt_video_standard", {QStringLiteral("Automatic"), QStringLiteral("PAL (Europe)"),
                                       QStringLiteral("NTSC (US, Asia)")});
    auto *screen = combo("TvFmt_tv_screen", {QStringLiteral("Automatic"), QStringLiteral("4:3 (Fullscreen)"),
                                             QStringLiteral("16:9 (Widescreen)")});
    form->addRow(label("LbVideoStandard", QStringLiteral("Video Standard"), standard), standard);
    form->addRow(label("LbTvScreen", QStringLiteral("TV Screen"), screen), screen);
  }
  // Burning
  {
    QWidget *p = page("TsBurning", QStringLiteral("Burning"), m_pages);
    auto *v = new QVBoxLayout(p);
    v->addWidget(check("Burn_On_Dvd", QStringLiteral("Burn result to DVD")));
    auto *writers = combo("dvd_writers_list", {});
    LanguageSwitch::MarkCodeItems(writers);
    writers->setMinimumContentsLength(24);
    auto *speeds = new QComboBox;
    speeds->setObjectName(QStringLiteral("dvd_speed_list"));
    // The speed text is also the data that the Burn_Speed converter matches and stores.
    for (const char *s : kSpeeds)
      speeds->addItem(QString::fromUtf8(s), QString::fromUtf8(s));
    auto *row = new QHBoxLayout;
    row->addWidget(label("LbWriter", QStringLiteral("DVD writer"), writers));
    row->addWidget(writers, 1);
    row->addWidget(label("LbWritingSpeed", QStringLiteral("Writing speed "), speeds));
    row->addWidget(speeds);
    v->addLayout(row);
    v->addWidget(
        check("Gen_AddOriginalFilesToDvd", QStringLiteral("Add original files to DVD (if possible)")));
    v->addWidget(check("Burn_Delete_Files", QStringLiteral("Delete folder after successful burn")));
    v->addWidget(check("Burn_Send_Stats", QStringLiteral("Send burn statistics to QIV online database")));
    v->addWidget(
        check("Burn_Dont_Eject_At_Completion", QStringLiteral("Do not eject media when burn is complete")));
    v->addStretch();
  }
  const auto languages = languageTable();
  // Captures the local table by reference; it is only called further down in this function, while
  // the table still exists.
  auto languageCombo = [&languages](const char *name) {
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    for (const auto &[n, code] : languages)
      c->addItem(n, code);
    LanguageSwitch::MarkCodeItems(c);
    return c;
  };
  // Subtitles
  {
    QWidget *p = page("TsSubtitles", QStringLiteral("Subtitles"), m_pages);
    auto *v = new QVBoxLayout(p);
    auto *form = new QFormLayout;
    auto *language = languageCombo("cb_stt_language");
    form->addRow(label("LbSttLanguage", QStringLiteral("Default language"), language), language);
    auto *position = new QSpinBox;
    position->setObjectName(QStringLiteral("sp_stt_relative_position"));
    position->setRange(0, 100);
    position->setSuffix(QStringLiteral("%"));
    form->addRow(
        label("LbSttPosition", QStringLiteral("Relative position of the subtitle text bottom"), position),
        position);
    v->addLayout(form);
    auto *b = new QPushButton(QStringLiteral("Default font"));
    b->setObjectName(QStringLiteral("BtSttFont"));
    b->setAutoDefault(false);
    auto *m = new QMenu(b);
    QAction *f = m->addAction(QStringLiteral("Change font"));
    f->setObjectName(QStringLiteral("ActSttFont"));
    QAction *c = m->addAction(QStringLiteral("Change color"));
    c->setObjectName(QStringLiteral("ActSttColor"));
    b->setMenu(m);
    m_sttSample = new QLabel;
    m_sttSample->setObjectName(QStringLiteral("LbSttFontSample"));
    LanguageSwitch::MarkCodeText(m_sttSample);
    connect(f, &QAction::triggered, this, [this] { chooseFont(m_sttFont, m_sttSample); });
    connect(c, &QAction::triggered, this, [this] { chooseColor(m_sttFont, m_sttSample); });
    auto *row = new QHBoxLayout;
    row->addWidget(b);
    row->addWidget(m_sttSample, 1);
    v->addLayout(row);
    auto *autoSelect =
        check("stt_auto_select_on_dvd", QStringLiteral("Auto-select DVD player's default subtitle"));
    // It stays disabled, but the name-based copy still reads and writes it if the settings have a
    // property of that name.
    autoSelect->setEnabled(false);
    v->addWidget(autoSelect);
    v->addStretch();
  }
  // Audio
  {
    QWidget *p = page("TsAudio", QStringLiteral("Audio"), m_pages);
    auto *v = new QVBoxLayout(p);
    auto *form = new QFormLayout;
    auto *language = languageCombo("cb_aud_language");
    form->addRow(label("LbAudLanguage", QStringLiteral("Default language"), language), language);
    auto *format = combo("aud_format", {QStringLiteral("Automatic"), QStringLiteral("AC-3 (up to 6 Ch.)"),
                                        QStringLiteral("MPEG (up to 2 Ch.)"),
                                        QStringLiteral("PCM (lossless, up to 6 Ch.)")});
    // Disabled, but the Aud_format converter still fills and reads it.
    format->setEnabled(false);
    form->addRow(label("LbAudFormat", QStringLiteral("Audio format"), format), format);
    v->addLayout(form);
    auto *autoSelect =
        check("aud_auto_select_on_dvd", QStringLiteral("Auto-select DVD player's default audio"));
    autoSelect->setEnabled(false);
    v->addWidget(autoSelect);
    v->addStretch();
  }
  // Encoding
  {
    QWidget *p = page("TsEncoding", QStringLiteral("Encoding"), m_pages);
    auto *v = new QVBoxLayout(p);
    v->addWidget(check("enc_Log_Engine_Messages", QStringLiteral("Log engine messages")));
    auto *form = new QFormLayout;
    auto *quality = combo("cb_enc_quality", {QStringLiteral("High quality / Slow encoding"),
                                             QStringLiteral("Medium quality / encoding speed (Recommended)"),
                                             QStringLiteral("Low quality / Fast encoding")});
    form->addRow(label("LbEncQuality", QStringLiteral("Encoding quality/speed"), quality), quality);
    auto *target =
        combo("CbTargetSize", {QStringLiteral("DVD-5 (4400 MB)"), QStringLiteral("DVD-9 (8200 MB)"),
                               QStringLiteral("Custom (enter value in MB)")});
    // Editable so a custom size can be typed; NoInsert keeps typed text from being added as an
    // item.
    target->setEditable(true);
    target->setInsertPolicy(QComboBox::NoInsert);
    // Picking "Custom" is handled by targetSizeChosen.
    connect(target, &QComboBox::activated, this, &OptionsDialog::targetSizeChosen);
    form->addRow(label("LbTargetSize", QStringLiteral("Target size"), target), target);
    auto *priority = combo("Cb_Conv_Priority",
                           {QStringLiteral("Idle"), QStringLiteral("Lowest"), QStringLiteral("Below normal"),
                            QStringLiteral("Normal"), QStringLiteral("Above normal"),
                            QStringLiteral("Highest"), QStringLiteral("TimeCritical")});
    form->addRow(label("LbConvPriority", QStringLiteral("Conversion priority"), priority), priority);
    v->addLayout(form);
    v->addStretch();
  }

  auto *buttons = new QDialogButtonBox;
  auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("BtOk"));
  ok->setDefault(true);
  auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("BtCancel"));
  auto *reset = buttons->addButton(QStringLiteral("Reset to defaults"), QDialogButtonBox::ResetRole);
  reset->setObjectName(QStringLiteral("BtReset"));
  connect(buttons, &QDialogButtonBox::accepted, this, &OptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &OptionsDialog::reject);
  connect(reset, &QPushButton::clicked, this, &OptionsDialog::resetToDefaults);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_pages, 1);
  layout->addWidget(buttons);
  // m_lastPage keeps the tab shown across uses of the same dialog; prepare restores it.
  connect(m_pages, &QTabWidget::currentChanged, this, [this](int i) { m_lastPage = i; });
}

void OptionsDialog::addConverters() {
  // Each lookup happens when the converter runs, by the control's object name.
  auto comboOf = [this](const char *name) { return findChild<QComboBox *>(QLatin1String(name)); };
  auto spinOf = [this](const char *name) { return findChild<QSpinBox *>(QLatin1String(name)); };
  auto add = [this](const char *property, std::function<void()> to, std::function<void()> from) {
    // Keys are lowercased, as is the property name looked up in copyToDialog and copyFromDialog,
    // so their letter case may differ.
    m_converters.insert(QString::fromLatin1(property).toLower(), {std::move(to), std::move(from)});
  };

  add(
      "Gen_Theme",
      [this, comboOf] {
        QComboBox *c = comboOf("Gen_Theme");
        // MatchFixedString compares ignoring case; an unknown theme selects entry 0, "Default".
        c->setCurrentIndex(std::max(0, c->findText(m_settings->Gen_Theme(), Qt::MatchFixedString)));
      },
      [this, comboOf] {
        // Nothing selected leaves the stored theme as it is.
        if (QComboBox *c = comboOf("Gen_Theme"); c->currentIndex() >= 0)
          m_settings->setGen_Theme(c->currentText());
      });
  add(
      "Chap_Duration_Ms",
      [this, spinOf] { spinOf("sp_chap_duration")->setValue(int(m_settings->Chap_Duration_Ms() / 1000)); },
      [this, spinOf] {
        m_settings->setChap_Duration_Ms(qint64(spinOf("sp_chap_duration")->value()) * 1000);
      });
  add(
      "Chap_Minimum_Segment_Duration_Ms",
      [this, spinOf] {
        spinOf("sp_min_chap_duration")->setValue(int(m_settings->Chap_Minimum_Segment_Duration_Ms() / 1000));
      },
      [this, spinOf] {
        m_settings->setChap_Minimum_Segment_Duration_Ms(qint64(spinOf("sp_min_chap_duration")->value()) *
                                                        1000);
      });
  add(
      "Menu_Title_Font",
      [this] {
        // Loads the working copy that the font and colour actions edit, and shows it in its
        // sample.
        m_menuTitleFont = m_settings->Menu_Title_Font();
        showFont(m_menuTitleSample, m_menuTitleFont);
      },
      [this] { m_settings->setMenu_Title_Font(m_menuTitleFont); });
  add(
      "Menu_Font",
      [this] {
        m_menuFont = m_settings->Menu_Font();
        showFont(m_menuItemsSample, m_menuFont);
      },
      [this] { m_settings->setMenu_Font(m_menuFont); });
  add(
      "Stt_Default_Font",
      [this] {
        m_sttFont = m_settings->Stt_Default_Font();
        showFont(m_sttSample, m_sttFont);
      },
      [this] { m_settings->setStt_Default_Font(m_sttFont); });
  add(
      "TvFmt_Video_Standard",
      [this, comboOf] {
        // The entries follow the enum's order, so the index is the enum value; no selection is
        // saved as 0.
        comboOf("TvFmt_video_standard")->setCurrentIndex(int(m_settings->TvFmt_Video_Standard()));
      },
      [this, comboOf] {
        m_settings->setTvFmt_Video_Standard(
            e_video_standard(std::max(0, comboOf("TvFmt_video_standard")->currentIndex())));
      });
  add(
      "TvFmt_TV_Screen",
      [this, comboOf] { comboOf("TvFmt_tv_screen")->setCurrentIndex(int(m_settings->TvFmt_TV_Screen())); },
      [this, comboOf] {
        m_settings->setTvFmt_TV_Screen(e_tv_screen(std::max(0, comboOf("TvFmt_tv_screen")->currentIndex())));
      });
  add(
      "Aud_format",
      [this, comboOf] { comboOf("aud_format")->setCurrentIndex(int(m_settings->Aud_format())); },
      [this, comboOf] {
        m_settings->setAud_format(e_audio_format(std::max(0, comboOf("aud_format")->currentIndex())));
      });
  // The setting holds the letter of the writer; a letter not in the list selects the first.
  add(
      "Burn_Writer",
      [this, comboOf] {
        QComboBox *c = comboOf("dvd_writers_list");
        // Writer items carry the character code of the drive letter as int data. The letter is
        // compared in upper case, and when several items match the last one is selected. An empty
        // list gives -1.
        int index = c->count() > 0 ? 0 : -1;
        const QChar wanted = m_settings->Burn_Writer().toUpper();
        for (int i = 0; i < c->count(); ++i)
          if (!wanted.isNull() && QChar(c->itemData(i).toInt()).toUpper() == wanted)
            index = i;
        c->setCurrentIndex(index);
      },
      [this, comboOf] {
        QComboBox *c = comboOf("dvd_writers_list");
        // A disabled list (no engine was given) leaves the stored writer untouched.
        if (c->isEnabled() && c->currentIndex() >= 0)
          m_settings->setBurn_Writer(QChar(c->currentData().toInt()));
      });
  // "Max" for an unknown value, and for none selected.
  add(
      "Burn_Speed",
      [this, comboOf] {
        QComboBox *c = comboOf("dvd_speed_list");
        // MatchFixedString ignores case, so "16X" finds "16x"; an unknown value selects "Max".
        c->setCurrentIndex(
            std::max(0, c->findData(m_settings->Burn_Speed(), Qt::UserRole, Qt::MatchFixedString)));
      },
      [this, comboOf] {
        QComboBox *c = comboOf("dvd_speed_list");
        m_settings->setBurn_Speed(c->currentIndex() >= 0 ? c->currentData().toString()
                                                         : QStringLiteral("Max"));
      });
  // Two letters of the selected language; the first entry when none is.
  auto languageConverter = [this, comboOf](const char *name, auto get, auto set) {
    // get and set are pointers to member functions of the settings, so one converter serves both
    // language combos.
    return std::pair<std::function<void()>, std::function<void()>>(
        [this, comboOf, name, get] {
          QComboBox *c = comboOf(name);
          // An unknown code leaves nothing selected (-1); saving then stores the first entry's
          // code.
          c->setCurrentIndex(c->findData((m_settings->*get)()));
        },
        [this, comboOf, name, set] {
          QComboBox *c = comboOf(name);
          (m_settings->*set)((c->currentIndex() >= 0 ? c->currentData() : c->itemData(0)).toString());
        });
  };
  auto stt = languageConverter("cb_stt_language", &TVidorraSettings::Stt_default_language,
                               &TVidorraSettings::setStt_default_language);
  add("Stt_default_language", stt.first, stt.second);
  auto aud = languageConverter("cb_aud_language", &TVidorraSettings::Aud_default_language,
                               &TVidorraSettings::setAud_default_language);
  add("Aud_default_language", aud.first, aud.second);
  add(
      "Stt_relative_position",
      [this, spinOf] { spinOf("sp_stt_relative_position")->setValue(m_settings->Stt_relative_position()); },
      [this, spinOf] {
        m_settings->setStt_relative_position(quint8(spinOf("sp_stt_relative_position")->value()));
      });
  // 1 high, 2 medium, 3 low; any other value shows the medium entry.
  add(
      "Enc_video_qmin",
      [this, comboOf] {
        const int q = m_settings->Enc_video_qmin();
        // Index = value - 1: q 3 selects the low-quality entry, and 0 or 4 selects medium.
        comboOf("cb_enc_quality")->setCurrentIndex(q >= 1 && q <= 3 ? q - 1 : 1);
      },
      [this, comboOf] {
        const int i = comboOf("cb_enc_quality")->currentIndex();
        // Saves 1..3 back, and 2 when nothing is selected.
        m_settings->setEnc_video_qmin(i >= 0 ? i + 1 : 2);
      });
  add(
      "Enc_target_size",
      [this, comboOf] {
        QComboBox *c = comboOf("CbTargetSize");
        const int size = m_settings->Enc_target_size();
        // 4400 or 8300 selects the first or second entry. Any other size clears the selection and
        // shows "N MB" as the edit text, e.g. "2000 MB".
        if (size == kDvd5 || size == kDvd9) {
          c->setCurrentIndex(size == kDvd5 ? 0 : 1);
        } else {
          c->setCurrentIndex(-1);
          c->setEditText(ts("%1 MB").arg(size));
        }
      },
      [this, comboOf] {
        QComboBox *c = comboOf("CbTargetSize");
        const QString text = c->currentText();
        // The entry texts select the fixed sizes; any other text is read as typed digits.
        if (text == c->itemText(0))
          m_settings->setEnc_target_size(kDvd5);
        else if (text == c->itemText(1))
          m_settings->setEnc_target_size(kDvd9);
        else
          m_settings->setEnc_target_size(targetSizeFromText(text));
      });
  add(
      "Enc_Conversion_priority",
      [this, comboOf] {
        // The index is the TThreadPriority value, from Idle at 0 to TimeCritical at 6.
        comboOf("Cb_Conv_Priority")->setCurrentIndex(int(m_settings->Enc_Conversion_priority()));
      },
      [this, comboOf] {
        m_settings->setEnc_Conversion_priority(
            TThreadPriority(std::max(0, comboOf("Cb_Conv_Priority")->currentIndex())));
      });
}

// Skips to the first digit, then collects digits across spaces and tabs until any other character.
// "2000 MB" gives 2000 and "1 500" gives 1500. Text with no digit gives 4400, "100" is raised to
// 330, and "99999" is lowered to 8500.
int OptionsDialog::targetSizeFromText(const QString &text) {
  QString digits;
  qsizetype i = 0;
  while (i < text.size() && !text[i].isDigit())
    ++i;
  for (; i < text.size() && (text[i].isDigit() || text[i] == u' ' || text[i] == u'\t'); ++i)
    if (text[i].isDigit())
      digits += text[i];
  if (digits.isEmpty())
    return kDvd5;
  // Longer runs than an int holds are far above the largest size anyway.
  bool ok = false;
  // Only the first 12 digits are read, which always fits a qlonglong, and the result is clamped
  // into 330..8500.
  const qlonglong value = digits.left(12).toLongLong(&ok);
  return int(std::clamp<qlonglong>(ok ? value : kMaxTargetSize, kMinTargetSize, kMaxTargetSize));
}

void OptionsDialog::targetSizeChosen(int index) {
  // Index 2 is the custom entry: the selection is cleared and 4400 is put in as the text to edit.
  if (index == 2) {
    QComboBox *c = findChild<QComboBox *>(QStringLiteral("CbTargetSize"));
    c->setCurrentIndex(-1);
    c->setEditText(QString::number(kDvd5));
  }
}

// settings -> controls. Each property of the settings, in their order: the dialog's own
// converter, else the control of the same name.
void OptionsDialog::copyToDialog() {
  if (!m_settings)
    return;
  // Stops the menu and language handlers from reacting to the values set below.
  m_filling = true;
  const QMetaObject *meta = m_settings->metaObject();
  // propertyOffset starts at the properties declared by the settings' own class, leaving out those
  // of its base classes, such as QObject's objectName.
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    const QString name = QString::fromLatin1(p.name());
    if (auto it = m_converters.constFind(name.toLower()); it != m_converters.cend()) {
      it->toDialog();
      continue;
    }
    const QVariant value = p.read(m_settings);
    // Takes the first child whose name matches the property ignoring case. A match of another
    // widget type is left unfilled, and the search still stops at it.
    for (QWidget *w : findChildren<QWidget *>()) {
      if (w->objectName().compare(name, Qt::CaseInsensitive) != 0)
        continue;
      if (auto *c = qobject_cast<QCheckBox *>(w))
        c->setChecked(value.toBool());
      else if (auto *s = qobject_cast<QSpinBox *>(w))
        s->setValue(value.toInt());
      else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(value.toString());
      break;
    }
  }
  m_filling = false;
}

void OptionsDialog::copyFromDialog() {
  if (!m_settings)
    return;
  const QMetaObject *meta = m_settings->metaObject();
  for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
    const QMetaProperty p = meta->property(i);
    const QString name = QString::fromLatin1(p.name());
    if (auto it = m_converters.constFind(name.toLower()); it != m_converters.cend()) {
      it->fromDialog();
      continue;
    }
    for (QWidget *w : findChildren<QWidget *>()) {
      if (w->objectName().compare(name, Qt::CaseInsensitive) != 0)
        continue;
      // QMetaProperty::write converts the value to the property's type.
      if (auto *c = qobject_cast<QCheckBox *>(w))
        p.write(m_settings, c->isChecked());
      else if (auto *s = qobject_cast<QSpinBox *>(w))
        p.write(m_settings, s->value());
      else if (auto *e = qobject_cast<QLineEdit *>(w))
        p.write(m_settings, e->text());
      break;
    }
  }
}

void OptionsDialog::prepare(TVidorraSettings &settings, TAbstractHeadlessEngine *engine, int page,
                            TMenuStorage *menu) {
  m_settings = &settings;
  m_menu = menu;
  m_engine = engine;
  // A page outside 0..PageCount-1, such as -1, keeps the last page shown.
  if (page >= 0 && page < PageCount)
    m_lastPage = page;
  m_pages->setCurrentIndex(m_lastPage);
  // Both lists are filled before copyToDialog, because the Burn_Writer and Gen_Theme converters
  // select from them.
  fillWriters();
  fillThemes();
  copyToDialog();
}

bool OptionsDialog::execute(TVidorraSettings &settings, TAbstractHeadlessEngine *engine, int page,
                            TMenuStorage *menu) {
  prepare(settings, engine, page, menu);
  const bool ok = exec() == QDialog::Accepted;
  // The engine pointer is only held for this call; the filled writer list stays.
  m_engine = nullptr;
  return ok;
}

int OptionsDialog::currentPage() const {
  return m_pages->currentIndex();
}

void OptionsDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The theme list is filled each time the dialog comes up, with the current theme selected.
  fillThemes();
  if (m_settings) {
    QComboBox *c = findChild<QComboBox *>(QStringLiteral("Gen_Theme"));
    c->setCurrentIndex(std::max(0, c->findText(m_settings->Gen_Theme(), Qt::MatchFixedString)));
  }
}

void OptionsDialog::fillThemes() {
  QComboBox *c = findChild<QComboBox *>(QStringLiteral("Gen_Theme"));
  // The shown theme is looked up again ignoring case after the refill; if it is no longer there,
  // the first entry is selected.
  const QString current = c->currentText();
  c->clear();
  if (themeNames)
    c->addItems(themeNames());
  c->setCurrentIndex(std::max(0, c->findText(current, Qt::MatchFixedString)));
}

void OptionsDialog::fillWriters() {
  QComboBox *c = findChild<QComboBox *>(QStringLiteral("dvd_writers_list"));
  c->clear();
  // With no engine the list is empty and disabled, and the Burn_Writer converter then saves
  // nothing.
  c->setEnabled(m_engine != nullptr);
  if (!m_engine)
    return;
  std::vector<TListLine> lines;
  m_engine->ListWriters(lines);
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveDVDIcon);
  for (const TListLine &l : lines)
    c->addItem(icon, QString::fromStdString(l.text), int(l.object));
}

void OptionsDialog::showFont(QLabel *sample, const TFontDesc &font) {
  QFont f(font.Name);
  f.setBold(font.Style.fsBold);
  f.setItalic(font.Style.fsItalic);
  f.setUnderline(font.Style.fsUnderline);
  f.setStrikeOut(font.Style.fsStrikeOut);
  f.setPointSize(std::clamp(font.Size, 6, 14)); // the sample keeps the row's height; the text names the size
  sample->setFont(f);
  sample->setText(ts("%1, %2 pt").arg(font.Name).arg(font.Size));
  // The colour shows as the sample's background behind a contrasting text.
  const QColor bg = toQColor(font.Color);
  // A bright background such as white gets black text; a dark one gets white.
  const QColor fg = bg.lightness() > 128 ? Qt::black : Qt::white;
  sample->setAutoFillBackground(true);
  sample->setStyleSheet(
      QStringLiteral("QLabel { background: %1; color: %2; padding: 2px 6px; }").arg(bg.name(), fg.name()));
}

void OptionsDialog::chooseFont(TFontDesc &font, QLabel *sample) {
  // A size of 0 or less opens the font dialog at 12 pt.
  QFont current(font.Name, font.Size > 0 ? font.Size : 12);
  current.setBold(font.Style.fsBold);
  current.setItalic(font.Style.fsItalic);
  current.setUnderline(font.Style.fsUnderline);
  current.setStrikeOut(font.Style.fsStrikeOut);
  bool ok = false;
  const QFont f = QFontDialog::getFont(&ok, current, this);
  if (!ok)
    return;
  font.Name = f.family();
  // A font sized in pixels reports pointSize -1, so the old size is kept.
  font.Size = f.pointSize() > 0 ? f.pointSize() : font.Size;
  font.Style.fsBold = f.bold();
  font.Style.fsItalic = f.italic();
  font.Style.fsUnderline = f.underline();
  font.Style.fsStrikeOut = f.strikeOut();
  showFont(sample, font);
}

void OptionsDialog::chooseColor(TFontDesc &font, QLabel *sample) {
  const QColor c = QColorDialog::getColor(toQColor(font.Color), this);
  // Cancel returns an invalid colour, and nothing changes.
  if (!c.isValid())
    return;
  font.Color = fromQColor(c);
  showFont(sample, font);
}

void OptionsDialog::browseWorkingFolder() {
  auto *edit = findChild<QLineEdit *>(QStringLiteral("Gen_WorkingFolder"));
  // The browser starts in the typed folder only when that folder exists.
  const QString start = QFileInfo(edit->text()).isDir() ? edit->text() : QString();
  const QString folder = QFileDialog::getExistingDirectory(
      this, ts("Select folder") + QStringLiteral(" - ") + ts("Please select the working folder:"), start);
  if (!folder.isEmpty())
    edit->setText(QDir::toNativeSeparators(folder));
}

void OptionsDialog::browseBackground() {
  auto *edit = findChild<QLineEdit *>(QStringLiteral("Menu_Default_Background"));
  const QString start = QFileInfo::exists(edit->text()) ? edit->text() : QString();
  const QString file =
      QFileDialog::getOpenFileName(this, QString(), start, ts("Pictures (*.jpg *.jpeg *.png *.bmp *.gif)"));
  if (!file.isEmpty())
    edit->setText(QDir::toNativeSeparators(file));
}

void OptionsDialog::resetToDefaults() {
  if (!m_settings ||
      !ask(ts("Vidorra"),
           ts("This will reset all settings to their default values. Do you want to continue?")))
    return;
  // Reset acts on the settings object itself, not only on the controls. copyToDialog then shows
  // the defaults, and the default theme is applied at once.
  m_settings->Reset();
  copyToDialog();
  if (applyTheme)
    applyTheme(m_settings->Gen_Theme());
}

void OptionsDialog::accept() {
  auto *edit = findChild<QLineEdit *>(QStringLiteral("Gen_WorkingFolder"));
  QString folder = edit->text().trimmed();
  // Trailing slashes and backslashes are dropped, but a lone "/" or "\" is kept: "D:\Videos\\"
  // becomes "D:\Videos".
  while (folder.size() > 1 && (folder.endsWith(u'\\') || folder.endsWith(u'/')))
    folder.chop(1);
  edit->setText(folder);
  // A folder that doesn't exist needs a Yes to go on; a No leaves the dialog open with nothing
  // copied.
  if (!QFileInfo(folder).isDir()) {
    const QString question = ts("The folder \"%1\" doesn't exist.").arg(folder) + u'\n' +
                             ts("If you continue, this folder will be created.") + u'\n' +
                             ts("Are you sure?");
    if (!ask(ts("Creating folder"), question))
      return;
  }
  // Settings are only written once the folder check has passed.
  copyFromDialog();
  if (m_settings)
    m_settings->Save();
  QDialog::accept();
}

void OptionsDialog::retranslate() {
  if (m_languages) {
    // Applies the current language to the widgets and to the dialog's own texts.
    m_languages->Apply(this);
    m_languages->Apply(*m_texts);
  }
  // The language list: English first, then the files found.
  auto *list = findChild<QListWidget *>(QStringLiteral("LbLanguages"));
  // Guards the click handler while the list is cleared and rebuilt.
  m_filling = true;
  list->clear();
  auto *english = new QListWidgetItem(ts("English"), list);
  // English is row 0 with data -1. The current row is CurrentIndex() + 1, so an index of -1
  // selects English.
  english->setData(Qt::UserRole, -1);
  if (m_languages) {
    const auto &lines = m_languages->List().Languages();
    for (qsizetype i = 0; i < lines.size(); ++i) {
      auto *item = new QListWidgetItem(lines[i].text, list);
      item->setData(Qt::UserRole, int(i));
    }
    list->setCurrentRow(m_languages->CurrentIndex() + 1);
  } else {
    list->setCurrentRow(0);
  }
  m_filling = false;
  // Texts the dialog makes itself.
  if (m_settings) {
    showFont(m_menuTitleSample, m_menuTitleFont);
    showFont(m_menuItemsSample, m_menuFont);
    showFont(m_sttSample, m_sttFont);
  }
}

} // namespace gui
