#include "gui/ThumbnailWorker.h"

#include "gui/PreviewDecoder.h"

#include <QPainter>
#include <QThread>

#include <algorithm>

namespace gui {

ThumbnailWorker::ThumbnailWorker(QSize box, QObject *parent)
    : QObject(parent), m_box(box), m_alive(std::make_shared<std::atomic<bool>>(true)) {
  // One picture at a time: the conversion and the window keep the other cores.
  m_pool.setMaxThreadCount(1);
  m_pool.setObjectName(QStringLiteral("ThumbnailPool"));
}

ThumbnailWorker::~ThumbnailWorker() {
  m_alive->store(false);
  m_pool.clear();
  m_pool.waitForDone();
}

void ThumbnailWorker::waitForDone() {
  m_pool.waitForDone();
}

void ThumbnailWorker::request(const QString &fileName) {
  if (fileName.isEmpty() || m_pending.contains(fileName))
    return;
  m_pending.insert(fileName);
  const QSize box = m_box;
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  m_pool.start([this, fileName, box, alive] {
    if (!alive->load())
      return;
    const QImage picture = makeThumbnail(fileName, box);
    // The worker waits for this function before it goes, so `this` is still there; the call
    // itself runs later on the worker's (main) thread.
    QMetaObject::invokeMethod(
        this, [this, fileName, picture] { deliver(fileName, picture); }, Qt::QueuedConnection);
  });
}

void ThumbnailWorker::deliver(const QString &fileName, const QImage &picture) {
  m_pending.remove(fileName);
  emit ready(fileName, picture);
}

QImage ThumbnailWorker::makeThumbnail(const QString &fileName, QSize box) {
  PreviewDecoder decoder;
  if (!decoder.open(fileName))
    return {};
  const double at = std::min(1.0, double(decoder.duration()) / 2e6);
  const QImage picture = decoder.pictureAt(at, box.width() * 2);
  if (picture.isNull())
    return {};
  // Drawn into a black box of the node's picture size, its shape kept.
  QImage result(box, QImage::Format_RGB32);
  result.fill(Qt::black);
  const QImage scaled = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QPainter p(&result);
  p.drawImage((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled);
  p.end();
  return result;
}

} // namespace gui
