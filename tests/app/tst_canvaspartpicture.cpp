// The canvas's picture after a small change under a software OpenGL: only the changed part is read
// back from the driver and copied into the kept picture, no picture of a new size is made for it, and
// what shows is exactly the whole picture.
#include "app/canvas/LightCanvasWidget.h"
#include "tst_canvaspictures_support.h"

#include <QImage>
#include <QTest>

#include <memory>

using namespace orvane;
using namespace orvane::canvastest;

namespace {

enum ReadBackChange { MoveOneLamp, SelectOneLamp, DraftShown };

// What the widget's framebuffer went through before a small change.
enum BeforeChange { FirstPicture, Resized, WarmedUp };

// Turns the driver's own top-first read-back off for its life (the rows are then turned by a copy).
class WithoutPackInvert {
public:
    explicit WithoutPackInvert(bool off) { OffscreenGlWidget::setPackInvertAllowed(!off); }
    ~WithoutPackInvert() { OffscreenGlWidget::setPackInvertAllowed(true); }
    WithoutPackInvert(const WithoutPackInvert&) = delete;
    WithoutPackInvert& operator=(const WithoutPackInvert&) = delete;
};

} // namespace

class TestCanvasPartPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { m_canvas.reset(); }
    void smallChangeReadsBackOnlyItsPart_data();
    void smallChangeReadsBackOnlyItsPart();
    void firstSmallChangeMakesNoPicture_data();
    void firstSmallChangeMakesNoPicture();

private:
    bool show(const ProjectDocument& document);
    std::unique_ptr<LightCanvasWidget> m_canvas;
};

bool TestCanvasPartPicture::show(const ProjectDocument& document)
{
    return showFitted(m_canvas, document);
}

void TestCanvasPartPicture::smallChangeReadsBackOnlyItsPart_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("withoutPackInvert");
    QTest::addColumn<bool>("partial");
    QTest::newRow("one lamp moved") << int(MoveOneLamp) << false << true;
    QTest::newRow("one lamp moved, rows turned by a copy") << int(MoveOneLamp) << true << true;
    QTest::newRow("one lamp selected") << int(SelectOneLamp) << false << true;
    QTest::newRow("one lamp selected, rows turned by a copy") << int(SelectOneLamp) << true << true;
    // A draft is drawn over the whole picture: it is read back whole.
    QTest::newRow("a draft shown") << int(DraftShown) << false << false;
}

// A one-lamp change reads back less than the whole picture, and what shows is the whole picture the
// same scene draws from scratch, to the pixel; the same after the next change back.
void TestCanvasPartPicture::smallChangeReadsBackOnlyItsPart()
{
    QFETCH(int, change);
    QFETCH(bool, withoutPackInvert);
    QFETCH(bool, partial);
    const WithoutPackInvert packInvert(withoutPackInvert);
    ProjectDocument document = sparseLayout();
    QVERIFY(show(document));
    LightCanvasWidget* canvas = m_canvas.get();
    const QSize device = canvas->size() * canvas->devicePixelRatio();
    const std::uint64_t whole = std::uint64_t(device.width()) * std::uint64_t(device.height()) * 4;
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t before = canvas->readBackBytes();
        const std::uint64_t copiedBefore = canvas->keptPixelsCopied();
        if (change == MoveOneLamp) {
            document.mutableGraph(1).points[3].y += round == 0 ? 7 : -7;
            canvas->setDocument(&document);
        } else if (change == SelectOneLamp) {
            canvas->setSelection(
                round == 0 ? std::vector<PointId>{canvas->scene().lamps()[11].id} : std::vector<PointId>{}, false);
        } else {
            canvas->setDraftPreview({QPointF(20, 20 + round * 30)}, {}, 4);
        }
        const QImage shown = canvas->grabFramebuffer();
        const std::uint64_t read = canvas->readBackBytes() - before;
        if (partial) {
            QCOMPARE(canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Partial);
            QVERIFY2(read > 0 && read < whole / 4, qPrintable(QStringLiteral("%1 of %2").arg(read).arg(whole)));
            // Nor is the kept picture copied whole into the widget's.
            const std::uint64_t copied = canvas->keptPixelsCopied() - copiedBefore;
            QVERIFY2(copied > 0 && copied < whole / 16, qPrintable(QStringLiteral("%1 pixels").arg(copied)));
        } else {
            QCOMPARE(read, whole);
        }
        canvas->redrawScene();
        const QImage drawn = canvas->grabFramebuffer();
        QCOMPARE(canvas->readBackBytes() - before - read, whole);
        QCOMPARE(difference(shown, drawn), QString());
    }
}

