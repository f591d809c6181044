#pragma once

// The "Video Preview" panel: while idle, a picture of the selected segment at the slider's
// second (decoded from its first file); while building, the pictures the engine converts;
// otherwise the application's logo.

#include "gui/PreviewDecoder.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QSlider;

namespace gui {

class AppSession;

class PreviewPanel : public QWidget {
  Q_OBJECT
public:
  enum class Mode { None, Logo, Menu, Segment, Building };

  explicit PreviewPanel(AppSession &session, QWidget *parent = nullptr);

  Mode mode() const { return m_mode; }
  void showLogo();
  // Shows the file's picture in the middle of its duration, the slider spanning it in whole
  // seconds (disabled below two seconds: the first picture). False when it has no picture.
  bool showSegment(const QString &fileName, qint64 durationUs);
  // Page `page` of the title menu, the slider choosing the page (disabled with one page).
  bool showMenu(int page);
  // While building: the engine's pictures replace whatever is shown.
  void startBuilding();
  void showEnginePicture(const QImage &picture);
  void stopBuilding();

  QSlider *slider() const { return m_slider; }
  const QImage &picture() const { return m_picture; }
  QString detailsText() const;
  void retranslate();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void setPicture(const QImage &image);
  void seekTo(int second);

  AppSession &m_session;
  Mode m_mode = Mode::None;
  PreviewDecoder m_decoder;
  bool m_seekDisabled = false;
  QImage m_picture;
  QLabel *m_view;
  QSlider *m_slider;
  QLabel *m_details;
};

} // namespace gui
