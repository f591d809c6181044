/*
 * Open replaces the engine's notify event with one that passes only the two media codes on to
 * MediaEvent, through Post when it is set, and Close puts the saved event back, so every Open
 * needs a matching Close; the destructor closes with `ok` false. Each media event recomputes the
 * enable flags, the speed list and the selected speed from what the engine reports, and a suitable
 * medium starts the countdown that Tick runs down by one per call. Title and status are kept as
 * functions that build their text, so Retranslate can rebuild both.
 */
#include "burning/MediaCheck.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

TMediaCheck::TMediaCheck(TAbstractHeadlessEngine &engine) : m_engine(engine) {
}

TMediaCheck::~TMediaCheck() {
  if (m_open)
    Close(false);
}

std::string TMediaCheck::insertMediaTitle() const {
  return tr("Please insert a writable media in the selected device.") + "\n" +
         tr("The burning process will start automatically.");
}

void TMediaCheck::Open(char writerLetter, int64_t requiredSectors, const std::string &speedText,
                       int writerIndex) {
  m_previousEvent = m_engine.GetOnEvent();
  m_engine.SetOnEvent([this](TAbstractHeadlessEngine *, uint8_t code, int64_t, const std::string &) {
    if (code != bn_media_changed && code != bn_no_media)
      return;
    if (Post)
      Post([this, code] { MediaEvent(code); });
    else
      MediaEvent(code);
  });
  m_open = true;
  m_required = requiredSectors;
  m_preferred = PreferredSpeedCode(speedText);
  m_engine.ListWriters(m_writers);
  int chosen = m_writers.empty() ? -1 : 0;
  // A `writerLetter` of 0 gives 0 here, which never matches a writer, so the first writer stays
  // chosen.
  const int wanted = std::toupper(static_cast<unsigned char>(writerLetter));
  for (size_t i = 0; i < m_writers.size(); ++i)
    if (wanted != 0 && std::toupper(int(m_writers[i].object)) == wanted) {
      chosen = int(i);
      break;
    }
  // An index in range overrides the letter match; an index out of range is ignored.
  if (writerIndex >= 0 && size_t(writerIndex) < m_writers.size())
    chosen = writerIndex;
  if (chosen >= 0)
    SelectWriter(chosen);
  setTitle([this] { return insertMediaTitle(); });
  setStatus([this] {
    return m_required > 0
               ? FormatLogText(tr("Min. Media size %s"), MakeLogArgs(SizeText(uint64_t(m_required) * 2048)))
               : std::string();
  });
  // The countdown starts only from a media event that finds a suitable medium.
  m_countdownRunning = false;
  m_engine.SetEnablePolling(true);
}

void TMediaCheck::Close(bool ok) {
  if (!m_open)
    return;
  m_open = false;
  m_countdownRunning = false;
  // The speed list is the one from the last media event; without a suitable medium m_speed is -1
  // and the engine's speed is left as it was.
  if (ok && m_speed >= 0)
    m_engine.SetSpeed(m_speeds, m_speed);
  m_engine.SetOnEvent(m_previousEvent);
}

void TMediaCheck::SelectWriter(int index) {
  m_writer = index;
  m_engine.SetWriter(index);
  m_countdownRunning = false;
  m_counter = kCountdownSeconds;
  setTitle([this] { return insertMediaTitle(); });
  setStatus({});
  m_burnEnabled = false;
  m_tooSmall = false;
  m_speedsVisible = false;
  m_speeds.clear();
  m_speed = -1;
}

void TMediaCheck::MediaEvent(int code) {
  // A posted event can run after Close; m_open drops it.
  if (m_open)
    handle(code);
}

void TMediaCheck::handle(int code) {
  if (code == bn_no_media) {
    setStatus([this] { return tr("No media in device"); });
    m_burnEnabled = false;
    m_tooSmall = false;
    m_speedsVisible = false;
    m_speeds.clear();
    m_speed = -1;
    m_countdownRunning = false;
    return;
  }
  if (code != bn_media_changed)
    return;
  m_tooSmall = false;
  // The status text stays as it was; only the flags and the countdown are cleared.
  if (!m_engine.MediaReady()) {
    m_burnEnabled = false;
    m_speedsVisible = false;
    m_countdownRunning = false;
    return;
  }
  // Both sides are in 2048-byte sectors, the unit SizeText's callers multiply by.
  if (m_required > 0 && m_engine.EmptyMediaSize() < m_required) {
    setTitle([this, list = m_engine.GetSuitableMediaList(m_required)] {
      return tr("Incorrect media. Use one of these :") + "\n" + list;
    });
    m_engine.OpenTray();
    m_tooSmall = true;
    m_burnEnabled = false;
    m_speedsVisible = false;
    // A countdown from an earlier medium never starts the burn on this one.
    m_countdownRunning = false;
    return;
  }
  m_burnEnabled = true;
  m_speedsVisible = true;
  m_engine.GetSpeeds(m_speeds);
  m_speed = ChooseSpeed(m_speeds, m_preferred);
  m_counter = kCountdownSeconds;
  m_countdownRunning = true;
  m_mediaName = MediaTypeName(m_engine.GetMediaType());
  setTitle([this] { return FormatLogText(tr("%s media inserted"), MakeLogArgs(m_mediaName)); });
  // The free size is fixed now, while m_mediaName is read through `this` when the text is rebuilt.
  setStatus([this, free = SizeText(uint64_t(m_engine.EmptyMediaSize()) * 2048)] {
    return FormatLogText(tr("%s - %s bytes free"), MakeLogArgs(m_mediaName, free));
  });
}

