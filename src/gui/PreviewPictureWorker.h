#pragma once

// The idle preview's pictures, decoded on a thread of its own so that the window answers
// while a file opens or a seek reads far: the panel asks for a picture with a ticket, only the
// newest request waiting is kept (a slider dragged over many seconds decodes the last one),
// and the picture comes back through a queued call with its ticket, so the panel can drop
// answers to questions it no longer asks. The file stays open on the thread between requests.

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace gui {

class PreviewPictureWorker : public QObject {
  Q_OBJECT
public:
  explicit PreviewPictureWorker(QObject *parent = nullptr);
  // Stops the thread (after the picture it decodes, if any).
  ~PreviewPictureWorker() override;

  // The picture of `fileName` at `seconds` from its start, at most maxWidth pixels wide; a
  // request still waiting is replaced. An empty file name closes the open file.
  void request(quint64 ticket, const QString &fileName, double seconds, int maxWidth);

signals:
  // On the main thread. `opened` is false when the file could not be opened; the picture is
  // null when nothing was decoded. pictureTimeUs: its time from the file start.
  void pictureReady(quint64 ticket, const QImage &picture, qint64 pictureTimeUs, bool opened);

private:
  struct Request {
    quint64 ticket = 0;
    QString fileName;
    double seconds = 0;
    int maxWidth = 0;
  };
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::optional<Request> m_next;
  bool m_stop = false;
  std::thread m_thread;
};

} // namespace gui
