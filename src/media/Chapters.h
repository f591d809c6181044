#pragma once

// Chapters of a source as the conversion sees them, and the rule that places automatic
// chapters. Positions are 90 kHz ticks from the title start; the list is sorted and always
// starts with the chapter at 0.

#include <cstdint>
#include <vector>

#include "media/TitleSource.h"

struct TChapterMark {
  int64_t start = 0;  // 90 kHz ticks from the title start
  // Where the chapter's cell really starts (90 kHz title time: the decoding time of the key
  // picture that opens the cell, as the disc's cell times add up to it); NOTS until then.
  int64_t pts = NOTS;
};

// A title's program chain holds at most 255 cells: the title start and 254 added marks.
constexpr int kMaxAddedChapters = 254;
// An automatic mark closer than this to the title's end would open a cell of a few pictures.
constexpr int64_t kMinChapterBeforeEndMs = 1000;

class TChapterList {
public:
  // A new list holds one chapter at 0, which is current.
  TChapterList();

  // Inserts a chapter in order; ticks <= 0 or a position that already starts a chapter
  // adds nothing. The current chapter stays current.
  void Add(int64_t ticks);
  // Back to the first chapter before a conversion: every pts is cleared, the first one's is 0.
  void Restart();
  // The conversion has reached ticks: when the next chapter starts less than 0.4 s after
  // ticks, it becomes current and the result is true. One chapter at most per call. Its cell
  // opens at the next key picture, which records the real start (CellStarted).
  bool Advance(int64_t ticks);
  // A key picture at ticks opens a cell: when the current chapter has no start yet, ticks
  // becomes its pts and the result is true.
  bool CellStarted(int64_t ticks);

  int CurrentIndex() const { return m_current; }
  const TChapterMark &Current() const { return m_items[size_t(m_current)]; }
  int Count() const { return int(m_items.size()); }
  const TChapterMark &Item(int i) const { return m_items.at(size_t(i)); }
  // The start of every chapter, in order.
  std::vector<int64_t> Starts() const;

private:
  std::vector<TChapterMark> m_items;
  int m_current = 0;
};

// Automatic chapter starts in milliseconds for a title of `durationUs`: every `everyMs`
// (starting at one interval, at most kMaxAddedChapters), none closer than one second to the
// title's end, none when `everyMs` is 0 or the title is shorter than `minDurationMs`. Adding
// files places them with the user's settings, `--chapters-every` with its own interval.
std::vector<int64_t> AutomaticChapters(int64_t durationUs, int64_t everyMs, int64_t minDurationMs);
