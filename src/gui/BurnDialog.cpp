/*
 * Builds the burn dialog, checks the medium before the write and runs the write on a thread of its
 * own. start() resets the state, fills the options from the settings, opens a TMediaCheck whose
 * reports are queued back to this object and lists its writers. refreshCheck() then copies the
 * check's state into the title, status, Burn button, speed list and one-second countdown.
 * startWrite() is reached from Burn or when the check's Tick() returns true: it closes the check,
 * locks the form and runs a TBurnSequence on m_thread, whose status, progress and end are queued
 * back here. m_abort is the flag the sequence polls, set by reject, closeEvent, abortWrite and the
 * destructor.
 */
#include "gui/BurnDialog.h"

#include "burning/BurningEngine.h"
#include "burning/MediaCheck.h"
#include "burning/VolumeName.h"
#include "components/TextStorage.h"
#include "gui/LanguageSwitch.h"
#include "shell/BurnSequence.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <system_error>

namespace fs = std::filesystem;

namespace gui {

namespace {

// Bytes of every file below the folder.
uint64_t treeBytes(const fs::path &folder) {
  // The shared error code ends the walk at the first failing step of the iteration, so an
  // unreadable or missing folder yields only what was counted before it.
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec))
      total += it->file_size(ec);
  return total;
}

QString q(const std::string &s) {
  return QString::fromStdString(s);
}

} // namespace

// buildForm has to run before retranslate, which writes into m_cancel and the other widgets it
// creates.
BurnDialog::BurnDialog(TShellTexts &texts, LanguageSwitch *languages, QWidget *parent)
    : QDialog(parent), m_texts(texts), m_languages(languages),
      m_store(std::make_unique<TTextStorage>(QStringLiteral("Frm_CheckMedia.TsBurnWindow"), messageTexts())) {
  setObjectName(QStringLiteral("Frm_CheckMedia"));
  setWindowTitle(QStringLiteral("Burn DVD"));
  inform = [this](const QString &caption, const QString &text) {
    QMessageBox::information(this, caption, text);
  };
  buildForm();
  if (m_languages)
    connect(m_languages, &LanguageSwitch::languageChanged, this, &BurnDialog::retranslate);
  retranslate();
}

// A std::thread destroyed while joinable calls std::terminate, and the thread's callbacks capture
// this, so a running write is told to stop and joined first.
BurnDialog::~BurnDialog() {
  if (m_thread.joinable()) {
    m_abort = true;
    m_thread.join();
  }
}

// The order of this list is the order of the store's texts; ts() finds an entry by its English
// text.
QStringList BurnDialog::messageTexts() {
  return {QStringLiteral("&Close")};
}

QString BurnDialog::ts(const char *english) const {
  return m_store->Lookup(QString::fromUtf8(english));
}

