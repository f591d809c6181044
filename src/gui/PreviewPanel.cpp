#include "gui/PreviewPanel.h"

#include "gui/AppIcon.h"
#include "gui/AppSession.h"
#include "gui/MenuPreview.h"

#include "components/DisplayText.h"

#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

PreviewPanel::PreviewPanel(AppSession &session, QWidget *parent) : QWidget(parent), m_session(session) {
  setObjectName(QStringLiteral("PreviewPanel"));
  m_view = new QLabel(this);
  m_view->setAlignment(Qt::AlignCenter);
  m_view->setMinimumSize(160, 120);
  m_view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  m_view->setStyleSheet(QStringLiteral("background: black;"));
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QStringLiteral("SlPreview"));
  m_slider->hide();
  m_details = new QLabel(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_view, 1);
  layout->addWidget(m_slider);
  layout->addWidget(m_details);
  // Dragging and releasing the slider both show the picture at its second.
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
    if (m_mode == Mode::Segment)
      seekTo(v);
    else if (m_mode == Mode::Menu)
      showMenu(v);
  });
  showLogo();
}

void PreviewPanel::setPicture(const QImage &image) {
  m_picture = image;
  if (image.isNull()) {
    m_view->clear();
    return;
  }
  const QSize room = m_view->size() * m_view->devicePixelRatioF();
  QPixmap pixmap = QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  pixmap.setDevicePixelRatio(m_view->devicePixelRatioF());
  m_view->setPixmap(pixmap);
}

void PreviewPanel::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  setPicture(m_picture);
}

void PreviewPanel::showLogo() {
  m_decoder.close();
  m_mode = Mode::Logo;
  m_slider->hide();
  m_details->clear();
  QImage logo(320, 240, QImage::Format_RGB32);
  logo.fill(Qt::black);
  {
    QImage icon = drawAppIcon(160);
    QPainter p(&logo);
    p.drawImage(80, 40, icon);
  }
  setPicture(logo);
}

bool PreviewPanel::showSegment(const QString &fileName, qint64 durationUs) {
  if (m_mode != Mode::Segment || m_decoder.fileName() != fileName) {
    m_slider->hide();
    if (!m_decoder.open(fileName)) {
      m_session.log().Error(
          m_session.ts("Video decoding error. This video format might not be supported.").toStdString());
      showLogo();
      return false;
    }
  }
  m_mode = Mode::Segment;
  const int seconds = int(durationUs / 1000000);
  const QSignalBlocker block(m_slider);
  m_slider->setRange(0, std::max(0, seconds));
  m_slider->setEnabled(seconds >= 2 && !m_seekDisabled);
  m_slider->setValue(seconds >= 2 ? seconds / 2 : 0);
  m_slider->show();
  seekTo(m_slider->value());
  return !m_picture.isNull();
}

bool PreviewPanel::showMenu(int page) {
  m_decoder.close();
  m_mode = Mode::Menu;
  int pages = 0;
  const QImage picture = drawMenuPage(m_session, page, &pages);
  if (picture.isNull()) {
    showLogo();
    return false;
  }
  page = std::clamp(page, 0, pages - 1);
  const QSignalBlocker block(m_slider);
  m_slider->setRange(0, std::max(0, pages - 1));
  m_slider->setValue(page);
  m_slider->setEnabled(pages > 1);
  m_slider->show();
  setPicture(picture);
  m_details->setText(m_session.ts("Menu page #%d").replace(QLatin1String("%d"), QString::number(page + 1)));
  return true;
}

void PreviewPanel::seekTo(int second) {
  int64_t at = 0;
  const QImage image = m_decoder.pictureAt(second, 720, &at);
  if (image.isNull()) {
    m_session.log().Error(
        m_session.ts("Video decoding error. This video format might not be supported.").toStdString());
    return;
  }
  setPicture(image);
  m_details->setText(m_session.ts("Preview time: %s").replace(QLatin1String("%s"), DurationTextMs(at)));
}

void PreviewPanel::startBuilding() {
  m_decoder.close();
  m_mode = Mode::Building;
  m_slider->hide();
  m_details->clear();
}

void PreviewPanel::showEnginePicture(const QImage &picture) {
  if (m_mode == Mode::Building)
    setPicture(picture);
}

void PreviewPanel::stopBuilding() {
  if (m_mode == Mode::Building)
    showLogo();
}

QString PreviewPanel::detailsText() const {
  return m_details->text();
}

void PreviewPanel::retranslate() {
  if (m_mode == Mode::Segment)
    seekTo(m_slider->value());
  else if (m_mode == Mode::Menu)
    showMenu(m_slider->value());
}

} // namespace gui
