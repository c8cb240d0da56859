// The text page of the frame generation dialog driven through its controls: capacity, the debounced
// refresh, the preview animation and its timer, colours and the capture.
#include "media/ui/FrameGenerationDialog.h"

#include "FrameGenerationTestSupport.h"
#include "i18n/UiLanguage.h"
#include "support/MessageBoxAnswers.h"
#include "support/ModalDialogs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

using namespace orvane;
using namespace orvane::framegentest;
using orvane::testing::MessageBoxAnswers;
using orvane::testing::ModalDialogDriver;

// Drives a real FrameGenerationDialog through widgets found by object name and checks what comes
// back in labels, timers, counters and the captured result. Most tests start from textDialog,
// which returns once the first layout has run, so a refresh count of 1 is the baseline and 2 means
// exactly one more refresh. Tests that need the state right after construction, or a callback in
// place before the first layout, build the dialog themselves. Dialogs opened by a click are
// answered by a driver that has to exist before that click.
Q_DECLARE_METATYPE(orvane::FrameGenerationDialog::Kind)

namespace {

using Kind = FrameGenerationDialog::Kind;

// Spins the event loop until the first refresh is counted and aborts the run if it never comes,
// since later count checks would mean nothing. Callers may pass a temporary document: the returned
// dialog outlives it and works from its own copy, which captureReadsTheDialogsOwnCopy checks.
std::unique_ptr<FrameGenerationDialog> textDialog(const ProjectDocument& document, int effectIndex = -1)
{
    auto dialog = std::make_unique<FrameGenerationDialog>(Kind::Text, document, nullptr, effectIndex,
                                                          FrameGenerationDialog::CloudVideoPicker());
    // The first layout runs from a zero-delay timer after construction.
    if (!QTest::qWaitFor([&] { return dialog->textRefreshCount() == 1; }))
        qFatal("the text page never refreshed");
    return dialog;
}

QString info(const QWidget& dialog)
{
    return find<QLabel>(dialog, "textPatternInfo")->text();
}

QTimer* animationTimer(const QWidget& dialog)
{
    return find<QTimer>(dialog, "textAnimationTimer");
}

// The foreground colour of every character of the editor, in order.
QList<QColor> characterColours(QTextEdit* editor)
{
    // A fragment is a run of characters sharing one format, so its colour is repeated once per
    // character. Two red characters in one fragment give {red, red}, and the list stays comparable
    // however the text is split into runs. Breaks between blocks add no entry.
    QList<QColor> colours;
    for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            for (int i = 0; i < fragment.fragment().length(); ++i)
                colours << fragment.fragment().charFormat().foreground().color();
        }
    }
    return colours;
}

} // namespace