void BurnDialog::buildForm() {
  m_title = new QLabel;
  m_title->setObjectName(QStringLiteral("LbTitle"));
  LanguageSwitch::MarkCodeText(m_title);
  m_title->setWordWrap(true);
  // Keeps room for two wrapped lines so the form does not change height when the check's message
  // grows from one line to two.
  m_title->setMinimumHeight(2 * fontMetrics().lineSpacing() + 4);
  QFont bold = m_title->font();
  bold.setBold(true);
  m_title->setFont(bold);

  m_writers = new QComboBox;
  m_writers->setObjectName(QStringLiteral("dvd_writers_list"));
  LanguageSwitch::MarkCodeItems(m_writers);
  m_writers->setMinimumContentsLength(20);
  m_writers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // activated is emitted only for a choice by the user, not for setCurrentIndex in start(), so the
  // check is told only of real choices.
  connect(m_writers, &QComboBox::activated, this, &BurnDialog::writerChosen);
  m_speeds = new QComboBox;
  m_speeds->setObjectName(QStringLiteral("CbSpeeds"));
  LanguageSwitch::MarkCodeItems(m_speeds);
  m_speeds->setToolTip(QStringLiteral("Burning Speed"));
  m_speeds->setMinimumContentsLength(5);
  // Stays hidden until refreshCheck finds speeds the check wants shown.
  m_speeds->hide();

  m_deleteFolder = new QCheckBox(QStringLiteral("Delete folder after successful burn"));
  m_deleteFolder->setObjectName(QStringLiteral("ck_DeleteFolder"));
  m_dontEject = new QCheckBox(QStringLiteral("Don't eject media at completion"));
  m_dontEject->setObjectName(QStringLiteral("Ck_DontEject"));
  m_volumeLabel = new QLabel(QStringLiteral("Volume Name"));
  m_volumeLabel->setObjectName(QStringLiteral("lb_volumename"));
  m_volume = new QLineEdit;
  m_volume->setObjectName(QStringLiteral("Ed_Volume_Name"));
  m_volumeLabel->setBuddy(m_volume);
  // textEdited is not emitted by setText, so the default name filled in by start() is not reported
  // to the check as an edit.
  connect(m_volume, &QLineEdit::textEdited, this, [this] {
    if (m_check) {
      m_check->VolumeNameEdited();
      refreshCheck();
    }
  });

  m_progress = new QProgressBar;
  m_progress->setObjectName(QStringLiteral("PbBurn"));
  // The same 0–65535 scale as the sequence's progress positions; writeEnded sets 65535 on success.
  m_progress->setRange(0, 65535);
  m_progress->setTextVisible(true);
  m_progress->hide();

  m_burn = new QPushButton(QStringLiteral("&Burn"));
  m_burn->setObjectName(QStringLiteral("BtBurn"));
  m_burn->setEnabled(false);
  m_burn->setDefault(true);
  connect(m_burn, &QPushButton::clicked, this, &BurnDialog::startWrite);
  m_cancel = new QPushButton(QStringLiteral("&Cancel"));
  m_cancel->setObjectName(QStringLiteral("BtCancel"));
  connect(m_cancel, &QPushButton::clicked, this, &BurnDialog::reject);

  m_status = new QStatusBar;
  m_status->setObjectName(QStringLiteral("StatusBar"));
  m_status->setSizeGripEnabled(false);
  m_statusText = new QLabel;
  m_statusText->setObjectName(QStringLiteral("LbStatus"));
  LanguageSwitch::MarkCodeText(m_statusText);
  m_status->addWidget(m_statusText, 1);

  m_countdown = new QTimer(this);
  // One tick per second of the automatic start; setCountdownInterval changes only this length.
  m_countdown->setInterval(1000);
  connect(m_countdown, &QTimer::timeout, this, &BurnDialog::countdownTick);

  auto *writerRow = new QHBoxLayout;
  auto *icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveDVDIcon).pixmap(32, 32));
  writerRow->addWidget(icon);
  writerRow->addWidget(m_writers, 1);
  writerRow->addWidget(m_speeds);
  auto *volumeRow = new QHBoxLayout;
  volumeRow->setSpacing(8);
  volumeRow->addWidget(m_volumeLabel);
  volumeRow->addWidget(m_volume, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_burn);
  buttons->addWidget(m_cancel);

  auto *body = new QVBoxLayout;
  body->setContentsMargins(11, 11, 11, 6);
  body->addWidget(m_title);
  body->addLayout(writerRow);
  body->addWidget(m_deleteFolder);
  body->addWidget(m_dontEject);
  body->addLayout(volumeRow);
  body->addWidget(m_progress);
  body->addStretch();
  body->addLayout(buttons);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(body, 1);
  layout->addWidget(m_status);
  setMinimumWidth(420);
}

// Applies the language to the widgets, the dialog's store and the shell's TsBurn store, then
// rewrites the texts the code itself set: Close once ended, the check's own texts and the shown
// check state.
void BurnDialog::retranslate() {
  if (m_languages) {
    m_languages->Apply(this);
    m_languages->Apply(*m_store);
    m_languages->Apply(m_texts.TsBurn);
  }
  if (m_ended)
    m_cancel->setText(ts("&Close"));
  if (m_check)
    m_check->Retranslate();
  refreshCheck();
}

