// A window's buffer at a larger size: made with the resize and touched on a worker before the window
// paints there, the window then painted whole (no part of it left as the worker left it); nothing
// is made ahead where the window shrinks, grows within the largest size it had, is hidden, or the
// warm-up is off; a second resize or the warm-up's end while a worker touches the buffer stops the
// worker before the buffer can go, and the window paints again, whole.
#include "app/WindowPictureWarmUp.h"

#include <QBackingStore>
#include <QHBoxLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace orvane;

Q_DECLARE_METATYPE(QList<QSize>)

namespace {

const QColor LeftColour(40, 160, 60);
const QColor RightColour(30, 60, 200);

// A shown top-level of two halves painted in their colours, which count their paints and whether
// any came while a worker touched the window's buffer.
struct Fixture {
    struct Half : QWidget {
        Half(Fixture& fixture, QColor colour)
            : fixture(fixture)
            , colour(colour)
        {}
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(rect(), colour);
            ++fixture.paints;
            if (fixture.warmUp && fixture.warmUp->warming())
                fixture.paintedWhileWarming = true;
        }
        Fixture& fixture;
        QColor colour;
    };

    Fixture()
    {
        window.setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new Half(*this, LeftColour));
        layout->addWidget(new Half(*this, RightColour));
        warmUp = std::make_unique<WindowPictureWarmUp>(&window);
        window.resize(200, 150);
        window.show();
    }

    // The first paint done; false when it did not come.
    bool shown()
    {
        return QTest::qWaitForWindowExposed(&window) && QTest::qWaitFor([this] { return paints > 0; });
    }

    QSize storeSize() const { return window.backingStore()->size(); }

    // Runs the event loop until the window has painted after any warm-up, then checks its buffer:
    // each half wholly its colour.
    void checkPaintedWhole()
    {
        QTRY_VERIFY(!warmUp->warming());
        QVERIFY(window.updatesEnabled());
        const int before = paints;
        window.update();
        QTRY_VERIFY(paints > before);
        QCOMPARE(storeSize(), window.size());
        auto* picture = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
        QVERIFY(picture);
        const QImage shown = picture->copy();
        const int middle = qRound(window.width() / 2 * window.devicePixelRatio());
        for (int y = 0; y < shown.height(); y += 3) {
            for (int x = 0; x < shown.width(); x += 3) {
                if (std::abs(x - middle) <= 2)
                    continue;
                const QColor expected = x < middle ? LeftColour : RightColour;
                if (shown.pixelColor(x, y).rgb() != expected.rgb())
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(shown.pixelColor(x, y).name(), expected.name())));
            }
        }
        QVERIFY(!paintedWhileWarming);
    }

    QWidget window;
    std::unique_ptr<WindowPictureWarmUp> warmUp;
    int paints = 0;
    bool paintedWhileWarming = false;
};

} // namespace

class TestWindowPictureWarmUp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { WindowPictureWarmUp::setEnabled(true); }

    void grownWindowPaintsOnceTouched()
    {
        Fixture fixture;
        QVERIFY(fixture.shown());
        fixture.window.resize(420, 300);
        // Made with the resize, before any paint; the window waits for the worker.
        QCOMPARE(fixture.storeSize(), QSize(420, 300));
        QVERIFY(fixture.warmUp->warming());
        QVERIFY(!fixture.window.updatesEnabled());
        fixture.checkPaintedWhole();
    }

    void nothingMadeAhead_data()
    {
        QTest::addColumn<QList<QSize>>("before");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("shrunk") << QList<QSize>{} << QSize(150, 100) << false << true;
        QTest::newRow("within the largest size")
            << QList<QSize>{{420, 300}, {300, 200}} << QSize(400, 280) << false << true;
        QTest::newRow("hidden") << QList<QSize>{} << QSize(420, 300) << true << true;
        QTest::newRow("turned off") << QList<QSize>{} << QSize(420, 300) << false << false;
    }
    void nothingMadeAhead()
    {
        QFETCH(QList<QSize>, before);
        QFETCH(QSize, size);
        QFETCH(bool, hidden);
        QFETCH(bool, enabled);
        Fixture fixture;
        QVERIFY(fixture.shown());
        for (const QSize& each : before) {
            fixture.window.resize(each);
            fixture.checkPaintedWhole();
        }
        WindowPictureWarmUp::setEnabled(enabled);
        if (hidden)
            fixture.window.hide();
        const QSize store = fixture.storeSize();
        fixture.window.resize(size);
        QVERIFY(!fixture.warmUp->warming());
        QVERIFY(fixture.window.updatesEnabled());
        QCOMPARE(fixture.storeSize(), store);
        if (hidden) {
            fixture.window.show();
            QVERIFY(fixture.shown());
        }
        fixture.checkPaintedWhole();
    }

    void resizedAgainWhileTouched_data()
    {
        QTest::addColumn<QSize>("next");
        QTest::addColumn<bool>("warmedAgain");
        QTest::newRow("larger still") << QSize(500, 360) << true;
        QTest::newRow("smaller") << QSize(300, 200) << false;
    }
    void resizedAgainWhileTouched()
    {
        QFETCH(QSize, next);
        QFETCH(bool, warmedAgain);
        Fixture fixture;
        QVERIFY(fixture.shown());
        fixture.window.resize(420, 300);
        QVERIFY(fixture.warmUp->warming());
        // The first worker has stopped before the buffer can be made anew.
        fixture.window.resize(next);
        QCOMPARE(fixture.warmUp->warming(), warmedAgain);
        if (warmedAgain)
            QCOMPARE(fixture.storeSize(), next);
        fixture.checkPaintedWhole();
    }

    void endedWhileTouched()
    {
        Fixture fixture;
        QVERIFY(fixture.shown());
        fixture.window.resize(420, 300);
        QVERIFY(fixture.warmUp->warming());
        fixture.warmUp.reset();
        QVERIFY(fixture.window.updatesEnabled());
        fixture.warmUp = std::make_unique<WindowPictureWarmUp>(&fixture.window);
        fixture.checkPaintedWhole();
    }
};

ORVANE_TEST_MAIN(TestWindowPictureWarmUp)
#include "tst_windowpicturewarmup.moc"
