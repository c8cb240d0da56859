// The workspace window's building blocks: dashboard message pages, labels, card sizes, the
// navigation badge and the cover placeholder.
#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "cloud/workspace/CloudDashboardWidget.h"
#include "cloud/workspace/CloudNavigationDelegate.h"
#include "cloud/workspace/WorkspacePainting.h"
#include "i18n/UiLanguage.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

using namespace orvane;

namespace {

// One rail entry of 48 × 38 painted by the delegate onto a white image.
QImage paintedRailEntry(qint64 unread, bool selected)
{
    QStandardItemModel model;
    auto* item = new QStandardItem;
    // The delegate finds the section key under UserRole and the unread count under UserRole + 1;
    // the count goes in as qint64 so large values survive.
    item->setData(QStringLiteral("chat"), Qt::UserRole);
    item->setData(unread, Qt::UserRole + 1);
    // The model takes ownership of the item, which is why nothing deletes it here.
    model.appendRow(item);

    QImage image(48, 38, QImage::Format_ARGB32_Premultiplied);
    // On white, a pixel the delegate did not touch still reads as exactly white, which the
    // callers' probes depend on.
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 48, 38);
    option.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
    // The same blue that selectedEntryIsTinted looks for in the icon; change both together.
    option.palette.setColor(QPalette::Highlight, QColor(QStringLiteral("#1686ed")));
    QPainter painter(&image);
    CloudNavigationDelegate delegate;
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

} // namespace