// Every per-burn field is reset here (result -1, not ended, no abort) so the same dialog can serve
// a second burn.
void BurnDialog::start(TAbstractHeadlessEngine &engine, TVidorraSettings &settings, const Request &request) {
  m_engine = &engine;
  m_settings = &settings;
  m_request = request;
  m_result = -1;
  m_ended = false;
  m_abort = false;
  // The options before the check: an existing folder is kept unless the user asks.
  m_deleteFolder->setChecked(request.fromExisting ? false : settings.Burn_delete_files());
  m_dontEject->setChecked(settings.Burn_Dont_Eject_At_Completion());
  m_volume->setText(q(DefaultVolumeName(request.folder.string())));
  // Undoes the disabling a previous write left on these controls.
  for (QWidget *w : std::initializer_list<QWidget *>{m_writers, m_deleteFolder, m_dontEject, m_volume})
    w->setEnabled(true);
  m_burn->show();
  m_progress->hide();
  m_cancel->setText(QStringLiteral("&Cancel"));
  if (m_languages)
    m_languages->Apply(this);

  // Replacing the check destroys any previous one.
  m_check = std::make_unique<TMediaCheck>(engine);
  // The engine reports on its own threads: the check handles each report here.
  m_check->Post = [this](std::function<void()> f) {
    QMetaObject::invokeMethod(
        this,
        [this, f = std::move(f)] {
          f();
          refreshCheck();
        },
        Qt::QueuedConnection);
  };
  m_check->Translate = [this](const std::string &english) {
    return m_texts.TsBurn.Lookup(q(english)).toStdString();
  };
  // The folder size in 2048-byte DVD sectors, rounded down: 4,700,000,000 bytes >> 11 gives
  // 2,294,921.
  const int64_t required = int64_t(treeBytes(request.folder) >> 11);
  m_check->Open(settings.Burn_Writer().toLatin1(), required, settings.Burn_Speed().toStdString(),
                request.writerIndex);
  m_writers->clear();
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveDVDIcon);
  for (const TListLine &l : m_check->Writers())
    m_writers->addItem(icon, q(l.text));
  m_writers->setCurrentIndex(m_check->SelectedWriter());
  refreshCheck();
}

// exec() returns after accept or reject; m_result is still -1 when the dialog closed before a
// write, else the code writeEnded stored.
int BurnDialog::burn(TAbstractHeadlessEngine &engine, TVidorraSettings &settings, const Request &request) {
  start(engine, settings, request);
  exec();
  return m_result;
}

void BurnDialog::writerChosen(int index) {
  if (!m_check || index < 0)
    return;
  m_check->SelectWriter(index);
  refreshCheck();
}

// Shows the state of the check: its message, the status, the burn button, the speeds and the
// countdown.
void BurnDialog::refreshCheck() {
  // Once a write started or the dialog ended, the title and status belong to the write, so late
  // check reports leave them alone.
  if (!m_check || writing() || m_ended)
    return;
  m_title->setText(q(m_check->Title()));
  m_statusText->setText(q(m_check->StatusText()));
  m_burn->setEnabled(m_check->BurnEnabled());
  // A writer that names no speeds (a file) shows no empty list.
  const bool speeds = m_check->SpeedsVisible() && !m_check->Speeds().empty();
  QStringList lines;
  for (const TListLine &l : m_check->Speeds())
    lines << q(l.text);
  QStringList shown;
  for (int i = 0; i < m_speeds->count(); ++i)
    shown << m_speeds->itemText(i);
  // clear() would reset the chosen speed, so the list is rebuilt only when its lines differ from
  // the shown ones.
  if (lines != shown) {
    m_speeds->clear();
    m_speeds->addItems(lines);
    m_speeds->setCurrentIndex(m_check->SelectedSpeed());
  }
  if (m_speeds->isVisible() != speeds)
    m_speeds->setVisible(speeds);
  // Starting an active QTimer restarts its interval, so it is started only when it is not running
  // yet.
  if (m_check->CountdownRunning() && !m_countdown->isActive())
    m_countdown->start();
  else if (!m_check->CountdownRunning())
    m_countdown->stop();
}

void BurnDialog::countdownTick() {
  if (!m_check || !m_engine) {
    m_countdown->stop();
    return;
  }
  // A true Tick starts the write exactly as the Burn button would.
  if (m_check->Tick()) {
    m_countdown->stop();
    startWrite();
    return;
  }
  refreshCheck();
}

