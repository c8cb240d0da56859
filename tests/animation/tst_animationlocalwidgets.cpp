// The animation editor's own widgets: the slanted authoring tab, the capture button and the media
// library list with its drops and drags.
#include "AnimationFixtures.h"
#include "animation/AssetList.h"
#include "animation/AuthoringTab.h"
#include "animation/CaptureToolButton.h"
#include "support/PaintedTexts.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QTest>
#include <QUrl>


using namespace orvane;
using namespace orvane::testing;

namespace {

// Exposes the list's drag start for the no-current-row case (a real drag would wait for the mouse).
class OpenAssetList : public AssetList {
public:
    using AssetList::startDrag;
};

QMimeData* urlData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Drags `data` onto the list's viewport, where item views receive drags, and drops it there; the
// drop goes to the widget that accepted the drag's entry.
bool dropOn(AssetList& list, const QMimeData& data)
{
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &drop);
    return drop.isAccepted();
}

} // namespace

class TestAnimationLocalWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void authoringTabCaptionAndSizeHint();
    void authoringTabLook_data();
    void authoringTabLook();
    void captureButtonPlate_data();
    void captureButtonPlate();
    void captureButtonCaption();
    void assetListDrop_data();
    void assetListDrop();
    void assetListDragEnter();
    void assetListDragData();
};

void TestAnimationLocalWidgets::authoringTabCaptionAndSizeHint()
{
    AuthoringTab tab;
    tab.setText(QStringLiteral("属性参数 /"));
    QCOMPARE(tab.sizeHint(), QSize(tab.fontMetrics().horizontalAdvance(QStringLiteral("属性参数 /")) + 22, 24));
    tab.resize(tab.sizeHint());
    QCOMPARE(paintedTexts(&tab), QStringList{QStringLiteral("属性参数")});
    tab.setText(QStringLiteral("  Project / "));
    QCOMPARE(paintedTexts(&tab), QStringList{QStringLiteral("Project")});
}

void TestAnimationLocalWidgets::authoringTabLook_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("caption");
    QTest::newRow("checked") << true << QStringLiteral("#52596d") << QStringLiteral("#a1ccdf");
    QTest::newRow("not checked") << false << QStringLiteral("#3e4452") << QStringLiteral("#d9d9d9");
}

void TestAnimationLocalWidgets::authoringTabLook()
{
    QFETCH(bool, checked);
    QFETCH(QString, plate);
    QFETCH(QString, caption);
    const QColor underline = QColor::fromString("#8ebbdb");
    AuthoringTab tab;
    tab.setCheckable(true);
    tab.setChecked(checked);
    tab.setText(QStringLiteral("工程浏览 /"));
    tab.resize(120, 24);
    const QImage image = rendered(tab);
    const int h = tab.height();
    // The plate leans right: its top row starts at x 7, its bottom row ends at w - 7.
    QVERIFY(near(image.pixel(60, 2), QColor::fromString(plate)));
    QVERIFY(near(image.pixel(116, 2), QColor::fromString(plate)));
    QVERIFY(!near(image.pixel(116, h - 3), QColor::fromString(plate)));
    QVERIFY(!near(image.pixel(2, 2), QColor::fromString(plate)));
    QVERIFY(near(image.pixel(2, h - 3), QColor::fromString(plate)));
    QVERIFY(countNear(image, QRect(9, 0, 100, h - 2), QColor::fromString(caption)) > 0);
    // The underline is a one-pixel line on the bottom edge, antialiased over the two lowest rows.
    for (int x : {15, 100}) {
        const QRgb low = image.pixel(x, h - 1);
        const QRgb above = image.pixel(x, h - 2);
        if (checked) {
            QVERIFY(!near(low, QColor::fromString(plate)));
            QVERIFY(qBlue(low) > QColor::fromString(plate).blue() && qBlue(low) < underline.blue() + 6);
        } else {
            QVERIFY(near(low, QColor::fromString(plate)) && near(above, QColor::fromString(plate)));
        }
    }
}

void TestAnimationLocalWidgets::captureButtonPlate_data()
{
    QTest::addColumn<bool>("down");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("plate");
    QTest::newRow("pressed under the mouse") << true << true << QStringLiteral("#3b5668");
    QTest::newRow("pressed") << true << false << QStringLiteral("#3b5668");
    QTest::newRow("mouse over") << false << true << QStringLiteral("#567281");
    QTest::newRow("normal") << false << false << QStringLiteral("#496171");
}

void TestAnimationLocalWidgets::captureButtonPlate()
{
    QFETCH(bool, down);
    QFETCH(bool, hovered);
    QFETCH(QString, plate);
    CaptureToolButton button;
    button.setText(QStringLiteral("采集到综合"));
    button.resize(100, 80);
    button.setDown(down);
    button.setAttribute(Qt::WA_UnderMouse, hovered);
    const QImage image = rendered(button);
    QVERIFY(near(image.pixel(50, 5), QColor::fromString(plate)));
    // Slanted: the top left and bottom right corners stay outside the plate.
    QVERIFY(!near(image.pixel(5, 4), QColor::fromString(plate)));
    QVERIFY(!near(image.pixel(95, 75), QColor::fromString(plate)));
    QVERIFY(near(image.pixel(5, 75), QColor::fromString(plate)));
}

