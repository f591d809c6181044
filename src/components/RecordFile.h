#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

// The program's own record file, little-endian: the signature characters, a signed 32-bit record
// count, then records of
//   4 bytes L + 8, 4 bytes tag (signed), L bytes data, 4 bytes L + 12
// The leading length lets a reader step forward, the trailing one backward. Strings are stored
// as their characters (UTF-8) without terminator, integers as 4-byte records.
//
// Reading never trusts the file: lengths are checked against the file's size and against the
// trailing length, and a record that does not fit ends the reading.
class TStorefile {
public:
  explicit TStorefile(QByteArray signature);
  ~TStorefile();
  TStorefile(const TStorefile &) = delete;
  TStorefile &operator=(const TStorefile &) = delete;

  // Files larger than this are refused (language files are a few hundred kilobytes).
  static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

  const QByteArray &Signature() const { return m_signature; }
  const QString &Filename() const { return m_fileName; }
  bool ReadOnly() const { return m_readOnly; }
  const QString &ErrorString() const { return m_error; }

  // Opens an existing file and checks its signature. A file that cannot be opened for writing is
  // opened read-only. False when it is missing, unreadable, too large or of another signature.
  bool Open(const QString &fileName, bool readOnly);
  // Deletes and recreates the file for writing: the signature and a record count of 0.
  bool Create(const QString &fileName);
  // Writes the record count of a writable file and closes it. False when writing failed.
  bool Close();

  // The record count as the file states it (not trusted by the reader).
  int32_t StoredCount() const { return m_storedCount; }

  // Reading, from the first record on.
  void Rewind();
  bool AtEnd() const;
  // The next record; false at the end of the file or at a record that does not fit (Malformed()).
  bool ReadRecord(int32_t &tag, QByteArray &data);
  // The record before the current position (stepping backward by the trailing length).
  bool ReadPrevious(int32_t &tag, QByteArray &data);
  bool Malformed() const { return m_malformed; }

  // Writing appends a record; a read-only file refuses with "Attempt to write a data while in
  // ReadOnly mode".
  bool WriteRecord(int32_t tag, const QByteArray &data);
  bool WriteString(int32_t tag, const QString &text) { return WriteRecord(tag, text.toUtf8()); }
  bool WriteInteger(int32_t tag, int32_t value);

  // Record data as text: UTF-8, or, for bytes that are not UTF-8 (files made elsewhere), Latin-1.
  static QString DecodeString(const QByteArray &data);
  // Record data as a 32-bit integer; false when shorter than 4 bytes.
  static bool DecodeInteger(const QByteArray &data, int32_t &value);

private:
  bool fail(const QString &why);
  bool recordAt(qint64 pos, int32_t &tag, QByteArray &data, qint64 &next) const;

  QByteArray m_signature;
  QString m_fileName;
  QString m_error;
  bool m_readOnly = true;
  bool m_malformed = false;
  int32_t m_storedCount = 0;
  int32_t m_written = 0;
  QByteArray m_content; // the whole file when reading
  qint64 m_pos = 0;
  QFile m_file; // open while writing
};
