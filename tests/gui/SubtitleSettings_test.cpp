// The subtitle settings bar on a subtitle file node: every value changed (language, font
// through the bar and the font dialog, size rules, line break, bold, italic, both colours
// through the colour dialog, the code page with its excerpt), saved into the project's
// subtitle, kept by the saved project, and followed by a disc that `vidorra-cli build
// --project` makes of it (read with libdvdread: the subtitle stream's language and the title's
// colour table).

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/FileAdding.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"
#include "gui/SubtitleSettingsBar.h"

#include "model/Project.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFontComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace guitest;

namespace {

// "Привет" in code page 1251 ("Ïðèâåò" read as 1252); five cues half a second apart, 20 lines.
void writeCyrillicSrt(const QString &path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  // The cue number i gives both times: i / 2 is the second and i % 2 * 500 the milliseconds, so
  // cue 1 runs 00:00:00,500 to 00:00:00,900, cue 2 runs 00:00:01,000 to 00:00:01,400 and cue 5
  // runs 00:00:02,500 to 00:00:02,900.
  for (int i = 1; i <= 5; ++i)
    f.write(QStringLiteral("%1\n00:00:0%2,%3 --> 00:00:0%2,%4\n")
                .arg(i)
                .arg(i / 2)
                .arg(i % 2 * 500, 3, 10, QLatin1Char('0'))
                .arg(i % 2 * 500 + 400, 3, 10, QLatin1Char('0'))
                .toLatin1() +
            "\xCF\xF0\xE8\xE2\xE5\xF2 " + QByteArray::number(i) + "\n\n");
}

// The colours of the first title's colour table as RGB (BT.601 from the table's Y Cr Cb).
QList<QColor> titlePalette(dvd_reader_t *dvd) {
  // Stays empty when title set 1 cannot be opened, and then no colour can match in the checks
  // below.
  QList<QColor> colours;
  if (ifo_handle_t *vts = ifoOpen(dvd, 1)) {
    // Only the palette of the first program chain of title set 1 is read.
    const pgc_t *pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    for (uint32_t entry : pgc->palette) {
      // Each entry packs Y in bits 16 to 23, Cr in bits 8 to 15 and Cb in bits 0 to 7; Cr and Cb
      // are centred on 128. For Y 235 with Cr and Cb at 128, 1.164 × 219 is about 254.9, which
      // rounds to 255 on every channel: white.
      const double y = (entry >> 16) & 0xFF, cr = ((entry >> 8) & 0xFF) - 128.0, cb = (entry & 0xFF) - 128.0;
      // Rounds half up and keeps the result inside 0 to 255, since the formula can overshoot
      // either end.
      auto clamp = [](double v) { return std::clamp(int(v + 0.5), 0, 255); };
      colours << QColor(clamp(1.164 * (y - 16) + 1.596 * cr),
                        clamp(1.164 * (y - 16) - 0.813 * cr - 0.391 * cb),
                        clamp(1.164 * (y - 16) + 2.018 * cb));
    }
    ifoClose(vts);
  }
  return colours;
}

// A 24 step margin on each channel absorbs the rounding lost going RGB to Y Cr Cb on the disc and
// back here.
bool near(const QColor &a, const QColor &b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
         std::abs(a.blue() - b.blue()) < 24;
}

} // namespace

