/*
 * Builds the preview widget: a picture label, a slider with an audio button beside it, and a
 * details label. m_mode decides what the slider and picture mean: the logo, a menu page, a second
 * of a segment, or the engine's pictures while building. Segment pictures come from
 * PreviewPictureWorker, one request per ticket. pictureReady accepts only the answer to the newest
 * ticket, and only while still in Segment mode. Every switch away from a segment goes through
 * leaveSegment. The button text follows the player's started and ended signals.
 */
#include "gui/PreviewPanel.h"

#include "gui/AppIcon.h"
#include "gui/AppSession.h"
#include "gui/MenuPreview.h"
#include "gui/PreviewPictureWorker.h"

#include "components/DisplayText.h"
#include "model/Project.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace gui {

namespace {
// Width the idle preview's pictures are decoded at.
constexpr int kPictureWidth = 720;
} // namespace

PreviewPanel::PreviewPanel(AppSession &session, QWidget *parent)
    : QWidget(parent), m_session(session), m_worker(new PreviewPictureWorker(this)), m_audio(session) {
  setObjectName(QStringLiteral("PreviewPanel"));
  connect(m_worker, &PreviewPictureWorker::pictureReady, this, &PreviewPanel::pictureReady);
  m_view = new QLabel(this);
  m_view->setAlignment(Qt::AlignCenter);
  m_view->setMinimumSize(160, 120);
  // The Ignored policy lets the label shrink below the pixmap; setPicture rescales on each resize.
  m_view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  m_view->setStyleSheet(QStringLiteral("background: black;"));
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QStringLiteral("SlPreview"));
  m_slider->hide();
  m_audioButton = new QToolButton(this);
  m_audioButton->setObjectName(QStringLiteral("BtPlayAudio"));
  m_audioButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  m_audioButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_audioButton->hide();
  m_details = new QLabel(this);
  auto *sliderRow = new QHBoxLayout;
  sliderRow->setContentsMargins(0, 0, 0, 0);
  sliderRow->addWidget(m_slider, 1);
  sliderRow->addWidget(m_audioButton);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(m_view, 1);
  layout->addLayout(sliderRow);
  layout->addWidget(m_details);
  // Dragging and releasing the slider both show the picture at its second; a sound of the
  // shown file follows.
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
    if (m_mode == Mode::Segment) {
      seekTo(v);
      if (m_audio.isPlaying() && m_audio.files().value(0) == m_shownFile)
        m_audio.seek(qint64(v) * 1000000);
    } else if (m_mode == Mode::Menu)
      showMenu(v);
  });
  connect(m_audioButton, &QToolButton::clicked, this, [this] { toggleAudio({m_shownFile}, 0); });
  connect(&m_audio, &AudioStreamPlayer::started, this, &PreviewPanel::updateAudioButton);
  connect(&m_audio, &AudioStreamPlayer::ended, this, &PreviewPanel::updateAudioButton);
  updateAudioButton();
  showLogo();
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::updateAudioButton() {
  const bool playing = m_audio.isPlaying();
  m_audioButton->setText(m_session.ts(playing ? "Stop Audio" : "Play Audio"));
  m_audioButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
}

void PreviewPanel::toggleAudio(const QStringList &files, int audioIndex) {
  // While anything plays, a call stops it, whatever files are passed.
  if (m_audio.isPlaying()) {
    m_audio.stop();
    return;
  }
  if (files.isEmpty() || files.first().isEmpty())
    return;
  // The sound starts at the slider's second only when this same file is shown as a segment;
  // otherwise it starts at 0.
  const bool shown = m_mode == Mode::Segment && files.first() == m_shownFile;
  m_audio.play(files, audioIndex, shown ? qint64(m_slider->value()) * 1000000 : 0);
  updateAudioButton();
}

// Compares the playing sound's first file with each segment's first file. With no match, the sound
// stops.
void PreviewPanel::segmentsChanged() {
  if (!m_audio.isPlaying())
    return;
  const QString playing = m_audio.files().value(0);
  const TVideo_segments_collection &segments = m_session.segments();
  for (int i = 0; i < segments.Count(); ++i)
    if (segments.Segments(i)->FirstFileName() == playing)
      return;
  m_audio.stop();
}

