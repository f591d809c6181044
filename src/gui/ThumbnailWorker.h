#pragma once

// Small pictures of video files for the segment nodes, made off the main thread: a request
// names a file, a pool thread decodes its picture at one second (or the middle of a shorter
// file) into a black box of the node's picture size, and the result reaches the main thread
// through a queued call ("ready"). Each file is decoded once; a result whose file no node
// shows any more is simply not asked for again.

#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace gui {

class ThumbnailWorker : public QObject {
  Q_OBJECT
public:
  // Pictures of `box` pixels (the node's picture size at twice its resolution).
  explicit ThumbnailWorker(QSize box, QObject *parent = nullptr);
  // Waits for the decoding that runs; what has not started is dropped.
  ~ThumbnailWorker() override;

  // Asks for the picture of the file; nothing when it is already being made.
  void request(const QString &fileName);
  // Requests not answered yet.
  int pending() const { return int(m_pending.size()); }
  // Waits until every request is answered on the worker side (the answers still go through
  // the event loop).
  void waitForDone();

  // The picture of a file, drawn here on the calling thread (null when it has none).
  static QImage makeThumbnail(const QString &fileName, QSize box);

signals:
  // The picture of the file (a null image when it has none); on the main thread.
  void ready(const QString &fileName, const QImage &picture);

private:
  void deliver(const QString &fileName, const QImage &picture);

  QSize m_box;
  QThreadPool m_pool;
  QSet<QString> m_pending;
  // Cleared when the worker goes away: work not started yet returns at once.
  std::shared_ptr<std::atomic<bool>> m_alive;
};

} // namespace gui
