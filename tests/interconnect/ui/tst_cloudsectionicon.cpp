// Cloud section icons: every key draws its own shape, aliases match, unknown keys get the default,
// and the colour only changes the strokes.
#include "interconnect/ui/CloudSectionIcon.h"

#include <QImage>
#include <QTest>

using namespace orvane;

namespace {

// Both the shape test and the colour test run over this list, so a new icon is covered only once
// its key is added here. Aliases must stay out, because they draw the same picture as their key
// and would fail the shape test.
const QStringList kKeys = {"contacts", "chat",    "notifications", "connected", "locked", "unlocked",
                           "devices",  "receive", "overview",      "public",    "growth", "ledger",
                           "shop",     "orders",  "audit",         "all",       "mine",   "shared",
                           "team",     "users",   "invitations",   "groups",    "trash",  "session"};

// A 24 by 24 icon at a pixel ratio of 2 gives an image of 48 by 48. ARGB32 keeps colours without
// the alpha multiplied in, so a pixel can be compared directly with the stroke colour.
QImage render(const QString& key, const QColor& colour = QColor(0x20, 0x40, 0x60))
{
    const QIcon icon = cloudSectionIcon(key, colour);
    return icon.pixmap(QSize(24, 24), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Rows [from, to) of two images hold the same pixels.
bool sameRows(const QImage& a, const QImage& b, int from, int to)
{
    // Both images must have the same size and format, since the line length is taken from the
    // first. render() ensures that.
    for (int y = from; y < to; ++y) {
        if (memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.bytesPerLine())) != 0)
            return false;
    }
    return true;
}

// Opaque stroke pixels carry the stroke colour, give or take the rounding of antialiasing.
bool near(QRgb pixel, const QColor& colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 1 && qAbs(qGreen(pixel) - colour.green()) <= 1 &&
           qAbs(qBlue(pixel) - colour.blue()) <= 1;
}

} // namespace

class TestCloudSectionIcon : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pixmapIsTwiceTheLogicalSize();
    void aliasesDrawTheSameIcon_data();
    void aliasesDrawTheSameIcon();
    void unknownKeysGetTheDefault_data();
    void unknownKeysGetTheDefault();
    void everyKnownKeyHasItsOwnShape();
    void colourChangesOnlyTheStrokes();
    void lockIconsShareBodyAndKeyhole();
};

void TestCloudSectionIcon::pixmapIsTwiceTheLogicalSize()
{
    // The icon holds a single pixmap of 48 by 48, twice the logical 24 by 24. The transparent
    // corners show that no background is painted.
    const QIcon icon = cloudSectionIcon(QStringLiteral("chat"), Qt::black);
    const QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes.size(), 1);
    QCOMPARE(sizes.first(), QSize(48, 48));
    const QImage image = render(QStringLiteral("chat"));
    QCOMPARE(image.size(), QSize(48, 48));
    for (const QPoint corner : {QPoint(0, 0), QPoint(47, 0), QPoint(0, 47), QPoint(47, 47)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
}

void TestCloudSectionIcon::aliasesDrawTheSameIcon_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("alias");
    QTest::newRow("profile card") << "contacts"
                                  << "profileCard";
    QTest::newRow("profile") << "contacts"
                             << "profile";
    QTest::newRow("grants") << "team"
                            << "grants";
}

void TestCloudSectionIcon::aliasesDrawTheSameIcon()
{
    QFETCH(QString, key);
    QFETCH(QString, alias);
    QCOMPARE(render(alias), render(key));
}

void TestCloudSectionIcon::unknownKeysGetTheDefault_data()
{
    // Keys are matched exactly, so a capital letter or a leading blank already makes a key
    // unknown.
    QTest::addColumn<QString>("key");
    QTest::newRow("capital") << "Contacts";
    QTest::newRow("leading blank") << " contacts";
    QTest::newRow("empty") << "";
    QTest::newRow("other") << "anything";
}

void TestCloudSectionIcon::unknownKeysGetTheDefault()
{
    QFETCH(QString, key);
    // Any unknown key can stand for the default here. The next test shows that the default differs
    // from the picture of each listed key.
    QCOMPARE(render(key), render(QStringLiteral("no-such-key")));
}

void TestCloudSectionIcon::everyKnownKeyHasItsOwnShape()
{
    QList<QImage> images;
    for (const QString& key : kKeys)
        images.append(render(key));
    // The default joins as the last image, one past the end of kKeys, which is why the names below
    // fall back to "default".
    images.append(render(QStringLiteral("no-such-key")));
    for (int i = 0; i < images.size(); ++i) {
        const QString name = i < kKeys.size() ? kKeys.at(i) : QStringLiteral("default");
        // Looks for one pixel that is not fully transparent, so an icon that draws nothing is
        // reported as such and not merely as different from the others.
        bool inked = false;
        for (int y = 0; y < 48 && !inked; ++y) {
            for (int x = 0; x < 48 && !inked; ++x)
                inked = qAlpha(images.at(i).pixel(x, y)) > 0;
        }
        QVERIFY2(inked, qPrintable(name + " draws nothing"));
        // Starting after `i` compares each pair once: 25 images make 300 pairs.
        for (int j = i + 1; j < images.size(); ++j) {
            const QString other = j < kKeys.size() ? kKeys.at(j) : QStringLiteral("default");
            QVERIFY2(images.at(i) != images.at(j), qPrintable(name + " looks like " + other));
        }
    }
}

void TestCloudSectionIcon::colourChangesOnlyTheStrokes()
{
    const QColor red(200, 10, 10);
    const QColor blue(10, 20, 230);
    for (const QString& key : kKeys) {
        const QImage a = render(key, red);
        const QImage b = render(key, blue);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                const QRgb pa = a.pixel(x, y);
                const QRgb pb = b.pixel(x, y);
                // Equal alpha everywhere means that the colour does not alter the shape.
                QCOMPARE(qAlpha(pa), qAlpha(pb));
                // Only opaque pixels are compared by colour. At the antialiased edges, low alpha
                // makes the rounding error in the colour too large for near().
                if (qAlpha(pa) == 255) {
                    QVERIFY(near(pa, red));
                    QVERIFY(near(pb, blue));
                }
            }
        }
    }
}

void TestCloudSectionIcon::lockIconsShareBodyAndKeyhole()
{
    const QImage locked = render(QStringLiteral("locked"));
    const QImage unlocked = render(QStringLiteral("unlocked"));
    // The body starts at 10 units (20 px); the shackle's legs end with their round caps above 22 px.
    QVERIFY(sameRows(locked, unlocked, 22, 48));
    // Above row 20 only the shackle is drawn, and it must differ. Rows 20 and 21 are in neither
    // check, because there the ends of the shackle overlap the top of the body.
    QVERIFY(!sameRows(locked, unlocked, 0, 20));
}

ORVANE_TEST_MAIN(TestCloudSectionIcon)
#include "tst_cloudsectionicon.moc"
