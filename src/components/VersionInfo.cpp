#include "components/VersionInfo.h"

#include "Version.h"

#include <QList>

namespace {

// The numbers of a version text: pieces between separators (any character other than a digit,
// a blank or a tab), trimmed of blanks and tabs; empty pieces are skipped. A piece with a blank
// inside ("1 2") or too large for 64 bits is unreadable and counts as 0.
QList<uint64_t> versionNumbers(const QString &text) {
  QList<uint64_t> numbers;
  auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    qsizetype j = i;
    while (j < n && (isDigit(text[j]) || isBlank(text[j])))
      ++j;
    const QString piece = text.mid(i, j - i).trimmed();
    if (!piece.isEmpty()) {
      bool ok = true;
      uint64_t value = 0;
      for (QChar c : piece) {
        const uint64_t digit = isDigit(c) ? uint64_t(c.unicode() - u'0') : 0;
        if (!isDigit(c) || value > (UINT64_MAX - digit) / 10) {
          ok = false;
          break;
        }
        value = value * 10 + digit;
      }
      numbers.append(ok ? value : 0);
    }
    i = j + 1;
  }
  return numbers;
}

} // namespace

int CompareVersions(const QString &a, const QString &b) {
  const QList<uint64_t> na = versionNumbers(a);
  const QList<uint64_t> nb = versionNumbers(b);
  const qsizetype n = std::max(na.size(), nb.size());
  for (qsizetype i = 0; i < n; ++i) {
    const uint64_t x = i < na.size() ? na[i] : 0;
    const uint64_t y = i < nb.size() ? nb[i] : 0;
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

QString PackedVersionText(uint32_t packed) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(packed >> 24)
      .arg((packed >> 16) & 0xFF)
      .arg((packed >> 10) & 0x3F)
      .arg(packed & 0x3FF);
}

uint32_t PackVersion(unsigned major, unsigned minor, unsigned release, unsigned build) {
  return (uint32_t(major & 0xFF) << 24) | (uint32_t(minor & 0xFF) << 16) | (uint32_t(release & 0x3F) << 10) |
         uint32_t(build & 0x3FF);
}

uint32_t PackVersionText(const QString &version) {
  const QList<uint64_t> n = versionNumbers(version);
  auto at = [&](qsizetype i) { return i < n.size() ? unsigned(std::min<uint64_t>(n[i], UINT32_MAX)) : 0u; };
  return PackVersion(at(0), at(1), at(2), at(3));
}

QString ProgramVersion() {
  return QStringLiteral(VIDORRA_VERSION);
}