void TestAnimationLocalWidgets::captureButtonCaption()
{
    CaptureToolButton button;
    button.setText(QStringLiteral("采集到综合"));
    QPixmap red(40, 40);
    red.fill(Qt::red);
    button.setIcon(QIcon(red));
    button.setIconSize(QSize(40, 40));
    button.resize(100, 80);
    QCOMPARE(paintedTexts(&button), QStringList{QStringLiteral("采集到综合")});
    const QImage image = rendered(button);
    // The icon sits centred from the top edge 10; the caption below it, in its own colour.
    QCOMPARE(countNear(image, QRect(30, 10, 40, 40), Qt::red, 10), 1600);
    QCOMPARE(countNear(image, QRect(0, 0, 100, 10), Qt::red, 10), 0);
    QVERIFY(countNear(image, QRect(10, 53, 80, 22), QColor::fromString("#d2dae5")) > 0);
    // The accent line along the bottom edge, antialiased into the plate's last row.
    const QColor plate = QColor::fromString("#496171");
    for (int x : {10, 50, 85})
        QVERIFY2(qBlue(image.pixel(x, 77)) > plate.blue() + 30, qPrintable(QString::number(x)));
}

void TestAnimationLocalWidgets::assetListDrop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("imported");
    QTest::newRow("two files and a web address")
        << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/a.mp4")),
                       QUrl(QStringLiteral("https://example.com/b.mp4")),
                       QUrl::fromLocalFile(QStringLiteral("/media/c.png"))}
        << QStringList{QStringLiteral("/media/a.mp4"), QStringLiteral("/media/c.png")};
    QTest::newRow("only a web address") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/b.mp4"))}
                                        << QStringList{};
}

void TestAnimationLocalWidgets::assetListDrop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, imported);
    AssetList list;
    list.setDragEnabled(true);
    list.setAcceptDrops(true);
    for (const char* name : {"one", "two"}) {
        auto* item = new QListWidgetItem(QString::fromLatin1(name), &list);
        item->setData(AssetList::PathRole, QStringLiteral("/media/%1.png").arg(QLatin1String(name)));
    }
    list.setCurrentRow(0);
    QList<QStringList> calls;
    list.filesDropped = [&calls](const QStringList& paths) { calls << paths; };
    std::unique_ptr<QMimeData> data(urlData(urls));
    QVERIFY(dropOn(list, *data));
    QCOMPARE(calls, QList<QStringList>{imported});
    // A drop never moves or adds the list's own rows.
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.item(0)->text(), QStringLiteral("one"));

    // Without a callback the drop is still taken, so nothing falls through to the list's own moves.
    list.filesDropped = nullptr;
    QVERIFY(dropOn(list, *data));
    QCOMPARE(list.count(), 2);
}

void TestAnimationLocalWidgets::assetListDragEnter()
{
    AssetList list;
    list.setAcceptDrops(true);
    std::unique_ptr<QMimeData> files(urlData({QUrl::fromLocalFile(QStringLiteral("/media/a.mp4"))}));
    QDragEnterEvent withUrls(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &withUrls);
    QVERIFY(withUrls.isAccepted());
    QMimeData text;
    text.setText(QStringLiteral("plain text"));
    QDragEnterEvent withoutUrls(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    withoutUrls.ignore();
    QCoreApplication::sendEvent(list.viewport(), &withoutUrls);
    QVERIFY(!withoutUrls.isAccepted());
}

void TestAnimationLocalWidgets::assetListDragData()
{
    OpenAssetList list;
    QCOMPARE(list.dragData(), nullptr);
    list.startDrag(Qt::CopyAction); // no current row: returns without a drag
    auto* item = new QListWidgetItem(QStringLiteral("clip"), &list);
    item->setData(Qt::UserRole, QStringLiteral("asset-1"));
    item->setData(AssetList::PathRole, QStringLiteral("/media/clip 1.mp4"));
    new QListWidgetItem(QStringLiteral("other"), &list);
    list.item(1)->setData(AssetList::PathRole, QStringLiteral("/media/other.mp4"));
    list.item(1)->setSelected(true);
    list.setCurrentRow(0, QItemSelectionModel::NoUpdate);
    std::unique_ptr<QMimeData> data(list.dragData());
    QVERIFY(data);
    // Only the current row, as one local-file URL, whatever else is selected.
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/clip 1.mp4"))});
    QCOMPARE(data->formats(), QStringList{QStringLiteral("text/uri-list")});
}

ORVANE_TEST_MAIN(TestAnimationLocalWidgets)
#include "tst_animationlocalwidgets.moc"
