// Listening to a segment's audio: the player's decoding and feeding side, observed through a
// device the sound is written to instead of the sound output (the tests' machines may have
// none): the length of what is played, a generated tone that is heard (loud, at its
// frequency), the start and seek positions kept to the sample, stop and end. Then the window's
// side: the panel's button, the tree's audio nodes, and the sound stopping when its segment
// is removed, a build starts or the window closes; without a sound output, playing fails
// softly.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/AudioStreamPlayer.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentEditing.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"

#include "support/GeneratedClips.h"

#include <QAudioDevice>
#include <QBuffer>
#include <QDockWidget>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <cstring>

using namespace guitest;

namespace {

// Silence for 1.5 s, then a 440 Hz tone to 3 s: where the tone starts in what is played shows
// where playing started.
const testclips::Clip
    kOnsetClip("gui_onset.avi", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 "
                                "-f lavfi -i \"aevalsrc='if(gte(t,1.5),0.5*sin(2*PI*440*t),0)':s=48000:d=3\" "
                                "-c:v mpeg4 -q:v 8 -c:a mp2 -b:a 128k");

QString onsetClip() {
  return QString::fromStdString(kOnsetClip.path().string());
}

QAudioFormat pcmFormat(int rate, int channels, QAudioFormat::SampleFormat sample) {
  QAudioFormat f;
  f.setSampleRate(rate);
  f.setChannelCount(channels);
  f.setSampleFormat(sample);
  return f;
}

// The first channel of the PCM, as values from -1 to 1.
std::vector<double> firstChannel(const QByteArray &pcm, const QAudioFormat &f) {
  std::vector<double> out;
  const int frame = f.bytesPerFrame();
  for (qsizetype at = 0; at + frame <= pcm.size(); at += frame) {
    const char *p = pcm.constData() + at;
    if (f.sampleFormat() == QAudioFormat::Int16) {
      int16_t v;
      std::memcpy(&v, p, 2);
      out.push_back(v / 32768.0);
    } else {
      float v;
      std::memcpy(&v, p, 4);
      out.push_back(v);
    }
  }
  return out;
}

// Seconds into the samples where the sound first passes a tenth of the tone's amplitude; -1
// when never.
double onsetSeconds(const std::vector<double> &s, int rate) {
  for (size_t i = 0; i < s.size(); ++i)
    if (std::fabs(s[i]) > 0.05)
      return double(i) / rate;
  return -1;
}

// Root mean square and frequency (by sign changes) of the samples from `from` seconds on.
void measureTone(const std::vector<double> &s, int rate, double from, double &rms, double &frequency) {
  const size_t first = std::min(s.size(), size_t(from * rate));
  double sum = 0;
  int changes = 0;
  for (size_t i = first; i < s.size(); ++i) {
    sum += s[i] * s[i];
    if (i > first && (s[i] >= 0) != (s[i - 1] >= 0))
      ++changes;
  }
  const size_t n = s.size() - first;
  rms = n ? std::sqrt(sum / double(n)) : 0;
  frequency = n ? changes / 2.0 / (double(n) / rate) : 0;
}

bool logHolds(TLog &log, const QString &part) {
  for (int i = 0; i < log.Count(); ++i)
    if (QString::fromStdString(log.Events(i).Text).contains(part))
      return true;
  return false;
}

// A player writing into a buffer, with the session it logs to.
struct CapturedPlayer {
  explicit CapturedPlayer(const QAudioFormat &f) : format(f) {
    session =
        std::make_unique<gui::AppSession>(QCoreApplication::applicationDirPath(), folder.path() + "/log");
    player = std::make_unique<gui::AudioStreamPlayer>(*session);
    buffer.open(QIODevice::WriteOnly);
    player->setOutputDevice(&buffer, format);
  }
  QTemporaryDir folder;
  QAudioFormat format;
  QBuffer buffer;
  std::unique_ptr<gui::AppSession> session;
  std::unique_ptr<gui::AudioStreamPlayer> player;
};

// Plays the whole stream into a buffer; the PCM played.
QByteArray playAll(const QString &file, const QAudioFormat &format, qint64 startUs = 0);

// Where the tone of the onset clip starts when it is played whole (1.5 s and the codec's
// delay), at 48 kHz.
double referenceOnset() {
  static const double onset = [] {
    const QAudioFormat f = pcmFormat(48000, 2, QAudioFormat::Int16);
    return onsetSeconds(firstChannel(playAll(onsetClip(), f), f), 48000);
  }();
  return onset;
}

QByteArray playAll(const QString &file, const QAudioFormat &format, qint64 startUs) {
  CapturedPlayer c(format);
  QSignalSpy ended(c.player.get(), &gui::AudioStreamPlayer::ended);
  if (!c.player->play({file}, 0, startUs) || !ended.wait(10000))
    return {};
  return c.buffer.data();
}

} // namespace

