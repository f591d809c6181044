/*
 * Keeps a title's chapter marks sorted by start, in 90 kHz ticks, together with the index of the
 * current chapter. Add inserts marks and keeps that index on the same chapter. A conversion calls
 * Restart once, then for each position calls Advance to step to the next chapter and CellStarted
 * on key pictures to record the current chapter's real start once. AutomaticChapters computes
 * millisecond marks on its own, without using the list.
 */
#include "media/Chapters.h"

#include <algorithm>

namespace {
constexpr int64_t kAdvanceLeadTicks = 36000; // 0.4 s: a chapter starts this early
} // namespace

TChapterList::TChapterList() {
  m_items.push_back(TChapterMark{0, 0});
}

void TChapterList::Add(int64_t ticks) {
  if (ticks <= 0)
    return;
  auto it = std::lower_bound(m_items.begin(), m_items.end(), ticks,
                             [](const TChapterMark &c, int64_t t) { return c.start < t; });
  if (it != m_items.end() && it->start == ticks)
    return;
  const int at = int(it - m_items.begin());
  m_items.insert(it, TChapterMark{ticks, NOTS});
  // Inserting at or before the current index shifts that chapter up by one. For example, with
  // marks 0 and 90000 and current 1, adding 45000 gives at = 1, so current becomes 2, which is
  // still the mark at 90000.
  if (at <= m_current)
    ++m_current;
}

void TChapterList::Restart() {
  for (TChapterMark &c : m_items)
    c.pts = NOTS;
  // Giving the first chapter pts 0 means CellStarted never records a start for it.
  m_items.front().pts = 0;
  m_current = 0;
}

bool TChapterList::Advance(int64_t ticks) {
  const size_t next = size_t(m_current) + 1;
  // With the next chapter at 900000 ticks (10 s), ticks 864000 gives false and 864001 switches
  // chapters.
  if (next >= m_items.size() || ticks <= m_items[next].start - kAdvanceLeadTicks)
    return false;
  m_current = int(next);
  return true;
}

bool TChapterList::CellStarted(int64_t ticks) {
  TChapterMark &c = m_items[size_t(m_current)];
  if (c.pts != NOTS)
    return false;
  c.pts = ticks;
  return true;
}

std::vector<int64_t> TChapterList::Starts() const {
  std::vector<int64_t> r;
  for (const TChapterMark &c : m_items)
    r.push_back(c.start);
  return r;
}

std::vector<int64_t> AutomaticChapters(int64_t durationUs, int64_t everyMs, int64_t minDurationMs) {
  std::vector<int64_t> r;
  if (everyMs <= 0 || durationUs <= 0 || durationUs / 1000 < minDurationMs)
    return r;
  // A one-hour title is 3600000 ms, so lastMs is 3599000. With everyMs 300000 this gives 11 marks,
  // from 300000 to 3300000.
  const int64_t lastMs = durationUs / 1000 - kMinChapterBeforeEndMs;
  for (int64_t ms = everyMs; ms <= lastMs && int(r.size()) < kMaxAddedChapters; ms += everyMs)
    r.push_back(ms);
  return r;
}