class TestFrameGenerationText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Test mode points QStandardPaths at separate test locations, so the run does not touch the
    // user's own settings or data. It has to be on before the first dialog is built.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Runs before each test function and each data row. It restores Chinese after
    // startingTextFollowsTheLanguage has switched to English; the Chinese strings compared
    // elsewhere depend on it.
    void init() { setUiLanguage(false); }

    // Capacity is 100,000 minus the frames the effect already holds. The box's maximum is that
    // capacity kept within 1 to 30,000, and its start value is 90 or the maximum if that is lower.
    // With 99,950 frames, 50 are left, so both are 50; with 95,000 the maximum is 5,000 and the
    // start 90. A full effect still shows 1, because the box cannot go below its minimum.
    void capacityLimitsTheFrameBox_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("existingFrames"); // -1: a new effect
        // Column types must match the streamed values exactly, hence the ULL suffix on the
        // capacities in the rows.
        QTest::addColumn<qulonglong>("capacity");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("start");
        for (const Kind kind : {Kind::Text, Kind::Video}) {
            const char* page = kind == Kind::Text ? "text" : "video";
            QTest::addRow("%s, full effect", page) << kind << 100000 << 0ULL << 1 << 1;
            QTest::addRow("%s, 50 left", page) << kind << 99950 << 50ULL << 50 << 50;
            QTest::addRow("%s, 5000 left", page) << kind << 95000 << 5000ULL << 5000 << 90;
            QTest::addRow("%s, new effect", page) << kind << -1 << 100000ULL << 30000 << 90;
        }
    }

    void capacityLimitsTheFrameBox()
    {
        QFETCH(Kind, kind);
        QFETCH(int, existingFrames);
        QFETCH(qulonglong, capacity);
        QFETCH(int, maximum);
        QFETCH(int, start);
        const ProjectDocument document =
            existingFrames < 0 ? lampDocument() : documentWithEffectFrames(std::size_t(existingFrames));
        // Index 0 is the one effect documentWithEffectFrames adds, and -1 asks for a new effect.
        // No event loop runs before the checks, so they see the state the constructor leaves.
        FrameGenerationDialog dialog(kind, document, nullptr, existingFrames < 0 ? -1 : 0, {});
        QCOMPARE(dialog.capacity(), capacity);
        // With no room left the frame box still reads 1, so it is the disabled button that keeps a
        // full effect from receiving another frame.
        QCOMPARE(find<QPushButton>(dialog, "generateEffectButton")->isEnabled(), capacity > 0);
        if (kind == Kind::Text) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("文字动画"));
            QCOMPARE(dialog.size(), QSize(840, 655));
            const QSpinBox* frames = find<QSpinBox>(dialog, "generatedFrameCount");
            QCOMPARE(frames->minimum(), 1);
            QCOMPARE(frames->maximum(), maximum);
            QCOMPARE(frames->value(), start);
            QCOMPARE(dialog.nameEdit->text(), QStringLiteral("文字花样"));
        } else {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("视频采集"));
            QCOMPARE(dialog.size(), QSize(840, 760));
            QCOMPARE(dialog.nameEdit->text(), QStringLiteral("媒体片段"));
            // Previews stay possible without room.
            QVERIFY(find<QPushButton>(dialog, "previewGeneratedFrameButton")->isEnabled());
        }
        QCOMPARE(dialog.nameEdit->maxLength(), 256);
        // The dialog is never shown here, so isVisible() would be false for any child. isHidden()
        // tells whether the field itself is hidden.
        QVERIFY(dialog.nameEdit->isHidden());
        QCOMPARE(dialog.objectName(), QStringLiteral("frameGenerationDialog"));
    }

    // The path is copied out of the inner scope so it can be checked after the dialog is
    // destroyed. A file inside a subfolder makes the removal recursive; deleting an empty folder
    // would not be enough to pass.
    void cacheFolderGoesWithTheDialog()
    {
        QString folder;
        {
            FrameGenerationDialog dialog(Kind::Video, lampDocument(), nullptr, -1, {});
            folder = dialog.videoCachePath();
            QVERIFY(QDir(folder).exists());
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
            // Declared after the dialog, so it is destroyed, and thereby closed, before the
            // dialog's destructor removes the folder. Some platforms refuse to delete an open
            // file.
            QFile file(folder + QStringLiteral("/sub/video.mkv"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("recorded");
        }
        QVERIFY(!QDir(folder).exists());
    }

    // The starting text becomes the pattern the user keeps: it is written in the language of the moment.
    void startingTextFollowsTheLanguage_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << false << QStringLiteral("文字");
        QTest::newRow("English") << true << QStringLiteral("Text");
    }

    void startingTextFollowsTheLanguage()
    {
        QFETCH(bool, english);
        QFETCH(QString, text);
        // Has to come before the dialog is built, because the starting text is already in the
        // editor when textDialog returns.
        setUiLanguage(english);
        auto dialog = textDialog(lampDocument());
        QCOMPARE(find<QTextEdit>(*dialog, "textPatternEditor")->toPlainText(), text);
    }

    // Six keystrokes and one gap change make seven edits, yet the count goes only from 1 to 2
    // because they share one delayed refresh.
    void quickTypingRefreshesOnce()
    {
        auto dialog = textDialog(lampDocument());
        QTextEdit* editor = find<QTextEdit>(*dialog, "textPatternEditor");
        QTest::keyClicks(editor, QStringLiteral("abcdef"));
        find<QSpinBox>(*dialog, "textCharacterGap")->setValue(3);
        // Still 1, as the event loop has not run since the edits and the delayed refresh cannot
        // have fired.
        QCOMPARE(dialog->textRefreshCount(), 1);
        QTRY_COMPARE(dialog->textRefreshCount(), 2);
        // QTRY_COMPARE returns as soon as the count reaches 2, so this wait gives a surplus
        // refresh time to show itself.
        QTest::qWait(200);
        QCOMPARE(dialog->textRefreshCount(), 2);
        // The frame count is read at capture time only.
        find<QSpinBox>(*dialog, "generatedFrameCount")->setValue(7);
        QTest::qWait(200);
        QCOMPARE(dialog->textRefreshCount(), 2);
    }

    // The default motion moves the text, so its cycle is longer than one frame and the animation
    // timer is already running after the first layout.
    void movingTextAnimatesOverItsCycle()
    {
        auto dialog = textDialog(lampDocument());
        QVERIFY2(info(*dialog).startsWith(QStringLiteral("128 个灯节点；采样：")), qPrintable(info(*dialog)));
        QVERIFY(animationTimer(*dialog)->isActive());
        // The raster width is not offered to the user on this page, yet it holds a computed value
        // above 1.
        QCOMPARE(find<QSpinBox>(*dialog, "frameRasterWidth")->isHidden(), true);
        QVERIFY(find<QSpinBox>(*dialog, "frameRasterWidth")->value() > 1);
        // The full loop sets the frame count to the cycle the info line names.
        find<QPushButton>(*dialog, "textOneCycleButton")->click();
        // The cycle length is read back from the box rather than fixed here, then looked for in
        // the info line, so the two must agree whatever the font produces.
        const int cycle = find<QSpinBox>(*dialog, "generatedFrameCount")->value();
        QVERIFY(cycle > 1);
        QVERIFY(info(*dialog).contains(QStringLiteral("循环：%1帧").arg(cycle)));
        // Pausing stops the animation and says how to resume.
        QPushButton* pause = find<QPushButton>(*dialog, "textPausePreviewButton");
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("继续预览"));
        QVERIFY(!animationTimer(*dialog)->isActive());
        pause->click();
        QCOMPARE(pause->text(), QStringLiteral("暂停预览"));
        QVERIFY(animationTimer(*dialog)->isActive());
    }

    void stillTextHasOneFrameAndNoAnimation()
    {
        auto dialog = textDialog(lampDocument());
        find<QComboBox>(*dialog, "textMotion")->setCurrentIndex(0);
        // The timer and the info line still describe the moving text until the delayed refresh has
        // run, so the checks wait for the second count.
        QTRY_COMPARE(dialog->textRefreshCount(), 2);
        QVERIFY(!animationTimer(*dialog)->isActive());
        QVERIFY(info(*dialog).contains(QStringLiteral("循环：1帧")));
        find<QPushButton>(*dialog, "textOneCycleButton")->click();
        QCOMPARE(find<QSpinBox>(*dialog, "generatedFrameCount")->value(), 1);
    }

    // A new effect gets 40 ms frames, and an existing one passes on its own duration. The timer
    // uses that duration but not less than 8 ms: 5 ms frames stay 5 in the box while the preview
    // ticks every 8.
    void animationIntervalFollowsTheEffect_data()
    {
        QTest::addColumn<int>("duration"); // of the effect's frames; 0: a new effect
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("interval");
        QTest::newRow("new effect") << 0 << 40 << 40;
        QTest::newRow("5 ms frames") << 5 << 5 << 8;
        QTest::newRow("100 ms frames") << 100 << 100 << 100;
    }

    void animationIntervalFollowsTheEffect()
    {
        QFETCH(int, duration);
        QFETCH(int, held);
        QFETCH(int, interval);
        const ProjectDocument document =
            duration ? documentWithEffectFrames(3, std::uint32_t(duration)) : lampDocument();
        auto dialog = textDialog(document, duration ? 0 : -1);
        QCOMPARE(find<QSpinBox>(*dialog, "frameDurationMs")->value(), held);
        QCOMPARE(animationTimer(*dialog)->interval(), interval);
    }

    void textColourGoesToTheSelectionOrTheWholeText()
    {
        auto dialog = textDialog(lampDocument());
        QTextEdit* editor = find<QTextEdit>(*dialog, "textPatternEditor");
        QPushButton* colourButton = find<QPushButton>(*dialog, "textColorButton");
        QCOMPARE(colourButton->text(), QStringLiteral("红色 ▾"));
        QCOMPARE(characterColours(editor), (QList<QColor>{Qt::red, Qt::red}));
        // The driver's lambda captures this by reference, so changing it later makes the same
        // driver pick another colour for the second click.
        QColor answer(0, 255, 0);
        // Must exist before the click: the colour dialog is modal, so click() does not return
        // until the driver has answered it.
        ModalDialogDriver driver([&](QDialog* shown) {
            auto* colours = qobject_cast<QColorDialog*>(shown);
            QVERIFY(colours);
            QCOMPARE(colours->windowTitle(), QStringLiteral("文字颜色"));
            colours->setCurrentColor(answer);
            colours->accept();
        });
        colourButton->click(); // nothing selected: the whole text
        QCOMPARE(characterColours(editor), (QList<QColor>{answer, answer}));
        QCOMPARE(colourButton->text(), QStringLiteral("#00ff00 ▾"));

        // Selects the range from 0 to 1, the first character only. After the second click that
        // character is blue while the other keeps the green from the first, and the button names
        // the colour last chosen.
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(0);
        cursor.setPosition(1, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        answer = QColor(0, 0, 255);
        colourButton->click();
        QCOMPARE(characterColours(editor), (QList<QColor>{QColor(0, 0, 255), QColor(0, 255, 0)}));
        QCOMPARE(colourButton->text(), QStringLiteral("#0000ff ▾"));
        QCOMPARE(driver.handled, 2);
    }

    void fontGoesToTheWholeTextWithoutASelection()
    {
        auto dialog = textDialog(lampDocument());
        QTextEdit* editor = find<QTextEdit>(*dialog, "textPatternEditor");
        ModalDialogDriver driver([&](QDialog* shown) {
            auto* fonts = qobject_cast<QFontDialog*>(shown);
            QVERIFY(fonts);
            // Starts from the font the dialog opened with and changes only the size, so 31 in the
            // text can only come from this choice.
            QFont chosen = fonts->currentFont();
            chosen.setPointSize(31);
            fonts->setCurrentFont(chosen);
            fonts->accept();
        });
        find<QPushButton>(*dialog, "textFontButton")->click();
        QCOMPARE(driver.handled, 1);
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                QCOMPARE(fragment.fragment().charFormat().font().pointSize(), 31);
        }
        QTRY_COMPARE(dialog->textRefreshCount(), 2); // a new layout follows the change
    }

    void previewColoursCarryOneColourPerLamp()
    {
        // Built directly because textDialog would already have run the first layout. The callback
        // has to be set before the event loop starts, or the first set of colours would be missed.
        FrameGenerationDialog dialog(Kind::Text, lampDocument(), nullptr, -1, {});
        std::vector<std::size_t> sizes;
        dialog.previewColors = [&](const std::vector<Color>& colors) { sizes.push_back(colors.size()); };
        QTRY_COMPARE(dialog.textRefreshCount(), 1);
        QVERIFY(!sizes.empty());
        QCOMPARE(sizes.front(), std::size_t(128));
        // The node preview shows every lamp.
        QCOMPARE(find<QWidget>(dialog, "generatedFramePreview")->isHidden(), true);
    }

    // Six frames are requested and six must come back, each lasting the 40 ms default of a new
    // effect.
    void captureAcceptsWithTheFrames()
    {
        auto dialog = textDialog(lampDocument());
        find<QSpinBox>(*dialog, "generatedFrameCount")->setValue(6);
        // In place before the click so that a message box raised by the capture is recorded; the
        // empty list afterwards shows there was none.
        MessageBoxAnswers boxes;
        find<QPushButton>(*dialog, "generateEffectButton")->click();
        QVERIFY(boxes.seen.isEmpty());
        // The dialog has its own member called result, which hides QDialog::result(), so the base
        // class has to be named to read the exit code.
        QCOMPARE(dialog->QDialog::result(), int(QDialog::Accepted));
        QVERIFY(dialog->result);
        QCOMPARE(dialog->result->frames.size(), std::size_t(6));
        for (const AnimationFrame& frame : dialog->result->frames)
            QCOMPARE(frame.durationMs, 40u);
        QCOMPARE(dialog->nameEdit->text().trimmed(), QStringLiteral("文字花样"));
    }

    void captureReadsTheDialogsOwnCopy()
    {
        // The caller's project is replaced while the dialog is open (as a session does under nested loops).
        auto project = std::make_unique<ProjectDocument>(lampDocument());
        // The dialog is built from the caller's project, which is then emptied and destroyed.
        // Getting 128 colours per frame afterwards proves the lamps come from the dialog's copy,
        // since the emptied project has none.
        auto dialog = textDialog(*project);
        *project = ProjectDocument();
        project.reset();
        find<QSpinBox>(*dialog, "generatedFrameCount")->setValue(2);
        find<QPushButton>(*dialog, "generateEffectButton")->click();
        QVERIFY(dialog->result);
        QCOMPARE(dialog->result->frames.size(), std::size_t(2));
        QCOMPARE(dialog->result->frames[0].colors.colorCount(), std::uint64_t(128));
    }

    void emptyTextCapturesNothing()
    {
        auto dialog = textDialog(lampDocument());
        // The click follows without waiting for the delayed refresh, so the capture has to deal
        // with the empty editor itself, and the message must be in the info line once click()
        // returns.
        find<QTextEdit>(*dialog, "textPatternEditor")->clear();
        MessageBoxAnswers boxes;
        find<QPushButton>(*dialog, "generateEffectButton")->click();
        QCOMPARE(info(*dialog), QStringLiteral("请输入1至16384个文字字符；不支持图片或嵌入对象。"));
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(!dialog->result);
        // 0 is the value before a dialog finishes, so together with the unset result it shows that
        // the capture did not accept.
        QCOMPARE(dialog->QDialog::result(), 0);
    }

    void projectWithoutLampsSaysSo()
    {
        // textDialog aborts unless the refresh count reaches 1, so this also shows that a layout
        // without lamps is still counted. The info line must then say something, the preview must
        // stay still and the button must produce no result.
        auto dialog = textDialog(ProjectDocument());
        QVERIFY(!info(*dialog).isEmpty());
        QVERIFY(!animationTimer(*dialog)->isActive());
        find<QPushButton>(*dialog, "generateEffectButton")->click();
        QVERIFY(!dialog->result);
    }
};

ORVANE_TEST_MAIN(TestFrameGenerationText)
#include "tst_framegenerationtext.moc"
