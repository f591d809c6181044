/*
 * Reads and writes the record file laid out in the header. Open loads the whole file into memory
 * and reads from that copy, moving a byte position forward with ReadRecord or backward with
 * ReadPrevious, while recordAt checks each record's leading and trailing lengths against the
 * loaded size. Writing goes straight to a separately held open file: Open (when not read-only) or
 * Create leaves it positioned at the end, WriteRecord appends and counts, and Close stores that
 * count after the signature.
 */
#include "components/RecordFile.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

int32_t readLE32(const char *p) {
  return qFromLittleEndian<int32_t>(p);
}

QByteArray le32(int32_t v) {
  QByteArray b(4, '\0');
  qToLittleEndian<int32_t>(v, b.data());
  return b;
}

} // namespace

TStorefile::TStorefile(QByteArray signature) : m_signature(std::move(signature)) {
}

// Close stores the record count of a file still open for writing; its success is not reported from
// here.
TStorefile::~TStorefile() {
  Close();
}

bool TStorefile::fail(const QString &why) {
  m_error = why;
  return false;
}

bool TStorefile::Open(const QString &fileName, bool readOnly) {
  // Closing first lets a file still open for writing get its count before the state is reset.
  Close();
  m_fileName = fileName;
  m_content.clear();
  m_malformed = false;
  m_error.clear();
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    return fail(f.errorString());
  // The size is checked before readAll, so memory use is bounded by kMaxFileSize.
  if (f.size() > kMaxFileSize)
    return fail(QStringLiteral("file too large"));
  m_content = f.readAll();
  f.close();
  // The header is the signature plus the 4-byte count; with an 8-byte signature, a file under 12
  // bytes is refused.
  const qint64 header = m_signature.size() + 4;
  if (m_content.size() < header || !m_content.startsWith(m_signature)) {
    m_content.clear();
    return fail(QStringLiteral("not a file of this kind"));
  }
  // Taken as stored; it is never checked against the records actually present.
  m_storedCount = readLE32(m_content.constData() + m_signature.size());
  m_readOnly = true;
  // When the file cannot be opened for writing, Open still succeeds and the file stays read-only.
  if (!readOnly) {
    // Appending: the file stays open; a file that cannot be written is read only.
    m_file.setFileName(fileName);
    if (m_file.open(QIODevice::ReadWrite)) {
      m_readOnly = false;
      // New records continue the stored count, and Close writes m_written back.
      m_written = m_storedCount;
      m_file.seek(m_file.size());
    }
  }
  Rewind();
  return true;
}

bool TStorefile::Create(const QString &fileName) {
  Close();
  m_fileName = fileName;
  m_content.clear();
  m_error.clear();
  QFile::remove(fileName);
  m_file.setFileName(fileName);
  if (!m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
    return fail(m_file.errorString());
  m_readOnly = false;
  m_written = 0;
  m_storedCount = 0;
  // The count 0 is a placeholder that Close overwrites.
  if (m_file.write(m_signature) != m_signature.size() || m_file.write(le32(0)) != 4)
    return fail(m_file.errorString());
  return true;
}

bool TStorefile::Close() {
  bool ok = true;
  if (m_file.isOpen()) {
    if (!m_readOnly) {
      // The count sits right after the signature, at the same place Open reads it.
      ok = m_file.seek(m_signature.size()) && m_file.write(le32(m_written)) == 4 && m_file.flush();
      m_storedCount = m_written;
    }
    m_file.close();
  }
  m_readOnly = true;
  return ok;
}

void TStorefile::Rewind() {
  m_pos = m_signature.size() + 4;
  m_malformed = false;
}

bool TStorefile::AtEnd() const {
  return m_malformed || m_pos >= m_content.size();
}

bool TStorefile::recordAt(qint64 pos, int32_t &tag, QByteArray &data, qint64 &next) const {
  const qint64 size = m_content.size();
  // A record needs at least 12 bytes: the leading length, the tag and the trailing length.
  if (pos < m_signature.size() + 4 || size - pos < 12)
    return false;
  const char *p = m_content.constData();
  const int32_t lead = readLE32(p + pos);
  // A leading length below 8 would give a negative data length.
  if (lead < 8)
    return false;
  const qint64 len = qint64(lead) - 8;
  if (len > size - pos - 12)
    return false;
  // Example: 5 data bytes give lead 13 and trail 17, and next = pos + 17.
  if (qint64(readLE32(p + pos + 8 + len)) != len + 12)
    return false;
  tag = readLE32(p + pos + 4);
  data = m_content.mid(pos + 8, len);
  next = pos + 12 + len;
  return true;
}

bool TStorefile::ReadRecord(int32_t &tag, QByteArray &data) {
  if (AtEnd())
    return false;
  qint64 next = 0;
  if (!recordAt(m_pos, tag, data, next)) {
    // Reading stays stopped (AtEnd) until Rewind clears the flag.
    m_malformed = true;
    return false;
  }
  m_pos = next;
  return true;
}

bool TStorefile::ReadPrevious(int32_t &tag, QByteArray &data) {
  const qint64 first = m_signature.size() + 4;
  // There must be room for at least one minimal 12-byte record before the position.
  if (m_pos - first < 12 || m_pos > m_content.size())
    return false;
  const qint64 trail = readLE32(m_content.constData() + m_pos - 4);
  const qint64 start = m_pos - trail;
  qint64 next = 0;
  // The record found through the trailing length must end exactly at the current position.
  if (trail < 12 || start < first || !recordAt(start, tag, data, next) || next != m_pos)
    return false;
  m_pos = start;
  return true;
}

bool TStorefile::WriteRecord(int32_t tag, const QByteArray &data) {
  if (m_readOnly || !m_file.isOpen())
    return fail(QStringLiteral("Attempt to write a data while in ReadOnly mode"));
  // With data capped at kMaxFileSize, len + 12 cannot overflow int32.
  if (data.size() > kMaxFileSize)
    return fail(QStringLiteral("record too large"));
  const int32_t len = int32_t(data.size());
  const QByteArray head = le32(len + 8) + le32(tag);
  if (m_file.write(head) != head.size() || m_file.write(data) != data.size() ||
      m_file.write(le32(len + 12)) != 4)
    return fail(m_file.errorString());
  ++m_written;
  return true;
}

bool TStorefile::WriteInteger(int32_t tag, int32_t value) {
  return WriteRecord(tag, le32(value));
}

QString TStorefile::DecodeString(const QByteArray &data) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(data);
  // Latin-1 maps every byte, so the fallback always yields text.
  if (utf8.hasError())
    return QString::fromLatin1(data);
  return text;
}

bool TStorefile::DecodeInteger(const QByteArray &data, int32_t &value) {
  if (data.size() < 4)
    return false;
  value = readLE32(data.constData());
  return true;
}