void BurnDialog::startWrite() {
  // Guards against a second start, for example Burn pressed while the countdown also fires.
  if (!m_check || writing() || m_ended)
    return;
  m_countdown->stop();
  const int speed = m_speeds->currentIndex();
  // Close(true) ends the check for a write; the speed the user left in the list was read just
  // before it.
  m_check->Close(true);
  // The user may have chosen another speed than the check's.
  if (speed >= 0 && speed != m_check->SelectedSpeed())
    m_engine->SetSpeed(m_check->Speeds(), speed);
  for (QWidget *w :
       std::initializer_list<QWidget *>{m_writers, m_speeds, m_deleteFolder, m_dontEject, m_volume})
    w->setEnabled(false);
  m_burn->hide();
  m_progress->setValue(0);
  m_progress->show();
  m_title->setText(m_writers->currentText());
  emit burningChanged(true);

  TBurnSequence::Options options;
  options.fromExisting = m_request.fromExisting;
  options.volumeName = m_volume->text().toStdString();
  options.dontEject = m_dontEject->isChecked();
  options.deleteAfterBurn = m_deleteFolder->isChecked();
  options.inputs = m_request.inputs;
  options.mediaChecked = true;
  // Engine and settings are captured by reference and must outlive the write; folder, options and
  // log are copied so the thread does not read m_request.
  TAbstractHeadlessEngine &engine = *m_engine;
  TVidorraSettings &settings = *m_settings;
  const fs::path folder = m_request.folder;
  const TLogEvent log = m_request.log;
  // The sequence reports on its thread; each report is shown here. The dialog joins the
  // thread before it goes, so the reports never outlive it.
  m_thread = std::thread([this, &engine, &settings, folder, options, log] {
    TBurnSequence sequence(engine, settings, m_texts);
    sequence.OnLog = log;
    // The sequence polls m_abort through this, which is how Cancel, closing and the destructor
    // stop it.
    sequence.Interrupted = [this] { return m_abort.load(); };
    sequence.OnStatusText = [this](const QString &text) {
      QMetaObject::invokeMethod(
          this,
          [this, text] {
            m_phase = text;
            m_statusText->setText(text);
          },
          Qt::QueuedConnection);
    };
    sequence.OnProgress = [this](int code, int position) {
      QMetaObject::invokeMethod(
          this,
          [this, code, position] {
            m_progress->setValue(position);
            emit progressChanged(code, position);
          },
          Qt::QueuedConnection);
    };
    bool complete = false;
    // complete is written and read on the worker thread only; the box itself is shown afterwards
    // on the dialog's thread through inform.
    sequence.OnInformationBox = [&complete](const QString &, const QString &) { complete = true; };
    const int code = sequence.Run(folder, options);
    // The end is queued last, so the progress and status calls queued before it run first;
    // writeEnded joins the thread, which has already returned from Run by then.
    QMetaObject::invokeMethod(
        this,
        [this, code, complete] {
          writeEnded(code);
          if (complete && inform)
            inform(QStringLiteral("Vidorra"), m_texts.Ts(QStringLiteral("Operation complete.")));
          // Only a successful write closes the dialog; any other code leaves it open with Close
          // and the completion text.
          if (code == bc_success)
            accept();
        },
        Qt::QueuedConnection);
  });
}

void BurnDialog::writeEnded(int code) {
  // Joining makes writing() false, and m_ended then blocks refreshCheck and startWrite.
  if (m_thread.joinable())
    m_thread.join();
  m_result = code;
  m_ended = true;
  if (code == bc_success)
    m_progress->setValue(65535);
  m_title->setText(m_texts.Ts(q(BurnCompletionText(code))));
  m_cancel->setText(ts("&Close"));
  emit burningChanged(false);
  emit finished(code);
}

void BurnDialog::setCountdownInterval(int ms) {
  m_countdown->setInterval(ms);
}

QString BurnDialog::volumeName() const {
  return m_volume->text();
}
bool BurnDialog::deleteFolder() const {
  return m_deleteFolder->isChecked();
}
bool BurnDialog::dontEject() const {
  return m_dontEject->isChecked();
}

void BurnDialog::abortWrite() {
  // Joins on the calling thread; the end call the sequence queued still runs later, and writeEnded
  // skips the join because the thread is no longer joinable.
  if (!writing())
    return;
  m_abort = true;
  m_thread.join();
}

void BurnDialog::reject() {
  if (writing()) {
    // The sequence shows "Aborting burn sequence..." and ends with its completion code.
    m_abort = true;
    return;
  }
  // Before any write: the check is closed without burning and finished(-1) is sent once, since
  // m_ended blocks a second time.
  if (m_check && !m_ended) {
    m_countdown->stop();
    m_check->Close(false);
    m_ended = true;
    emit finished(-1);
  }
  QDialog::reject();
}

void BurnDialog::closeEvent(QCloseEvent *event) {
  if (writing()) {
    m_abort = true;
    // Closing the window during a write only asks the sequence to stop; the dialog stays until the
    // end call arrives.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

} // namespace gui
