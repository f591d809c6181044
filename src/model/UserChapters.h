#pragma once

// Chapter list of a title as the conversion sees it: positions in 90 kHz ticks from the title
// start, sorted ascending, with the chapter the conversion has reached.

#include <cstdint>
#include <memory>
#include <vector>

constexpr int64_t kUserChapterNoTimeStamp = INT64_MIN; // "no time stamp"

struct TUserChapter {
  int64_t start = 0;                     // 90 kHz ticks from the title start
  int64_t pts = kUserChapterNoTimeStamp; // where the chapter actually began in the output
  int32_t number = 0;                    // from 1
};

class TUserChapterList {
public:
  // A new list holds one chapter at 0, which is current.
  TUserChapterList();

  // Converts a day count to whole milliseconds (rounded), then to ticks, and adds.
  TUserChapter *AddAtTime(double days);
  // The chapter covering ticks (start <= ticks < start + 5 s), else a new chapter at ticks.
  TUserChapter *Add(int64_t ticks);
  // Numbers 1, 2, 3 ... in order, clears every pts, makes the first current with pts 0.
  void Renumber();
  // True (and the next chapter becomes current) when there is a chapter after the current
  // one and time > its start - 0.4 s.
  bool Advance(int64_t ticks);
  TUserChapter *Current() const;
  int CurrentIndex() const { return m_current; }

  int Count() const { return int(m_items.size()); }
  TUserChapter *Item(int i) const { return m_items.at(size_t(i)).get(); }
  void Clear(); // back to the one chapter at 0

private:
  std::vector<std::unique_ptr<TUserChapter>> m_items;
  int m_current = 0;
};
