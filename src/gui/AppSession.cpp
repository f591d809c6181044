#include "gui/AppSession.h"

#include "gui/WindowTexts.h"

#include "burning/BurningEngine.h"
#include "burning/DiscBurnSource.h"
#include "burning/LibburnBurner.h"
#include "engine/ConversionJob.h"
#include "media/AvHandles.h"
#include "media/LibraryCheck.h"
#include "shell/BuildSequence.h"

namespace gui {

AppSession::AppSession(const QString &executableFolder, const QString &logFolder, QObject *parent)
    // The window's store continues the shell's store of the same path: one entry of a
    // language file translates both, line by line.
    : QObject(parent), m_windowTexts(m_texts.TsShell.Path(), m_texts.TsShell.Source() + gui::windowTexts()),
      m_settings(executableFolder), m_log(logFolder), m_projectFile(m_segments, m_menu),
      m_adder(m_segments, m_menu, m_settings, m_projectFile), m_languages(m_langList) {
  const TLogEvent toLog = m_log.Handler();
  m_projectFile.OnLog = TranslatedLog(m_texts.TsShell, toLog);
  m_adder.OnLog = TranslatedLog(m_texts.TsShell, TranslatedLog(m_texts.TsEngine, toLog));
  m_projectFile.Ts = [this](const QString &s) { return m_texts.Ts(s); };
  m_adder.Ts = [this](const QString &s) { return ts(s); };
  m_adder.UnsupportedCodecs = {QStringLiteral("WVP2")};

  m_langList.setFilePrefix(QStringLiteral("VXK_"));
  m_langList.setSubDir(QStringLiteral("lang"));
  m_langList.setRegKey(QStringLiteral("Software\\Qiv\\Vidorra"));
  if (!executableFolder.isEmpty())
    m_langList.setExecutableFolder(executableFolder);
  // The stores first, then the windows: a window reads its texts from them.
  connect(&m_languages, &LanguageSwitch::languageChanged, this, [this] {
    // The default menu title, while it is the program's own, follows the language.
    const QString defaultTitle = QStringLiteral("My DVD");
    const bool ownTitle = m_settings.Menu_Default_title() == m_windowTexts.Lookup(defaultTitle);
    for (TTextStorage *store : {&m_windowTexts, &m_texts.TsEngine, &m_texts.TsShell, &m_texts.TsBurn})
      m_languages.Apply(*store);
    if (ownTitle)
      m_settings.setMenu_Default_title(m_windowTexts.Lookup(defaultTitle));
    emit languageChanged();
  });
}

void AppSession::activateLanguage() {
  m_langList.Activate();
}

TAbstractHeadlessEngine *AppSession::burner() {
  if (!m_burner && !m_burnerTried) {
    m_burnerTried = true;
    auto engine = std::make_unique<TBurningEngine>(std::make_unique<TLibburnBurner>(DiscFolderImageOpener()));
    if (engine->InitStatus()) {
      engine->OnLog = TranslatedLog(m_texts.TsShell, m_log.Handler());
      m_burner = std::move(engine);
    } else {
      m_log.Error(ts("The burning library cannot be started").toStdString());
    }
  }
  return m_burner.get();
}

void AppSession::setBurner(std::unique_ptr<TAbstractHeadlessEngine> engine) {
  m_burner = std::move(engine);
  m_burnerTried = true;
}

AppSession::~AppSession() {
  if (m_engine)
    av::setLibraryLogSink(nullptr);
  // A build still running is stopped before the project it reads goes away.
  if (m_engine) {
    m_engine->Cancel();
    m_engine->Wait();
  }
}

QString AppSession::ts(const QString &english) const {
  if (!m_windowTexts.Source().contains(english))
    m_outside.insert(english);
  return m_windowTexts.Lookup(english);
}

void AppSession::loadSettings() {
  QString error;
  if (!m_settings.Load(&error)) {
    m_log.Warning(m_texts.Ts(QStringLiteral("Load settings error. Reset to defaults.")).toStdString());
    m_settings.Reset();
  }
  settingsChanged();
}

void AppSession::settingsChanged() {
  m_engineMessages.store(m_settings.enc_Log_Engine_Messages());
  emit settingsApplied();
}

bool AppSession::startEngine(QString &message) {
  if (m_engine)
    return true;
  std::string libMessage;
  if (!LoadMediaLibraries(libMessage)) {
    m_log.ErrorFmt(ts("CODEC DLL failed to load - %s").toStdString(), libMessage);
    message = QString::fromStdString(libMessage);
    return false;
  }
  m_log.Info("Media libraries: " + libMessage);
  // The media libraries' own messages go to the log when the "Engine Log" setting asks for
  // them, never to the terminal.
  av::setLibraryLogSink([this](int, const std::string &line) {
    if (m_engineMessages.load())
      m_log.AddEntryFmt(nullptr, EVT_INFO, "ENGINE: %s", MakeLogArgs(line));
  });
  m_engine = std::make_unique<AvConverter>();
  m_engine->OnLog = TranslatedLog(m_texts.TsEngine, m_log.Handler());
  m_sequence = std::make_unique<TBuildSequence>(*m_engine, m_settings, m_segments, m_menu, m_texts);
  m_sequence->OnLog = m_log.Handler();
  return true;
}

} // namespace gui
