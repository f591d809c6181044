#pragma once

// The "Video Preview" panel: while idle, a picture of the selected segment at the slider's
// second (decoded from its first file on a thread of the panel's, so that the window never
// waits for it); while building, the pictures the engine converts; otherwise the application's
// logo. Beside the slider a button plays the shown segment's sound; the panel's audio player
// also plays the audio streams chosen in the tree, and follows the slider while it plays.

#include "gui/AudioStreamPlayer.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace gui {

class AppSession;
class PreviewPictureWorker;

class PreviewPanel : public QWidget {
  Q_OBJECT
public:
  enum class Mode { None, Logo, Menu, Segment, Building };

  explicit PreviewPanel(AppSession &session, QWidget *parent = nullptr);
  ~PreviewPanel() override;

  Mode mode() const { return m_mode; }
  void showLogo();
  // Shows the file's picture in the middle of its duration, the slider spanning it in whole
  // seconds (disabled below two seconds: the first picture). The picture is decoded in the
  // background and shown when it is there; a file that cannot be opened logs an error and
  // brings the logo back. False when there is no file.
  bool showSegment(const QString &fileName, qint64 durationUs);
  // Page `page` of the title menu, the slider choosing the page (disabled with one page).
  bool showMenu(int page);
  // While building: the engine's pictures replace whatever is shown.
  void startBuilding();
  void showEnginePicture(const QImage &picture);
  void stopBuilding();

  QSlider *slider() const { return m_slider; }
  const QImage &picture() const { return m_picture; }
  // The picture shown answers the latest request (the slider's second, the file shown).
  bool pictureCurrent() const { return m_shownTicket == m_ticket; }

  AudioStreamPlayer &audio() { return m_audio; }
  QToolButton *audioButton() const { return m_audioButton; }
  // Plays the k-th audio stream of the source made of `files`, or stops what plays. The
  // sound starts at the slider's second when the panel shows that source, else at its start.
  void toggleAudio(const QStringList &files, int audioIndex);
  // The project's segments changed: a sound whose segment is gone stops.
  void segmentsChanged();
  QString detailsText() const;
  void retranslate();

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void setPicture(const QImage &image);
  void seekTo(int second);
  void pictureReady(quint64 ticket, const QImage &picture, qint64 pictureTimeUs, bool opened);
  // Leaves the segment mode: pictures still on their way are dropped, the file is closed.
  void leaveSegment();
  void updateAudioButton();

  AppSession &m_session;
  Mode m_mode = Mode::None;
  PreviewPictureWorker *m_worker;
  QString m_shownFile;
  // Each picture request gets the next ticket; an answer with an older one is dropped.
  quint64 m_ticket = 0;
  quint64 m_shownTicket = 0;
  bool m_seekDisabled = false;
  QImage m_picture;
  QLabel *m_view;
  QSlider *m_slider;
  QToolButton *m_audioButton;
  QLabel *m_details;
  AudioStreamPlayer m_audio;
};

} // namespace gui