void TMediaCheck::setTitle(std::function<std::string()> make) {
  m_makeTitle = std::move(make);
  // An empty function gives an empty text.
  m_title = m_makeTitle ? m_makeTitle() : std::string();
}

void TMediaCheck::setStatus(std::function<std::string()> make) {
  m_makeStatus = std::move(make);
  m_status = m_makeStatus ? m_makeStatus() : std::string();
}

void TMediaCheck::Retranslate() {
  setTitle(m_makeTitle);
  setStatus(m_makeStatus);
}

bool TMediaCheck::Tick() {
  if (!m_open || !m_countdownRunning) {
    m_countdownRunning = false;
    return false;
  }
  // With no medium ready the countdown keeps running but restarts from the full count.
  if (!m_engine.MediaReady()) {
    m_counter = kCountdownSeconds;
    setTitle([this] { return insertMediaTitle(); });
    return false;
  }
  // From a count of 15, the first fourteen calls show 14 down to 1 and return false, and the
  // fifteenth reaches 0 and returns true.
  if (--m_counter > 0) {
    setTitle([this, counter = m_counter] {
      return FormatLogText(tr("%s media inserted, burning will start in %d seconds"),
                           MakeLogArgs(m_mediaName, counter));
    });
    return false;
  }
  m_countdownRunning = false;
  return true;
}

void TMediaCheck::VolumeNameEdited() {
  if (!m_countdownRunning)
    return;
  m_counter = kCountdownSeconds;
  setTitle([this] {
    return FormatLogText(tr("Burning will start in %d seconds"), MakeLogArgs(kCountdownSeconds));
  });
}

int TMediaCheck::PreferredSpeedCode(const std::string &speedText) {
  if (speedText.empty())
    return -1;
  std::string number;
  // Other characters are dropped: "8x" gives "8" and 8 × 1395 = 11160; "1,5x" gives "1.5" and
  // lround(2092.5) = 2093; "Max" gives "", so 0.
  for (char c : speedText)
    if (std::isdigit(static_cast<unsigned char>(c)))
      number += c;
    else if (c == ',' || c == '.')
      number += '.';
  // Read in the C form whatever the user's locale: "," and "." both separate the decimals.
  double value = 0;
  const char *last = number.data() + number.size();
  const auto [end, ec] = std::from_chars(number.data(), last, value);
  // "1.2.3" becomes "1.2.3"; from_chars stops after "1.2", so end differs from last and the result
  // is 0.
  if (number.empty() || ec != std::errc() || end != last)
    return 0;
  return int(std::lround(value * 1395));
}

int TMediaCheck::ChooseSpeed(const std::vector<TListLine> &speeds, int preferred) {
  if (speeds.empty())
    return -1;
  // 0 (a text like "Max") and -1 (no text) both select the first line.
  if (preferred <= 0)
    return 0;
  for (size_t i = 0; i < speeds.size(); ++i)
    if (speeds[i].object <= preferred)
      return int(i);
  return int(speeds.size() - 1);
}

std::string TMediaCheck::SizeText(uint64_t bytes) {
  char buf[64];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%-4u %s", unsigned(bytes), "b.");
    return buf;
  }
  static const char *const units[] = {"Kb.", "Mb.", "Gb."};
  double value = double(bytes) / 1024;
  int unit = 0;
  // The unit never goes past "Gb.", so large sizes stay in Gb.
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  // "%.3g" keeps three significant digits, e.g. 4.3789 → "4.38"; from 1000 to 1023.9 it would
  // switch to exponent form, so the whole number is printed instead.
  if (value < 1000)
    std::snprintf(buf, sizeof buf, "%.3g %s", value, units[unit]);
  else
    std::snprintf(buf, sizeof buf, "%u %s", unsigned(value), units[unit]);
  return buf;
}
