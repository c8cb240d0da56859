// Controls are as wide as their texts need in either interface language, and the animation
// timeline keeps several tracks in view when the marker and music panels are open.
#include "animation/AnimationExportDialog.h"
#include "animation/AnimationTimelineWidget.h"
#include "i18n/UiLanguage.h"
#include "recording/ui/RecordingRegionSelector.h"
#include "session/ProjectSession.h"
#include "support/SessionFixtures.h"
#include "tst_workbench_support.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

using namespace orvane;

namespace {

// The text of a line edit is shown whole: its advance fits the room inside the frame and margins.
bool lineEditShowsAll(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return edit->fontMetrics().horizontalAdvance(edit->text()) <= room.width() - margins.left() - margins.right() - 4;
}

} // namespace

class TestTextsFit : public QObject, testing::WorkbenchWindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup()
    {
        closeWindow();
        setUiLanguage(false);
    }

    void textsFit_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("english");
        for (const char* control : {"confirm region", "animation export logo", "effect selector"}) {
            QTest::addRow("%s, Chinese", control) << QString::fromLatin1(control) << false;
            QTest::addRow("%s, English", control) << QString::fromLatin1(control) << true;
        }
    }

    void textsFit()
    {
        QFETCH(QString, control);
        QFETCH(bool, english);
        setUiLanguage(english);
        if (control == QLatin1String("confirm region")) {
            RecordingRegionSelector selector(QGuiApplication::primaryScreen(), QRect(200, 200, 400, 300));
            selector.show();
            QVERIFY(QTest::qWaitForWindowExposed(&selector));
            for (const char* name : {"RecordingRegionConfirm", ""}) {
                const QList<QPushButton*> buttons = selector.findChildren<QPushButton*>();
                for (QPushButton* button : buttons) {
                    if (*name && button->objectName() != QLatin1String(name))
                        continue;
                    QVERIFY2(button->width() >= button->sizeHint().width(),
                             qPrintable(QStringLiteral("%1: %2 < %3")
                                            .arg(button->text())
                                            .arg(button->width())
                                            .arg(button->sizeHint().width())));
                }
            }
            QCOMPARE(selector.findChild<QPushButton*>(QStringLiteral("RecordingRegionConfirm"))->text(),
                     english ? QStringLiteral("Confirm region") : QStringLiteral("确认区域"));
        } else if (control == QLatin1String("animation export logo")) {
            ProjectDocument document;
            AnimationExportDialog dialog(document, std::string(), QSize(640, 360), english);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* source = dialog.findChild<QLineEdit*>(QStringLiteral("VideoExportLogoSource"));
            QVERIFY(source);
            if (english)
                QCOMPARE(source->text(), QStringLiteral("Orvane software Logo"));
            QVERIFY2(lineEditShowsAll(source), qPrintable(QString::number(source->width())));
        } else {
            openWindow();
            work().setInterfaceLanguage(english);
            work().setWorkspaceMode(2);
            QString error;
            QVERIFY2(session().editDocument(
                         QStringLiteral("effects"),
                         [english](ProjectDocument& document) -> std::optional<std::string> {
                             EffectRecord effect;
                             effect.id = 1;
                             effect.name = english ? "Video capture · palette video 12 · 250 frames"
                                                   : "视频采集 · 颜色板视频 12 · 250 帧";
                             effect.frames = {testing::residentFrame(0)};
                             effect.frames.front().id = 1;
                             document.effects = {effect};
                             return std::nullopt;
                         },
                         &error),
                     qPrintable(error));
            QTest::qWait(20);
            auto* combo = named<QComboBox>(QStringLiteral("effectComboBox"));
            QVERIFY(combo->isVisible());
            QVERIFY2(combo->width() >= combo->sizeHint().width(),
                     qPrintable(QStringLiteral("%1 < %2").arg(combo->width()).arg(combo->sizeHint().width())));
        }
    }

    // The marker and music panels share the column with the timeline; it still shows three tracks.
    void timelineKeepsTracksBesidePanels_data()
    {
        QTest::addColumn<int>("trackHeight");
        QTest::newRow("standard") << 56;
        QTest::newRow("compact") << 32;
    }

    void timelineKeepsTracksBesidePanels()
    {
        QFETCH(int, trackHeight);
        openWindow();
        window->resize(1280, 760);
        work().setWorkspaceMode(1);
        auto* timeline = named<AnimationTimelineWidget>(QStringLiteral("AnimationTimeline"));
        QVERIFY(timeline);
        timeline->setRowHeight(trackHeight);
        named<QWidget>(QStringLiteral("MusicAnalysisPanel"))->setVisible(true);
        named<QWidget>(QStringLiteral("AnimationMarkerEditor"))->setVisible(true);
        QTest::qWait(50);
        QVERIFY(timeline->isVisible());
        const int tracks = (timeline->viewport()->height() - AnimationTimelineWidget::RulerHeight) / trackHeight;
        QVERIFY2(tracks >= AnimationTimelineWidget::MinimumVisibleTracks, qPrintable(QString::number(tracks)));
    }
};

ORVANE_TEST_MAIN(TestTextsFit)
#include "tst_textsfit.moc"