void TestCanvasPartPicture::firstSmallChangeMakesNoPicture_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("change");
    QTest::newRow("first picture, one lamp moved") << int(FirstPicture) << int(MoveOneLamp);
    QTest::newRow("first picture, one lamp selected") << int(FirstPicture) << int(SelectOneLamp);
    QTest::newRow("resized, one lamp moved") << int(Resized) << int(MoveOneLamp);
    QTest::newRow("resized, one lamp selected") << int(Resized) << int(SelectOneLamp);
    // The warm-up draws into the widget's framebuffer and covers what it drew with the kept picture.
    QTest::newRow("warmed up, one lamp selected") << int(WarmedUp) << int(SelectOneLamp);
}

// The first small change after a whole picture of a new size makes no picture of that size, reads
// back and copies only its part, and shows what a whole picture shows, a draft over it included.
void TestCanvasPartPicture::firstSmallChangeMakesNoPicture()
{
    QFETCH(int, before);
    QFETCH(int, change);
    ProjectDocument document = sparseLayout();
    QVERIFY(show(document));
    LightCanvasWidget* canvas = m_canvas.get();
    if (before == Resized) {
        canvas->resize(canvas->width() + 64, canvas->height() + 40);
        canvas->fitToContent();
        QVERIFY(!canvas->grabFramebuffer().isNull());
    } else if (before == WarmedUp) {
        canvas->warmUpDrawing();
        QTRY_VERIFY(canvas->drawingWarmedUp());
    }
    const QSize device = canvas->size() * canvas->devicePixelRatio();
    const std::uint64_t whole = std::uint64_t(device.width()) * std::uint64_t(device.height());
    const int made = canvas->picturesMade();
    const std::uint64_t readBefore = canvas->readBackBytes();
    const std::uint64_t copiedBefore = canvas->keptPixelsCopied();
    if (change == MoveOneLamp) {
        document.mutableGraph(1).points[3].y += 7;
        canvas->setDocument(&document);
    } else {
        canvas->setSelection({canvas->scene().lamps()[11].id}, false);
    }
    const QImage shown = canvas->grabFramebuffer();
    QCOMPARE(canvas->lastSceneDraw(), LightCanvasWidget::SceneDraw::Partial);
    QCOMPARE(canvas->picturesMade(), made);
    const std::uint64_t read = canvas->readBackBytes() - readBefore;
    QVERIFY2(read > 0 && read < whole, qPrintable(QStringLiteral("%1 of %2 bytes").arg(read).arg(whole * 4)));
    const std::uint64_t copied = canvas->keptPixelsCopied() - copiedBefore;
    QVERIFY2(copied > 0 && copied < whole / 16, qPrintable(QStringLiteral("%1 pixels").arg(copied)));

    // A draft over the picture reads it back whole: nothing but the scene and the draft shows.
    canvas->setDraftPreview({QPointF(20, 20)}, {}, 4);
    const QImage withDraft = canvas->grabFramebuffer();
    canvas->redrawScene();
    QCOMPARE(difference(withDraft, canvas->grabFramebuffer()), QString());
    canvas->setDraftPreview({}, {}, 4);
    QVERIFY(!canvas->grabFramebuffer().isNull());
    canvas->redrawScene();
    QCOMPARE(difference(shown, canvas->grabFramebuffer()), QString());
}

namespace {
int runTests(int argc, char** argv)
{
    // The program's own canvas format with its four samples: the kept picture must carry them.
    return runCanvasTests<TestCanvasPartPicture>(argc, argv);
}
} // namespace
ORVANE_TEST_RUNNER(runTests)
#include "tst_canvaspartpicture.moc"
