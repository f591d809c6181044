#pragma once

// Pictures of a video file for the preview panel and the tree's thumbnails: the file opened
// with the media libraries, a seek to a second, packets read until the video stream gives a
// picture (at most 800), the picture converted to RGB at its display shape.

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>

namespace gui {

class PreviewDecoder {
public:
  PreviewDecoder();
  ~PreviewDecoder();
  PreviewDecoder(const PreviewDecoder &) = delete;
  PreviewDecoder &operator=(const PreviewDecoder &) = delete;

  // Opens the file (closing one open before); false, with the reason in error(), when it has
  // no video stream that decodes.
  bool open(const QString &fileName);
  void close();
  bool isOpen() const;
  const QString &fileName() const { return m_fileName; }
  // Duration in µs (0 when unknown); picture aspect (display width / height).
  int64_t duration() const;
  double aspect() const;

  // The picture at `seconds` from the file start (the first one when seconds <= 0), at most
  // maxWidth pixels wide with the display shape kept; a null image when nothing was decoded.
  // `pictureTime` receives its time from the file start (µs).
  QImage pictureAt(double seconds, int maxWidth, int64_t *pictureTime = nullptr);
  const QString &error() const { return m_error; }

private:
  struct State;
  std::unique_ptr<State> m_state;
  QString m_fileName;
  QString m_error;
};

} // namespace gui

struct AVFrame;

namespace gui {

// A decoded picture as an RGB image at most maxWidth pixels wide, in its display shape (its
// sample aspect, or `fallbackAspect` when it has none).
QImage imageFromFrame(const AVFrame *frame, int maxWidth, double fallbackAspect);

} // namespace gui
