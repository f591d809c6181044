#pragma once

// The check before every burn, without its window: the writer choice, the wait for a
// writable medium large enough for the folder, the speeds of that medium with the preferred
// one selected, the messages, and the countdown that starts the burn by itself 15 seconds
// after a suitable medium is present. The burn dialog draws this state; the command line
// drives it without waiting for the countdown.

#include "burning/BurningEngine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMediaCheck {
public:
  static constexpr int kCountdownSeconds = 15;

  explicit TMediaCheck(TAbstractHeadlessEngine &engine);
  ~TMediaCheck();
  TMediaCheck(const TMediaCheck &) = delete;
  TMediaCheck &operator=(const TMediaCheck &) = delete;

  // Runs a media event on the owner's thread (the engine reports on its own threads); unset,
  // the event is handled on the reporting thread.
  std::function<void(std::function<void()>)> Post;
  // The translation of a text of the check, looked up by its English wording.
  std::function<std::string(const std::string &)> Translate;

  // Opening: takes over the engine's notify event, switches media polling on, lists the
  // writers and selects the one whose letter is `writerLetter` (case-insensitive; else the
  // first; `writerIndex` >= 0 chooses by index instead). `requiredSectors` 0 sets no minimum;
  // `speedText` is the preferred speed ("8x", "Max", "" for none).
  void Open(char writerLetter, int64_t requiredSectors, const std::string &speedText, int writerIndex = -1);
  // Closing: with `ok` and a speed selected, that speed is set for the write; the engine's
  // previous notify event comes back.
  void Close(bool ok);

  // Writer selection (opening, and the user's choice).
  void SelectWriter(int index);
  // The media handler: bn_media_changed and bn_no_media; other codes are ignored.
  void MediaEvent(int code);
  // One second of the countdown; true when it has run out and the burn starts.
  bool Tick();
  // The volume name was edited while the countdown runs: it starts again.
  void VolumeNameEdited();
  // The message and the status again through Translate (the language changed); the state of
  // the check stays.
  void Retranslate();

  const std::vector<TListLine> &Writers() const { return m_writers; }
  int SelectedWriter() const { return m_writer; }
  const std::string &Title() const { return m_title; }
  const std::string &StatusText() const { return m_status; }
  bool BurnEnabled() const { return m_burnEnabled; }
  bool SpeedsVisible() const { return m_speedsVisible; }
  const std::vector<TListLine> &Speeds() const { return m_speeds; }
  int SelectedSpeed() const { return m_speed; }
  bool CountdownRunning() const { return m_countdownRunning; }
  int Countdown() const { return m_counter; }
  // The last medium was ready but too small for the folder.
  bool MediumTooSmall() const { return m_tooSmall; }
  int PreferredSpeed() const { return m_preferred; }

  // The preferred speed code of a speed text: its digits, "," and "." read as a number times
  // 1395, rounded; 0 when that is no number; -1 for an empty text.
  static int PreferredSpeedCode(const std::string &speedText);
  // The line a medium's speeds start with: with a preferred code > 0 the first line whose code
  // does not exceed it, else the last line; without one the first line; -1 for no lines.
  static int ChooseSpeed(const std::vector<TListLine> &speeds, int preferred);
  // A byte count as the dialog shows it: "512  b.", "1.5 Kb.", "4.38 Gb.", "1000 Mb.".
  static std::string SizeText(uint64_t bytes);

private:
  std::string tr(const std::string &english) const { return Translate ? Translate(english) : english; }
  std::string insertMediaTitle() const;
  void handle(int code);
  // The message and the status are kept as how to make them, so that a language switch can
  // make them again.
  void setTitle(std::function<std::string()> make);
  void setStatus(std::function<std::string()> make);

  TAbstractHeadlessEngine &m_engine;
  TEngineEvent m_previousEvent;
  bool m_open = false;
  int64_t m_required = 0;
  int m_preferred = -1;
  std::vector<TListLine> m_writers;
  int m_writer = -1;
  std::string m_title, m_status;
  std::function<std::string()> m_makeTitle, m_makeStatus;
  bool m_burnEnabled = false, m_speedsVisible = false, m_tooSmall = false;
  std::vector<TListLine> m_speeds;
  int m_speed = -1;
  bool m_countdownRunning = false;
  int m_counter = kCountdownSeconds;
  std::string m_mediaName;
};
