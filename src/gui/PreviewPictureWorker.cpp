#include "gui/PreviewPictureWorker.h"

#include "gui/PreviewDecoder.h"

namespace gui {

PreviewPictureWorker::PreviewPictureWorker(QObject *parent) : QObject(parent) {
  m_thread = std::thread([this] { run(); });
}

PreviewPictureWorker::~PreviewPictureWorker() {
  {
    const std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void PreviewPictureWorker::request(quint64 ticket, const QString &fileName, double seconds, int maxWidth) {
  {
    const std::lock_guard lock(m_mutex);
    m_next = Request{ticket, fileName, seconds, maxWidth};
  }
  m_wake.notify_all();
}

void PreviewPictureWorker::run() {
  // The decoder belongs to this thread alone.
  PreviewDecoder decoder;
  for (;;) {
    Request r;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || m_next.has_value(); });
      if (m_stop)
        return;
      r = std::move(*m_next);
      m_next.reset();
    }
    if (r.fileName.isEmpty()) {
      decoder.close();
      continue;
    }
    bool opened = decoder.isOpen() && decoder.fileName() == r.fileName;
    if (!opened)
      opened = decoder.open(r.fileName);
    int64_t at = 0;
    const QImage picture = opened ? decoder.pictureAt(r.seconds, r.maxWidth, &at) : QImage();
    // The destructor joins this thread before the object goes, so `this` is valid here; the
    // call runs on the main thread, and is dropped if the object is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, ticket = r.ticket, picture, at, opened] { emit pictureReady(ticket, picture, at, opened); },
        Qt::QueuedConnection);
  }
}

} // namespace gui
