#pragma once

// Listening to one audio stream of a segment: the stream is decoded on its own thread
// (AudioStreamDecoder) and fed, on the main thread, to the default sound output through a
// QAudioSink. Play, stop and seek come from the window; "started" and "ended" tell it the
// state. Without a sound output, playing fails with a logged warning and nothing else
// changes. Tests give the player a device of their own that the sound is written to instead.

#include "gui/AudioStreamDecoder.h"

#include <QAudioFormat>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class QAudioSink;
class QIODevice;

namespace gui {

class AppSession;

class AudioStreamPlayer : public QObject {
  Q_OBJECT
public:
  explicit AudioStreamPlayer(AppSession &session, QObject *parent = nullptr);
  ~AudioStreamPlayer() override;

  // Plays the k-th audio stream (k modulo 8) of the source made of `files`, from `startUs`
  // after its start; a stream already playing is stopped first. False (logged) when there is
  // no sound output to play on.
  bool play(const QStringList &files, int audioIndex, qint64 startUs = 0);
  // Stops playing (nothing when nothing plays); "ended" follows.
  void stop();
  // Continues the playing stream from `us` after the source's start.
  void seek(qint64 us);

  bool isPlaying() const { return m_playing; }
  const QStringList &files() const { return m_files; }
  int audioIndex() const { return m_audioIndex; }

  // The sound goes to `device` in `format` instead of the sound output (null: the sound
  // output again). The device is not owned.
  void setOutputDevice(QIODevice *device, const QAudioFormat &format);

signals:
  void started();
  void ended();

private:
  void feed();
  void finish();
  bool openSink(QAudioFormat &format);

  AppSession &m_session;
  AudioStreamDecoder m_decoder;
  QTimer m_feedTimer;
  std::unique_ptr<QAudioSink> m_sink;
  QIODevice *m_sinkInput = nullptr; // the sink's device while it plays
  QPointer<QIODevice> m_testDevice;
  QAudioFormat m_testFormat;
  QAudioFormat m_format;
  QStringList m_files;
  int m_audioIndex = 0;
  bool m_playing = false;
  qint64 m_drainStartMs = -1;
};

// The decoder's output format for a sound output's format; false when the output's sample
// type has no counterpart.
bool pcmFormatFor(const QAudioFormat &format, PcmFormat &pcm);

} // namespace gui