void PreviewPanel::leaveSegment() {
  // Answers still on their way belong to the segment shown before.
  m_worker->request(++m_ticket, QString(), 0, 0);
  m_shownTicket = m_ticket;
  m_shownFile.clear();
  m_audioButton->hide();
}

// m_picture keeps the unscaled image, so each resize scales from the full picture and not from the
// last pixmap.
void PreviewPanel::setPicture(const QImage &image) {
  m_picture = image;
  if (image.isNull()) {
    m_view->clear();
    return;
  }
  // Scaled to physical pixels and then tagged with the ratio: a 400x300 label at ratio 2 gets an
  // 800x600 pixmap shown at 400x300.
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
  leaveSegment();
  m_mode = Mode::Logo;
  m_slider->hide();
  m_details->clear();
  // The 160-pixel icon at (80, 40) sits centered in 320x240: (320-160)/2 and (240-160)/2.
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
  if (fileName.isEmpty()) {
    showLogo();
    return false;
  }
  if (m_mode != Mode::Segment || m_shownFile != fileName)
    m_slider->hide();
  m_mode = Mode::Segment;
  m_shownFile = fileName;
  m_audioButton->show();
  // Whole seconds, truncated. Example: 95.7 s gives range 0..95 and value 47. Under 2 s the slider
  // is disabled at 0, the first picture.
  const int seconds = int(durationUs / 1000000);
  // Keeps setValue from requesting a picture through valueChanged; seekTo then makes the one
  // request.
  const QSignalBlocker block(m_slider);
  m_slider->setRange(0, std::max(0, seconds));
  m_slider->setEnabled(seconds >= 2 && !m_seekDisabled);
  m_slider->setValue(seconds >= 2 ? seconds / 2 : 0);
  m_slider->show();
  seekTo(m_slider->value());
  return true;
}

bool PreviewPanel::showMenu(int page) {
  // Leaving the segment first drops pictures still on their way.
  leaveSegment();
  m_mode = Mode::Menu;
  int pages = 0;
  const QImage picture = drawMenuPage(m_session, page, &pages);
  if (picture.isNull()) {
    showLogo();
    return false;
  }
  // Example: page 5 of 3 pages clamps to 2 and reads "Menu page #3". A zero page count already
  // returned above with a null picture.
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
  m_worker->request(++m_ticket, m_shownFile, second, kPictureWidth);
}

void PreviewPanel::pictureReady(quint64 ticket, const QImage &picture, qint64 pictureTimeUs, bool opened) {
  // Old tickets and answers arriving after a mode switch are dropped.
  if (ticket != m_ticket || m_mode != Mode::Segment)
    return; // the slider moved on, or another segment (or none) is shown now
  // Marked current even on failure, so pictureCurrent reports that the request was answered.
  m_shownTicket = ticket;
  // Only a failed open brings the logo back; a decode failure keeps the previous picture.
  if (!opened || picture.isNull()) {
    m_session.log().Error(
        m_session.ts("Video decoding error. This video format might not be supported.").toStdString());
    if (!opened)
      showLogo();
    return;
  }
  setPicture(picture);
  // The decoder takes the first frame at or after the slider's second, so this time can differ
  // from the slider value.
  m_details->setText(
      m_session.ts("Preview time: %s").replace(QLatin1String("%s"), DurationTextMs(pictureTimeUs)));
}

void PreviewPanel::startBuilding() {
  // A build stops the sound first.
  m_audio.stop();
  leaveSegment();
  m_mode = Mode::Building;
  m_slider->hide();
  m_details->clear();
}

void PreviewPanel::showEnginePicture(const QImage &picture) {
  // Engine pictures that arrive outside Building mode are ignored.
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

// Requesting the picture again rewrites the details text in the new language; a menu page is
// redrawn the same way.
void PreviewPanel::retranslate() {
  updateAudioButton();
  if (m_mode == Mode::Segment)
    seekTo(m_slider->value());
  else if (m_mode == Mode::Menu)
    showMenu(m_slider->value());
}

} // namespace gui