class AudioPlaybackTest : public QObject {
  Q_OBJECT
private slots:
  void playsTheStreamFromItsPosition_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QAudioFormat>("format");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("seekTo"); // before the first feed; < 0: none
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("level"); // root mean square of the tone in the first channel
    QTest::addColumn<double>("frequency");
    const QAudioFormat stereo16 = pcmFormat(48000, 2, QAudioFormat::Int16);
    // Clips A and B: a mono tone at 1/8 of full scale all along (rms 0.088); the onset clip:
    // silence, then a mono tone at half scale (rms 0.354) from 1.5 s. A mono source goes to
    // both channels of a stereo output 3 dB down.
    const double eighth = 0.125 / std::sqrt(2.0), halfInStereo = 0.5 / std::sqrt(2.0) / std::sqrt(2.0);
    QTest::newRow("MP2 at 48 kHz stereo, whole")
        << clipA() << stereo16 << 0.0 << -1.0 << 3.0 << eighth / std::sqrt(2.0) << 440.0;
    QTest::newRow("AAC resampled to 44.1 kHz mono float")
        << clipB() << pcmFormat(44100, 1, QAudioFormat::Float) << 0.0 << -1.0 << 3.0 << eighth << 660.0;
    QTest::newRow("from 1 s") << onsetClip() << stereo16 << 1.0 << -1.0 << 2.0 << halfInStereo << 440.0;
    QTest::newRow("from 2 s, inside the tone")
        << onsetClip() << stereo16 << 2.0 << -1.0 << 1.0 << halfInStereo << 440.0;
    QTest::newRow("seek to 1 s before anything is fed")
        << onsetClip() << stereo16 << 0.0 << 1.0 << 2.0 << halfInStereo << 440.0;
    QTest::newRow("seek back to 0.5 s")
        << onsetClip() << stereo16 << 2.5 << 0.5 << 2.5 << halfInStereo << 440.0;
  }
  void playsTheStreamFromItsPosition() {
    QFETCH(QString, file);
    QFETCH(QAudioFormat, format);
    QFETCH(double, start);
    QFETCH(double, seekTo);
    QFETCH(double, length);
    QFETCH(double, level);
    QFETCH(double, frequency);
    CapturedPlayer c(format);
    QSignalSpy started(c.player.get(), &gui::AudioStreamPlayer::started);
    QSignalSpy ended(c.player.get(), &gui::AudioStreamPlayer::ended);
    QVERIFY(c.player->play({file}, 0, qint64(start * 1e6)));
    QCOMPARE(started.count(), 1);
    QVERIFY(c.player->isPlaying());
    if (seekTo >= 0)
      c.player->seek(qint64(seekTo * 1e6));
    QVERIFY(ended.wait(10000));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!c.player->isPlaying());

    const std::vector<double> s = firstChannel(c.buffer.data(), format);
    const int rate = format.sampleRate();
    const double seconds = double(s.size()) / rate;
    QVERIFY2(std::fabs(seconds - length) < 0.06, qPrintable(QString::number(seconds)));
    // Where the tone starts: as far before its place in the whole stream as the position
    // played from, to the millisecond.
    double toneFrom = 0;
    if (file == onsetClip()) {
      const double position = seekTo >= 0 ? seekTo : start;
      toneFrom = std::max(0.0, referenceOnset() - position);
      const double onset = onsetSeconds(s, rate);
      QVERIFY2(std::fabs(onset - toneFrom) < 0.001,
               qPrintable(QStringLiteral("%1 %2").arg(onset).arg(referenceOnset())));
      if (toneFrom > 0.1) {
        double rms = 0, ignored = 0;
        measureTone(std::vector<double>(s.begin(), s.begin() + std::ptrdiff_t((toneFrom - 0.03) * rate)),
                    rate, 0, rms, ignored);
        QVERIFY2(rms < 0.01, qPrintable(QString::number(rms)));
      }
    }
    // The tone is heard at its loudness and frequency.
    double rms = 0, measured = 0;
    measureTone(s, rate, toneFrom + 0.05, rms, measured);
    QVERIFY2(std::fabs(rms - level) < level * 0.05, qPrintable(QString::number(rms)));
    QVERIFY2(std::fabs(measured - frequency) < frequency * 0.02, qPrintable(QString::number(measured)));
    QVERIFY(c.session->textsOutsideStore().isEmpty());
  }

  void stopsAndPlaysAgain() {
    CapturedPlayer c(pcmFormat(48000, 2, QAudioFormat::Int16));
    QSignalSpy ended(c.player.get(), &gui::AudioStreamPlayer::ended);
    QVERIFY(c.player->play({clipLong()}, 0, 0));
    QTRY_VERIFY(c.buffer.size() > 0);
    c.player->stop();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!c.player->isPlaying());
    const qint64 written = c.buffer.size();
    QTest::qWait(100);
    QCOMPARE(c.buffer.size(), written);
    c.player->stop(); // stopping twice ends once
    QCOMPARE(ended.count(), 1);

    // Played again from 28 s: the last two seconds follow what was written.
    QVERIFY(c.player->play({clipLong()}, 0, 28000000));
    QVERIFY(ended.wait(10000));
    const double seconds = double(c.buffer.size() - written) / c.format.bytesPerFrame() / 48000;
    QVERIFY2(std::fabs(seconds - 2.0) < 0.06, qPrintable(QString::number(seconds)));

    // A player that goes while its thread decodes stops that thread first.
    QVERIFY(c.player->play({clipLong()}, 0, 0));
    c.player.reset();
  }

  void aStreamThatCannotBePlayedEndsWithAWarning_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("stream");
    QTest::addColumn<QString>("reason");
    QTest::newRow("second audio stream of a file with one")
        << QStringList{clipA()} << 1 << "no audio stream #2";
    QTest::newRow("no such file") << QStringList{"/no/such/file.avi"} << 0 << "cannot be opened";
  }
  void aStreamThatCannotBePlayedEndsWithAWarning() {
    QFETCH(QStringList, files);
    QFETCH(int, stream);
    QFETCH(QString, reason);
    CapturedPlayer c(pcmFormat(48000, 2, QAudioFormat::Int16));
    QSignalSpy ended(c.player.get(), &gui::AudioStreamPlayer::ended);
    QVERIFY(c.player->play(files, stream, 0));
    QVERIFY(ended.wait(10000));
    QVERIFY(!c.player->isPlaying());
    QCOMPARE(c.buffer.size(), 0);
    QVERIFY(logHolds(c.session->log(), "The audio track cannot be played: "));
    QVERIFY(logHolds(c.session->log(), reason));
    QVERIFY(c.session->textsOutsideStore().isEmpty());
  }

  void windowPlaysFromPanelAndTreeAndStops() {
    WindowUnderTest w;
    w.startUp();
    w.window->resize(900, 600);
    w.window->previewDock()->show();
    gui::SegmentTreeModel &model = w.window->treeModel();
    gui::SegmentTreeView &tree = w.window->tree();
    dropFiles(tree.viewport(), tree.viewport()->rect().center(), {onsetClip(), clipB()});
    QCOMPARE(model.segmentCount(), 2);
    const int onsetSegment = w.session->segments().Segments(0)->FirstFileName() == onsetClip() ? 0 : 1;
    const int otherSegment = 1 - onsetSegment;
    gui::PreviewPanel &preview = w.window->preview();
    gui::AudioStreamPlayer &player = preview.audio();
    QBuffer sound;
    sound.open(QIODevice::WriteOnly);
    const QAudioFormat format = pcmFormat(48000, 2, QAudioFormat::Int16);
    player.setOutputDevice(&sound, format);

    // The panel's button plays the shown title from the slider's second (the middle: 1 s).
    tree.setCurrentIndex(model.segmentIndex(onsetSegment));
    QTRY_VERIFY(preview.pictureCurrent());
    QToolButton *button = preview.audioButton();
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QStringLiteral("Play Audio"));
    QCOMPARE(preview.slider()->value(), 1);
    QSignalSpy ended(&player, &gui::AudioStreamPlayer::ended);
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Stop Audio"));
    QVERIFY(ended.wait(10000));
    QCOMPARE(button->text(), QStringLiteral("Play Audio"));
    const double onset = onsetSeconds(firstChannel(sound.data(), format), 48000);
    QVERIFY2(std::fabs(onset - (referenceOnset() - 1.0)) < 0.001, qPrintable(QString::number(onset)));

    // The tree's audio stream node plays that stream; pressed again it stops.
    const QModelIndex stream =
        model.index(0, 0, model.groupIndex(otherSegment, gui::SegmentTreeModel::AudioGroup));
    QCOMPARE(model.nodeOf(stream).kind, gui::SegmentTreeModel::Kind::AudioStream);
    w.window->editing().toggleAudio(stream);
    QVERIFY(player.isPlaying());
    QCOMPARE(player.files().value(0), clipB());
    w.window->editing().toggleAudio(stream);
    QVERIFY(!player.isPlaying());

    // Removing the segment that plays stops its sound; removing another one does not.
    w.window->editing().toggleAudio(stream);
    tree.setCurrentIndex(model.segmentIndex(onsetSegment));
    tree.selectionModel()->select(model.segmentIndex(onsetSegment), QItemSelectionModel::ClearAndSelect);
    w.window->editing().removeSelected();
    QCOMPARE(model.segmentCount(), 1);
    QVERIFY(player.isPlaying());
    tree.selectionModel()->select(model.segmentIndex(0), QItemSelectionModel::ClearAndSelect);
    w.window->editing().removeSelected();
    QCOMPARE(model.segmentCount(), 0);
    QVERIFY(!player.isPlaying());

    // A build and closing the window stop it too.
    QVERIFY(player.play({clipB()}, 0, 0));
    preview.startBuilding();
    QVERIFY(!player.isPlaying());
    preview.stopBuilding();
    QVERIFY(player.play({clipB()}, 0, 0));
    w.window->close();
    QVERIFY(!player.isPlaying());
  }

  void withoutSoundOutputPlayingFailsSoftly() {
    if (!QMediaDevices::defaultAudioOutput().isNull())
      QSKIP("this machine has a sound output");
    WindowUnderTest w;
    w.startUp();
    w.window->previewDock()->show();
    gui::SegmentTreeView &tree = w.window->tree();
    dropFiles(tree.viewport(), tree.viewport()->rect().center(), {clipA()});
    tree.setCurrentIndex(w.window->treeModel().segmentIndex(0));
    gui::PreviewPanel &preview = w.window->preview();
    QSignalSpy started(&preview.audio(), &gui::AudioStreamPlayer::started);
    preview.audioButton()->click();
    QCOMPARE(started.count(), 0);
    QVERIFY(!preview.audio().isPlaying());
    QCOMPARE(preview.audioButton()->text(), QStringLiteral("Play Audio"));
    QVERIFY(logHolds(w.session->log(), "Audio playback is not available: no sound output was found."));
  }
};

VIDORRA_GUI_TEST(AudioPlaybackTest);
#include "AudioPlayback_test.moc"
