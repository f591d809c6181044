/*
 * Adapts the disc writing library to the engine interface. The interface's getters and setters
 * pass straight to the library, and the helpers here turn completion codes, library messages and
 * speed multiples into text. The library reports through one callback, which the constructor binds
 * to Notify. Notify updates the media-ready and writing flags, then hands a message to the log
 * hook or a code to the notify event under m_eventLock. The destructor unbinds the callback before
 * the library goes.
 */
#include "burning/BurningEngine.h"

#include <cstdio>
#include <exception>

// Codes 0 to 17 index the table directly; a negative code, or one past the last entry, gets the
// unknown text instead.
std::string BurnCompletionText(int code) {
  static const char *const texts[] = {
      "Write init ok - write process has started",
      "Write Failed - No files in the folder",
      "Write Failed - IFO / BUP missing",
      "Write Failed - IFO contains invalid data. Will not work on some dvd players",
      "Write Failed - Cannot get access to files",
      "Write Failed - Files are too big to fit on a DVD+/-R(W)",
      "Write Failed - Media is not ready to be written",
      "Write Failed - Erasure of RW media failed",
      "Write Failed - Not enough space in temp folder",
      "Write Failed - Image cannot be built (out of space?)",
      "Write Failed - Media formatting failed",
      "Write Failed - Device is busy",
      "Write Failed - initialization of writing device failed",
      "Write Failed - Failed to start data buffering (out of memory?)",
      "Write Failed - Bad Media",
      "Write maybe good but finalization process has failed",
      "Write Failed - write error or aborted by user",
      "Writing successfully completed",
  };
  if (code < 0 || size_t(code) >= std::size(texts))
    return "Unknown write completion status";
  return texts[code];
}

std::pair<TSeverity, std::string> MessageEntry(const std::string &message) {
  static const struct {
    const char *prefix;
    TSeverity severity;
  } prefixes[] = {{"Error: ", EVT_ERROR},
                  {"Warning: ", EVT_WARNING},
                  {"Info: ", EVT_INFO},
                  {"Critical error: ", EVT_CRITICAL}};
  // Prefixes are tried in table order, and the substr keeps the prefix's last character: "Error:
  // disc full" gives EVT_ERROR and " disc full".
  for (const auto &p : prefixes) {
    const std::string prefix = p.prefix;
    if (message.compare(0, prefix.size(), prefix) == 0)
      return {p.severity, message.substr(prefix.size() - 1)};
  }
  return {EVT_INFO, message};
}

std::string SpeedText(float multiple) {
  char buf[64];
  // %f prints six decimals, so 2.4 first reads "x2.400000". The decimal mark follows the current
  // locale, which is why commas are replaced next.
  std::snprintf(buf, sizeof buf, "x%f", double(multiple));
  std::string text = buf;
  for (char &c : text)
    if (c == ',')
      c = '.'; // whatever the user's locale

  // Stripping stops at the decimal mark, so the zeros of "x10.000000" before it survive: it
  // becomes "x10." and then "x10".
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && (text.back() == '.' || text.back() == ','))
    text.pop_back();
  return text;
}

void TAbstractHeadlessEngine::GetSpeeds(std::vector<TListLine> &lines) {
  const std::vector<float> multiples = GetMediaWriteSpeeds();
  const std::vector<int> codes = GetWriteSpeeds();
  lines.clear();
  // The list ends at the first multiple not above 0; a speed without a matching code gets 0 as its
  // object.
  for (size_t i = 0; i < multiples.size() && multiples[i] > 0; ++i)
    lines.push_back({SpeedText(multiples[i]), i < codes.size() ? codes[i] : 0});
}

void TAbstractHeadlessEngine::SetSpeed(const std::vector<TListLine> &lines, int index) {
  // A negative index converts to a huge size_t and is ignored just like one past the end.
  if (size_t(index) < lines.size())
    SetWriteSpeed(int(lines[size_t(index)].object));
}

TBurningEngine::TBurningEngine(std::unique_ptr<TBurnerLibrary> library) : m_library(std::move(library)) {
  // The callback captures this, and the library pointer is dereferenced without a check, so a null
  // library cannot be passed.
  m_library->SetCallback([this](int code, int64_t value, const std::string &text) { Notify(code, value, text); });
}

TBurningEngine::~TBurningEngine() {
  m_library->SetCallback(nullptr);
  // m_library is declared before m_eventLock and m_onEvent, so plain member destruction would
  // destroy it last, after the lock and event a late notification would still use; resetting it
  // here reverses that.
  m_library.reset(); // its threads end before the hooks go
}

TEngineEvent TBurningEngine::GetOnEvent() const {
  std::lock_guard lock(m_eventLock);
  return m_onEvent;
}

void TBurningEngine::SetOnEvent(TEngineEvent event) {
  std::lock_guard lock(m_eventLock);
  m_onEvent = std::move(event);
}

void TBurningEngine::ListWriters(std::vector<TListLine> &lines) {
  lines.clear();
  for (int i = 0; i < GetWritersCount(); ++i)
    lines.push_back({GetWriterName(i), GetWriterDrive(i)});
}

void TBurningEngine::Notify(int code, int64_t value, const std::string &text) {
  try {
    // Every notification clears the writing flag first, so the flag stays set only until a
    // notification of another code arrives.
    m_writing.store(false);
    if (code == bn_media_changed) {
      // A changed medium counts as ready only when the library calls it blank or erasable.
      const TMediaStatus status = m_library->MediaStatus();
      m_mediaReady.store(status == ms_blank || status == ms_erasable);
    } else if (code == bn_no_media) {
      m_mediaReady.store(false);
    } else if (code == bn_writing) {
      m_writing.store(true);
    }
    // When a log hook is set, messages go to it and skip the notify event; without one they fall
    // through to the event below.
    if (code == bn_message && OnLog) {
      const auto [severity, entry] = MessageEntry(text);
      OnLog(static_cast<const TLoggingObject *>(this), severity, entry, {});
      return;
    }
    // The mutex is recursive, so a handler running here may call GetOnEvent or SetOnEvent on the
    // same thread without deadlocking.
    std::lock_guard lock(m_eventLock);
    if (m_onEvent)
      m_onEvent(this, uint8_t(code), value, text);
  } catch (const std::exception &) {
    // A failing handler never reaches the library.
  } catch (...) {
  }
}
