// Slanted tabs: outline, hit area, size hint and painted colours; the left-aligned tool button.
#include "app/icons/ToolbarIcon.h"
#include "app/widgets/LeftAlignedToolButton.h"
#include "app/widgets/SlantedTabButton.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>

using namespace orvane;

namespace {

// A caption of exactly `advance` pixels in the button's font, or empty when none is found.
QString captionWithAdvance(const QFontMetrics& metrics, int advance)
{
    // Tries runs of one glyph followed by runs of another until the measured width fits. For
    // glyphs 8 and 3 pixels wide and a wanted 41, narrow ones alone jump from 39 to 42, while one
    // wide and eleven narrow give 8 + 33 = 41.
    const QString glyphs = QStringLiteral("ilj.:1abcdmwMW0 ");
    for (const QChar wide : glyphs) {
        for (const QChar narrow : glyphs) {
            for (int n = 0; n <= 40; ++n) {
                const QString head(n, wide);
                for (int m = 0; m <= 40; ++m) {
                    const QString text = head + QString(m, narrow);
                    const int width = metrics.horizontalAdvance(text);
                    if (width == advance)
                        return text;
                    // More narrow glyphs only widen the text, so the search goes on with one more
                    // wide glyph.
                    if (width > advance)
                        break;
                }
            }
        }
    }
    // Which widths can be reached depends on the installed font, so callers must handle the empty
    // result.
    return {};
}

// grab() paints the widget even when it was never shown. The point is in image pixels, which equal
// widget coordinates at a device pixel ratio of 1. RGB32 makes the pixel opaque, so it can be
// compared with a plain colour.
QRgb pixelAt(QWidget& widget, const QPoint& point)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32).pixel(point);
}

bool closeTo(QRgb pixel, const QColor& expected, int tolerance)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// The x range of the pixels where two renderings of a button differ.
std::pair<int, int> differingColumns(const QImage& a, const QImage& b)
{
    // The start values lie outside the image, so identical pictures give first greater than last:
    // {100, -1} for a width of 100. The second image must be at least as large as the first.
    int first = a.width();
    int last = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

} // namespace

class TestSlantedTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sizes and painted pixels depend on the widget style, so one style is fixed for all cases
    // instead of the platform's own.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void slantIsAQuarterOfTheWidthAtMostEight_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("slant");
        // A quarter of 20 is 5; 32 reaches the limit exactly at 8; 100 would give 25 and is held
        // at 8.
        QTest::newRow("20 wide") << 20 << 5.0;
        QTest::newRow("32 wide") << 32 << 8.0;
        QTest::newRow("100 wide") << 100 << 8.0;
    }
    void slantIsAQuarterOfTheWidthAtMostEight()
    {
        QFETCH(int, width);
        QFETCH(qreal, slant);
        QCOMPARE(SlantedTabButton::slantFor(width), slant);
        // The checks read path elements by index: 0 is the top left point, 2 the bottom right one,
        // so a changed drawing order fails here. At width 20 they lie at x 5 and 20 - 1 - 5 = 14,
        // and the outline ends at 19 and 25, the last pixel column and row.
        const QPainterPath path = SlantedTabButton::slantPath(width, 26);
        QCOMPARE(path.elementAt(0).x, slant);             // top edge starts after the slant
        QCOMPARE(path.elementAt(2).x, width - 1 - slant); // bottom edge ends before it
        QCOMPARE(path.boundingRect(), QRectF(0, 0, width - 1, 25));
    }

    void pressesOnTheCornerTrianglesDoNotClick_data()
    {
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<int>("clicks");
        QTest::newRow("inside") << QPoint(50, 13) << 1;
        QTest::newRow("top left corner") << QPoint(2, 2) << 0;
        QTest::newRow("bottom right corner") << QPoint(97, 23) << 0;
        // At 100 by 26 the left edge runs from x 8 at the top to 0 at y 25. At y 20 it is at 1.6,
        // so x 6 is inside, though a straight inset of 8 would refuse it. At y 2 it is at about
        // 7.4, which leaves (2, 2) outside.
        QTest::newRow("just inside the slanted left edge") << QPoint(6, 20) << 1;
    }
    void pressesOnTheCornerTrianglesDoNotClick()
    {
        QFETCH(QPoint, position);
        QFETCH(int, clicks);
        SlantedTabButton button;
        button.setText(QStringLiteral("设计"));
        button.setFixedSize(100, 26);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, position);
        QCOMPARE(clicked.count(), clicks);
    }

    void sizeHintFollowsTheCaption()
    {
        SlantedTabButton button;
        QFont font = button.font();
        font.setPixelSize(13);
        button.setFont(font);
        // Taken after setFont(), so the captions are measured in the font the button uses.
        const QFontMetrics metrics(button.font());

        button.setText(QStringLiteral("设计"));
        QCOMPARE(button.sizeHint(), QSize(68, 26));

        // These two captions sit on the boundary of the hint, caption plus 28 with a minimum of
        // 68: 40 + 28 is 68, while 41 + 28 is 69.
        const QString forty = captionWithAdvance(metrics, 40);
        const QString fortyOne = captionWithAdvance(metrics, 41);
        if (forty.isEmpty() || fortyOne.isEmpty())
            QSKIP("The test font offers no captions of advance 40 and 41");
        button.setText(forty);
        QCOMPARE(button.sizeHint(), QSize(68, 26));
        button.setText(fortyOne);
        QCOMPARE(button.sizeHint(), QSize(69, 26));
        button.setText(fortyOne + fortyOne);
        // The doubled caption is measured anew, as kerning at the join may make it differ from
        // twice 41.
        QCOMPARE(button.sizeHint().width(), metrics.horizontalAdvance(fortyOne + fortyOne) + 28);
    }

    void fillShowsTheState_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("down");
        QTest::addColumn<QString>("fill");
        QTest::newRow("normal") << true << false << false << "#3e4452";
        QTest::newRow("checked") << true << true << false << "#52596d";
        QTest::newRow("pressed wins over checked") << true << true << true << "#2c303a";
        QTest::newRow("disabled ignores checked") << false << true << false << "#3e4452";
    }
    void fillShowsTheState()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, checked);
        QFETCH(bool, down);
        QFETCH(QString, fill);
        SlantedTabButton button;
        button.setFixedSize(100, 26);
        // Must come before setChecked(), which a button that is not checkable ignores.
        button.setCheckable(true);
        button.setChecked(checked);
        button.setDown(down);
        button.setEnabled(enabled);
        // Top row inside the outline, clear of the caption and the lines.
        QCOMPARE(QColor(pixelAt(button, QPoint(50, 2))), QColor(fill));
    }

    void checkedTabIsUnderlined()
    {
        SlantedTabButton button;
        button.setFixedSize(100, 26);
        button.setCheckable(true);
        // Tolerance worked out: three quarters of this colour over the checked fill #52596d give
        // about (127, 163, 192), at most 28 per channel from (142, 187, 219) and so within 32. The
        // unchecked fill #3e4452 is 80 away in red alone.
        const QColor underline(QStringLiteral("#8ebbdb"));
        QVERIFY(!closeTo(pixelAt(button, QPoint(50, 24)), underline, 32));
        button.setChecked(true);
        // The 1.5 pixel line on the bottom edge covers three quarters of the row above it.
        QVERIFY(closeTo(pixelAt(button, QPoint(50, 24)), underline, 32));
    }

    void leftAlignedButtonDrawsItsLabelAtTheLeft()
    {
        // Renders the same button with or without icon and caption, all else equal, so the
        // differing columns belong to the label alone.
        const auto render = [](QToolButton& button, bool withLabel) {
            button.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button.setIconSize(QSize(18, 18));
            button.setFixedSize(300, 28);
            button.setText(withLabel ? QStringLiteral("生成布灯") : QString());
            button.setIcon(withLabel ? toolbarIcon(12, 32) : QIcon());
            return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        LeftAlignedToolButton left;
        const QImage labelled = render(left, true);
        // The label starts 7 pixels in and is no wider than icon + caption + 12.
        const int labelRight = 7 + 18 + left.fontMetrics().horizontalAdvance(left.text()) + 12;
        // Clears the button's text, so labelRight has to be computed before this call.
        const QImage bare = render(left, false);
        const auto [first, last] = differingColumns(labelled, bare);
        const QString columns = QStringLiteral("%1-%2, label right %3").arg(first).arg(last).arg(labelRight);
        // The icon may have up to four empty columns of its own after the 7 pixel margin. A label
        // centred in 300 pixels would start far beyond 12.
        QVERIFY2(first >= 7 && first < 12, qPrintable(columns));
        QVERIFY2(last < labelRight, qPrintable(columns));
    }

    void leftAlignedButtonElidesItsCaption()
    {
        LeftAlignedToolButton button;
        button.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button.setIconSize(QSize(18, 18));
        button.setIcon(toolbarIcon(12, 32));
        button.setFixedSize(90, 28);
        // Seventeen full-width characters cannot fit in 90 pixels beside the icon. Without
        // shortening, the caption would run into the last 7 columns, which must stay as in the
        // empty button.
        button.setText(QStringLiteral("一个很长很长很长很长很长的按钮标题"));
        const QImage full = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        button.setText(QString());
        button.setIcon(QIcon());
        const QImage empty = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto [first, last] = differingColumns(full, empty);
        QVERIFY(first >= 7);
        QVERIFY2(last < 90 - 7, qPrintable(QString::number(last)));
    }
};

ORVANE_TEST_MAIN(TestSlantedTab)
#include "tst_slantedtab.moc"
