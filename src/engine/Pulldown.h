#pragma once

// Frame-rate conversion by pulldown flags: a film-rate MPEG-2 video stream encoded at its own
// picture rate is marked for display at a higher legal rate (29.97 or 25 on DVD) by repeating
// the first field of some pictures. Works in place on the encoded elementary stream, one
// encoded picture (packet) at a time.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Raised when a conversion cannot be set up; the text is the message to log.
class EPulldown : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TPulldown {
public:
  // Number of source pictures the repeat pattern covers.
  static constexpr size_t kPatternSize = 1'296'000;
  // Bits of a pattern entry.
  static constexpr uint8_t kRepeatFirstField = 0x01;
  static constexpr uint8_t kTopFieldFirst = 0x02;

  // Raises EPulldown with "Target rate (%.3f fps) is not a legal MPEG2 rate." when the target
  // is none of the eight MPEG-2 rates, and with "Target/Source rate (%.3f / %.3f ) must not be
  // > 1.5." when the target is below the source or above three times the source.
  TPulldown(double targetRate, double sourceRate);

  // Computes the repeat pattern, starting with the field order of the first source picture.
  // Called once before the first picture is rewritten.
  void MakePattern(bool firstFieldTop);

  // Rewrites one encoded video packet in place: frame-rate code of a sequence header,
  // progressive_sequence of a sequence extension, GOP time code, and the field flags of the
  // picture. True when a picture coding extension was found and rewritten.
  bool Rewrite(uint8_t *data, size_t size);
  bool Rewrite(std::vector<uint8_t> &packet) { return Rewrite(packet.data(), packet.size()); }

  // 90 kHz ticks of one target frame.
  uint32_t FrameDuration() const { return m_frameDuration; }
  // Fields of all pictures rewritten so far.
  uint32_t TotalFields() const { return m_totalFields; }
  // 2 or 3: fields of the picture rewritten last.
  uint32_t FieldsOfPicture() const { return m_fieldsOfPicture; }
  // Fields of the GOP's pictures that precede the last rewritten picture in display order.
  uint32_t FieldsBeforePicture() const { return m_fieldsBeforePicture; }
  uint32_t FieldsInGop() const { return m_fieldsInGop; }

  uint8_t TargetRateCode() const { return m_rateCode; }
  uint8_t TimeCodeBase() const { return m_timeCodeBase; }
  bool DropFrame() const { return m_dropFrame != 0; }
  uint32_t TargetNumerator() const { return m_targetNum; }
  uint32_t SourceNumerator() const { return m_sourceNum; }
  uint32_t Denominator() const { return m_den; }
  bool PatternReady() const { return m_patternReady; }
  // Entry i of the pattern (i-th source picture in display order).
  uint8_t PatternEntry(size_t i) const { return m_pattern.empty() ? 0 : m_pattern[i % kPatternSize]; }
  // Hours, minutes, seconds, frames of the last GOP header written.
  const uint32_t *TimeCode() const { return m_timeCode; }

private:
  void rewriteGopHeader(uint8_t *tc);

  uint8_t m_rateCode = 0;
  uint8_t m_timeCodeBase = 0;
  uint8_t m_dropFrame = 0;
  uint32_t m_targetNum = 0, m_sourceNum = 0, m_den = 1;
  double m_targetRate = 0, m_sourceRate = 0;
  std::vector<uint8_t> m_pattern;
  bool m_patternReady = false;
  bool m_firstFieldTop = true;
  uint32_t m_picturesBeforeGop = 0;
  uint32_t m_picturesInGop = 0;
  uint32_t m_temporalReference = 0;
  uint32_t m_fieldsInGop = 0;
  uint32_t m_totalFields = 0;
  uint32_t m_fieldsBeforePicture = 0;
  uint32_t m_fieldsOfPicture = 0;
  uint32_t m_timeCode[4] = {0, 0, 0, 0};
  uint32_t m_frameDuration = 0;
};