// Tests the widgets by their properties and the painters by single pixels of an off-screen image.
// The probe positions follow from the sizes fixed here, 48 × 38 for a rail entry and 200 × 160 for
// a cover, so changing a size means working out the positions again.
class TestWorkspaceWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dashboardOpensOnTheLoadingMessage()
    {
        // The language is shared by the whole process, so it is set here and not assumed; the
        // texts below are the Chinese ones.
        setUiLanguage(false);
        CloudDashboardWidget dashboard;
        QCOMPARE(dashboard.objectName(), QStringLiteral("cloudDashboard"));
        QVERIFY(dashboard.widgetResizable());
        QCOMPARE(dashboard.frameShape(), QFrame::NoFrame);
        QCOMPARE(dashboard.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(dashboard.accentColor, QColor(QStringLiteral("#426b96")));
        QCOMPARE(dashboard.trackColor, QColor(QStringLiteral("#d5deea")));
        QCOMPARE(dashboard.textColor, QColor(QStringLiteral("#233344")));
        // Both hooks start out unset and test as false until an owner assigns them.
        QVERIFY(!dashboard.sectionRequested);
        QVERIFY(!dashboard.contextMenuRequested);

        // The constructor alone puts the loading page in place; the dashboard is never shown in
        // this test.
        QWidget* content = dashboard.widget();
        QVERIFY(content);
        QCOMPARE(content->objectName(), QStringLiteral("CloudDashboardContent"));
        auto* title = content->findChild<QLabel*>(QStringLiteral("CloudPageTitle"));
        auto* message = content->findChild<QLabel*>(QStringLiteral("cloudDashboardMessage"));
        QVERIFY(title && message);
        QCOMPARE(title->text(), QStringLiteral("工作台概览"));
        QCOMPARE(message->text(), QStringLiteral("正在读取云端统计…"));
    }

    void messagePagesReplaceTheContent()
    {
        setUiLanguage(false);
        CloudDashboardWidget dashboard;
        // A QPointer turns null when the page is deleted, so the old page can be watched without
        // touching freed memory.
        QPointer<QWidget> before = dashboard.widget();
        showDashboardMessage(&dashboard, QStringLiteral("请重新登录"), QStringLiteral("<b>之前的私有资料已清除。</b>"));
        QWidget* content = dashboard.widget();
        QVERIFY(content != before.data());
        // The old page leaves the area at once and is gone once the event loop turns.
        QVERIFY(!before || before->parent() == nullptr);
        QTRY_VERIFY(before.isNull());

        // Searched from the dashboard down and only after the old page is gone, so a second title
        // would mean that two pages overlap.
        const auto titles = dashboard.findChildren<QLabel*>(QStringLiteral("CloudPageTitle"));
        QCOMPARE(titles.size(), 1);
        QCOMPARE(titles.front()->text(), QStringLiteral("请重新登录"));
        auto* message = content->findChild<QLabel*>(QStringLiteral("cloudDashboardMessage"));
        // Service texts may hold markup; they are shown as they are.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QVERIFY(message->wordWrap());
        QCOMPARE(message->text(), QStringLiteral("<b>之前的私有资料已清除。</b>"));

        auto* layout = qobject_cast<QVBoxLayout*>(content->layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(4, 0, 12, 8));
        QCOMPARE(layout->spacing(), 16);
        // Title, message and a closing spacer, in that order.
        QCOMPARE(layout->count(), 3);
        QVERIFY(layout->itemAt(2)->spacerItem());

        // This swaps in yet another page and returns its empty layout for the caller to fill.
        // `content`, `layout` and `message` belong to the page just replaced and must not be used
        // from here on.
        QVBoxLayout* fresh = resetDashboardContent(&dashboard);
        QCOMPARE(fresh->count(), 0);
        QCOMPARE(dashboard.widget()->objectName(), QStringLiteral("CloudDashboardContent"));
    }

    void labelsNamedOnlyWhenAsked_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("objectName");
        QTest::newRow("named") << QByteArray("CloudMuted") << "CloudMuted";
        // The empty array stands for "no name" and is turned into a null pointer at the call, as
        // the name is passed as a plain C string.
        QTest::newRow("no name") << QByteArray() << "";
    }

    void labelsNamedOnlyWhenAsked()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, objectName);
        QWidget parent;
        QLabel* label =
            makeCloudLabel(QStringLiteral("a <i>b</i>"), &parent, name.isEmpty() ? nullptr : name.constData());
        QCOMPARE(label->parent(), &parent);
        QCOMPARE(label->objectName(), objectName);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());
    }

    void cardSizesFollowTheMode()
    {
        CloudAssetCardDelegate delegate(nullptr, QColor(QStringLiteral("#ffffff")), QColor(QStringLiteral("#d5deea")),
                                        QColor(QStringLiteral("#233344")), QColor(QStringLiteral("#788ba1")),
                                        QColor(QStringLiteral("#426b96")));
        QVERIFY(delegate.compact);
        QVERIFY(!delegate.menuRequested);
        QCOMPARE(delegate.accentColor, QColor(QStringLiteral("#426b96")));
        // Empty option and index are enough, since the size depends on the mode alone.
        QCOMPARE(delegate.sizeHint({}, {}), QSize(244, 224));
        // The mode is read at each call, so the same delegate gives the larger size straight after
        // the switch.
        delegate.compact = false;
        QCOMPARE(delegate.sizeHint({}, {}), QSize(320, 280));
    }

    void unreadBadge_data()
    {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<bool>("badge");
        QTest::newRow("none") << qint64(0) << false;
        QTest::newRow("negative") << qint64(-3) << false;
        QTest::newRow("one") << qint64(1) << true;
        // Above 2,147,483,647, the largest 32-bit int, so the count has to travel as qint64 from
        // this column to the item.
        QTest::newRow("beyond int") << qint64(5'000'000'000) << true;
    }

    void unreadBadge()
    {
        QFETCH(qint64, unread);
        QFETCH(bool, badge);
        const QImage image = paintedRailEntry(unread, false);
        // Top middle of the badge, above the digits (rect right edge is 47).
        const QColor probe = image.pixelColor(47 - 13, 4);
        // Comparing the match with the flag lets one line demand the badge in some rows and its
        // absence in the others.
        QCOMPARE(probe == QColor(QStringLiteral("#de554d")), badge);
        // x = 17 lies left of the badge even at its widest, so the badge must not grow this far
        // for large counts.
        QCOMPARE(image.pixelColor(47 - 30, 4), QColor(Qt::white));
    }

    void largeCountsShowNinetyNinePlus()
    {
        const QImage hundred = paintedRailEntry(100, false);
        // Both counts pass the limit and must give the same image pixel for pixel; 99 is the last
        // count drawn with its own digits.
        QCOMPARE(paintedRailEntry(100000, false), hundred);
        QVERIFY(paintedRailEntry(99, false) != hundred);
    }

    void selectedEntryIsTinted()
    {
        const QImage image = paintedRailEntry(0, true);
        // The highlight at alpha 32 over white, inside the inset rounded background.
        const QColor tint = image.pixelColor(10, 19);
        // Blending #1686ed at 32/255 over white gives about (226, 240, 253). Asking only for blue
        // above red leaves room for rounding.
        QVERIFY2(tint != QColor(Qt::white) && tint.blue() > tint.red(), qPrintable(tint.name()));
        // The inset leaves the outer 5 pixels untouched.
        QCOMPARE(image.pixelColor(2, 19), QColor(Qt::white));
        // The icon is drawn anew in the highlight colour.
        bool highlightSeen = false;
        // The 24 × 24 square centred in the entry: x 12 to 35, y 7 to 30. One pixel of the pure
        // colour is enough, as smoothed edges are blends.
        for (int y = 7; y < 31 && !highlightSeen; ++y)
            for (int x = 12; x < 36 && !highlightSeen; ++x)
                highlightSeen = image.pixelColor(x, y) == QColor(QStringLiteral("#1686ed"));
        QVERIFY(highlightSeen);
    }

    void placeholderDrawsTheKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("line");
        // Offsets count from the image centre (100, 80), so (-32, 0) probes pixel (68, 80). `line`
        // tells whether that pixel has the pen colour.
        QTest::newRow("project star is filled") << "project" << QPoint(0, 0) << true;
        QTest::newRow("video triangle is filled") << "video" << QPoint(0, 0) << true;
        QTest::newRow("video frame") << "video" << QPoint(-32, 0) << true;
        QTest::newRow("image centre is empty") << "image" << QPoint(0, 0) << false;
        QTest::newRow("image frame") << "image" << QPoint(0, -25) << true;
        QTest::newRow("chip inner square") << "controller" << QPoint(-10, 0) << true;
        // An empty kind is drawn as the chip too, the same figure as "controller"; the probe is
        // pixel (100, 54).
        QTest::newRow("chip pin") << "" << QPoint(0, -26) << true;
        QTest::newRow("chip centre is empty") << "controller" << QPoint(0, 0) << false;
    }

    void placeholderDrawsTheKind()
    {
        QFETCH(QString, kind);
        QFETCH(QPoint, offset);
        QFETCH(bool, line);
        QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before any pixel of the image is read.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            paintAssetPlaceholder(&painter, image.rect(), kind);
        }
        const QColor pen(QStringLiteral("#c1d2e2"));
        QCOMPARE(image.pixelColor(100 + offset.x(), 80 + offset.y()) == pen, line);
        // The background differs from corner to corner. The first pixel must match exactly, while
        // the opposite one may be off by 2 per channel, since it need not reach the end colour.
        // With a transparent start, both probes also show that the whole rectangle is painted.
        QCOMPARE(image.pixelColor(0, 0), QColor(QStringLiteral("#233044")));
        const QColor far = image.pixelColor(199, 159);
        QVERIFY2(qAbs(far.red() - 0x4e) <= 2 && qAbs(far.blue() - 0x77) <= 2, qPrintable(far.name()));
    }
};

ORVANE_TEST_MAIN(TestWorkspaceWidgets)
#include "tst_workspacewidgets.moc"