class SubtitleSettingsTest : public QObject {
  Q_OBJECT
private slots:
  // Columns: the text typed into the size box, the text the box then shows, and the point size
  // that gets saved. A size below 8 shows as 8 yet saves as typed; text that is not a number shows
  // 24 and saves 16.
  void sizeRules_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("saved");
    QTest::newRow("listed") << "20"
                            << "20" << 20;
    QTest::newRow("below 8") << "5"
                             << "8" << 5;
    QTest::newRow("no number") << "big"
                               << "24" << 16;
    QTest::newRow("empty") << ""
                           << "24" << 16;
    QTest::newRow("above the list") << "100"
                                    << "100" << 100;
  }
  void sizeRules() {
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(int, saved);
    QCOMPARE(gui::normalisedSubtitleSizeText(typed), kept);
    QCOMPARE(gui::savedSubtitleSize(typed), saved);
  }

  // Drives the bar as a user would, then checks the values three times: in the model, after a save
  // and reload, and on a disc that the command line builds.
  void everyValueSavedAndBuilt() {
    WindowUnderTest w;
    w.startUp();
    const QString srt = w.folder.path() + QStringLiteral("/talk.srt");
    writeCyrillicSrt(srt);
    w.window->fileAdding().addFiles({clipA()});
    TVideoSegmentstorage *segment = w.session->segments().Segments(0);
    QCOMPARE(w.window->fileAdding().addSubtitles(*segment, {srt}), 1);
    w.window->projectReplaced();
    gui::SegmentTreeModel &model = w.window->treeModel();
    gui::SegmentTreeView &tree = w.window->tree();
    w.window->resize(1000, 600);
    const QModelIndex group = model.groupIndex(0, gui::SegmentTreeModel::SubtitleGroup);
    tree.expand(model.segmentIndex(0));
    tree.expand(group);
    const QModelIndex node = model.index(0, 0, group);
    // The settings bar opens as the node's editor, so edit() below does nothing unless the node is
    // editable.
    QVERIFY(model.flags(node) & Qt::ItemIsEditable);
    tree.setCurrentIndex(node);
    tree.edit(node);
    // Lets the editor be created and shown before it is looked up among the viewport's children.
    QApplication::processEvents();
    auto *bar = tree.viewport()->findChild<gui::SubtitleSettingsBar *>();
    QVERIFY(bar && bar->isVisible());
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("subtitle-settings-bar")));

    // The font dialog offers sizes up to 48.
    answerNextDialog([](QDialog *d) {
      auto *fonts = qobject_cast<QFontDialog *>(d);
      QFont f(QStringLiteral("DejaVu Serif"));
      f.setPointSize(60);
      f.setBold(true);
      fonts->setCurrentFont(f);
      d->accept();
    });
    bar->fontDialogAction()->trigger();
    QCOMPARE(bar->fonts()->currentFont().family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(bar->sizes()->currentText(), QStringLiteral("48"));
    QVERIFY(bar->bold()->isChecked());
    // A typed size below 8 becomes 8.
    bar->sizes()->lineEdit()->selectAll();
    QTest::keyClicks(bar->sizes()->lineEdit(), QStringLiteral("5"));
    QTest::keyClick(bar->sizes()->lineEdit(), Qt::Key_Return);
    QCOMPARE(bar->sizes()->currentText(), QStringLiteral("8"));
    bar->sizes()->setEditText(QStringLiteral("20"));
    bar->italic()->setChecked(true);
    // The line break value of 40 below lies inside this 8 to 99 range.
    QCOMPARE(bar->lineBreak()->minimum(), 8);
    QCOMPARE(bar->lineBreak()->maximum(), 99);
    bar->lineBreak()->setValue(40);
    bar->languages()->setCurrentIndex(bar->languages()->findData(QStringLiteral("de")));
    // A handler is registered again before each trigger, so each colour dialog gets its own
    // answer.
    for (auto [action, colour] : {std::pair{bar->innerColorAction(), QColor(255, 255, 0)},
                                  std::pair{bar->outlineColorAction(), QColor(0, 0, 160)}}) {
      answerNextDialog([colour](QDialog *d) {
        qobject_cast<QColorDialog *>(d)->setCurrentColor(colour);
        d->accept();
      });
      action->trigger();
    }
    // The dialogs did not end the edit.
    QCOMPARE(tree.viewport()->findChild<gui::SubtitleSettingsBar *>(), bar);
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->innerColor(), QColor(255, 255, 0));
    QCOMPARE(bar->outlineColor(), QColor(0, 0, 160));

    // The code page: the excerpt of the file in it, 15 lines and "..."; the caption follows.
    bar->chooseCodePage(1252);
    QVERIFY2(bar->excerpt().contains(QStringLiteral("\u00CF\u00F0\u00E8\u00E2\u00E5\u00F2 1")),
             qPrintable(bar->excerpt()));
    // The 1251 page is taken from the button's menu, as a user would pick it, rather than set
    // directly.
    QAction *cp1251 = nullptr;
    for (QAction *a : bar->codePageButton()->menu()->actions())
      if (a->text() == QLatin1String("1251"))
        cp1251 = a;
    QVERIFY(cp1251);
    cp1251->trigger();
    QCOMPARE(bar->codePageButton()->text(), QStringLiteral("Code Page 1251"));
    const QStringList excerpt = bar->excerpt().split(u'\n');
    QCOMPARE(excerpt.first(), QStringLiteral("Excerpt from the subtitle file with the selected codepage:"));
    // The file holds 5 cues of 4 lines each, so 20 lines; the excerpt shows 15 of them between its
    // header line and the "...".
    QCOMPARE(excerpt.size(), 1 + 15 + 1);
    // Index 0 is the header, 1 the cue number, 2 the timing line and 3 the first cue's text.
    QCOMPARE(excerpt[3], QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442 1"));
    QCOMPARE(excerpt.last(), QStringLiteral("..."));

    // Nothing is written before "Save changes".
    TExternal_Subt *subtitle = segment->External_Subts()->Items(0);
    // The edits above have not yet reached the project's subtitle.
    QVERIFY(subtitle->language() != QLatin1String("de"));
    bar->saveAction()->trigger();
    QApplication::processEvents();
    // Saving ends the edit: the bar is either gone or hidden.
    QVERIFY(!tree.viewport()->findChild<gui::SubtitleSettingsBar *>() ||
            !tree.viewport()->findChild<gui::SubtitleSettingsBar *>()->isVisible());
    auto check = [](const TExternal_Subt &s) {
      QCOMPARE(s.language(), QStringLiteral("de"));
      QCOMPARE(s.Font().Name, QStringLiteral("DejaVu Serif"));
      QCOMPARE(s.Font().Size, 20);
      QVERIFY(s.Font().Style.fsBold && s.Font().Style.fsItalic);
      QCOMPARE(int(s.Font().Color), 0x00FFFF); // 0x00BBGGRR
      // Blue 160 in 0x00BBGGRR gives 0xA00000, just as yellow (255, 255, 0) gives 0x00FFFF above.
      QCOMPARE(int(s.outline_color()), 0xA00000);
      QCOMPARE(int(s.line_break()), 40);
      QCOMPARE(int(s.code_page()), 1251);
    };
    check(*subtitle);
    // A failed QCOMPARE inside the lambda only leaves the lambda, so the test has to stop here
    // itself.
    if (QTest::currentTestFailed())
      return;
    // After saving, the node's text starts with the language code in brackets.
    QVERIFY2(node.data().toString().startsWith(QStringLiteral("[de] talk")),
             qPrintable(node.data().toString()));

    // The saved project carries the values, read back by the window and by the command line.
    const QString project = w.folder.path() + QStringLiteral("/subs.Vidproj");
    QVERIFY(w.session->projectFile().SaveProject(project));
    QVERIFY(w.window->loadProject(project));
    QCOMPARE(w.session->segments().Segments(0)->External_Subts()->Count(), 1);
    check(*w.session->segments().Segments(0)->External_Subts()->Items(0));
    if (QTest::currentTestFailed())
      return;
    const QString disc = w.folder.path() + QStringLiteral("/disc");
    QProcess cli;
    cli.start(QStringLiteral(VIDORRA_CLI), {QStringLiteral("build"), QStringLiteral("--project"), project,
                                            QStringLiteral("--no-menu"), QStringLiteral("-o"), disc});
    // A disc build can take a while, so the wait is up to ten minutes.
    QVERIFY(cli.waitForFinished(600000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    dvd_reader_t *dvd = DVDOpen(disc.toUtf8().constData());
    QVERIFY(dvd);
    ifo_handle_t *vts = ifoOpen(dvd, 1);
    QVERIFY(vts);
    const int streams = vts->vtsi_mat->nr_of_vts_subp_streams;
    // The language code holds two letters, the first in the high byte; it is turned back into "de"
    // below.
    const uint16_t lang = vts->vtsi_mat->vts_subp_attr[0].lang_code;
    ifoClose(vts);
    // The palette is read while the disc is still open, and the checks come after DVDClose so that
    // a failing check, which returns early, leaves no handle open.
    const QList<QColor> palette = titlePalette(dvd);
    DVDClose(dvd);
    QCOMPARE(streams, 1);
    QCOMPARE(QString(QChar(lang >> 8)) + QChar(lang & 0xFF), QStringLiteral("de"));
    // any_of is used because the test does not fix which palette slots the two colours land in.
    QVERIFY(std::any_of(palette.begin(), palette.end(),
                        [](const QColor &c) { return near(c, QColor(255, 255, 0)); }));
    QVERIFY(std::any_of(palette.begin(), palette.end(),
                        [](const QColor &c) { return near(c, QColor(0, 0, 160)); }));
  }
};

VIDORRA_GUI_TEST(SubtitleSettingsTest);
#include "SubtitleSettings_test.moc"
