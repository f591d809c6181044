/*
 * Keeps a title's chapter starts in 90 kHz ticks, sorted ascending and never empty once
 * constructed, together with the index of the chapter the conversion has reached. Add reuses any
 * chapter whose start lies within 5 s before the given time; otherwise it inserts a new chapter in
 * sorted position and shifts the current index so it still names the same chapter. Advance moves
 * the current index forward one chapter at a time once the time passes 0.4 s before the next
 * start.
 */
#include "model/UserChapters.h"

#include <cmath>

namespace {
constexpr int64_t kChapterCoverTicks = 450000; // 5 s: a chapter this close is the same chapter
constexpr int64_t kAdvanceLeadTicks = 36000;   // 0.4 s: a chapter starts this early
} // namespace

TUserChapterList::TUserChapterList() {
  Clear();
}

void TUserChapterList::Clear() {
  m_items.clear();
  m_items.push_back(std::make_unique<TUserChapter>());
  m_current = 0;
}

TUserChapter *TUserChapterList::AddAtTime(double days) {
  // Rounding to whole milliseconds before scaling makes every tick value a multiple of 90; for
  // example 0.5 days gives 43,200,000 ms and 3,888,000,000 ticks.
  const int64_t ms = std::llround(days * 86400000.0);
  return Add(ms * 90);
}

TUserChapter *TUserChapterList::Add(int64_t ticks) {
  for (auto &c : m_items)
    if (c->start <= ticks && ticks < c->start + kChapterCoverTicks)
      return c.get();
  // Lower-bound binary search for the first chapter whose start is not below ticks, so the
  // insertion keeps the list sorted.
  size_t lo = 0, hi = m_items.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (m_items[mid]->start < ticks)
      lo = mid + 1;
    else
      hi = mid;
  }
  auto chapter = std::make_unique<TUserChapter>();
  chapter->start = ticks;
  TUserChapter *raw = chapter.get();
  m_items.insert(m_items.begin() + std::ptrdiff_t(lo), std::move(chapter));
  // Inserting at or before the current index pushes the current chapter up one slot; for example,
  // with current 2 and an insert at 1, current becomes 3.
  if (int(lo) <= m_current)
    ++m_current; // the current chapter stays current
  return raw;
}

void TUserChapterList::Renumber() {
  int n = 1;
  for (auto &c : m_items) {
    c->number = n++;
    c->pts = kUserChapterNoTimeStamp;
  }
  m_current = 0;
  if (!m_items.empty())
    m_items.front()->pts = 0;
}

bool TUserChapterList::Advance(int64_t ticks) {
  const size_t next = size_t(m_current) + 1;
  if (next >= m_items.size())
    return false;
  // With the next chapter at 900,000 ticks (10 s), the current chapter changes once ticks exceed
  // 864,000.
  if (ticks > m_items[next]->start - kAdvanceLeadTicks) {
    m_current = int(next);
    return true;
  }
  return false;
}

TUserChapter *TUserChapterList::Current() const {
  return m_current >= 0 && size_t(m_current) < m_items.size() ? m_items[size_t(m_current)].get() : nullptr;
}
