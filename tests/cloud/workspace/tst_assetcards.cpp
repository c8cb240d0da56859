// The gallery's asset cards: where their parts lie, what they paint and the three-dot mark.
#include "cloud/workspace/CloudAssetCardDelegate.h"
#include "i18n/UiLanguage.h"
#include "support/PaintedTexts.h"

#include <QImage>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Tests a card delegate on three levels: geometry and text functions on plain values, single cards
// painted offscreen, and mouse releases sent to the delegate directly or through a shown list. The
// helpers build asset records as JSON and pass them through a model, with the record under
// Qt::UserRole and the cover image one role above it. The geometry rows tie the levels together,
// because the sampled pixels and click points lie in the rectangles they pin down. The interface
// language is shared state, so the tests that compare texts set it before they paint or format.
QJsonObject record(const QJsonObject& version, const QJsonObject& owner = {}, bool pinned = false)
{
    QJsonObject object{{QStringLiteral("id"), QStringLiteral("a")},
                       {QStringLiteral("title"), QStringLiteral("灯光秀")},
                       {QStringLiteral("owner"), owner},
                       {QStringLiteral("is_pinned"), pinned}};
    // An empty version leaves the key out instead of storing an empty object, so the "no version"
    // row gets a record without any current_version.
    if (!version.isEmpty())
        object.insert(QStringLiteral("current_version"), version);
    return object;
}

QJsonObject version(const QString& kind, const QString& status, qint64 bytes)
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("status"), status}, {QStringLiteral("byte_size"), bytes}};
}

// The delegate belongs to `parent`, so callers never delete it. The colours differ from one
// another so that a sampled pixel tells which one was used: the tests expect white for the card,
// green for the plain outline and blue for the accent.
CloudAssetCardDelegate* makeDelegate(QObject* parent)
{
    return new CloudAssetCardDelegate(parent, QColor(Qt::white), QColor(Qt::green), QColor(Qt::black), QColor(Qt::gray),
                                      QColor(Qt::blue));
}

// One large card of `record` (with `cover` when not null) painted at (0, 0) onto black.
QImage paintedCard(const QJsonObject& asset, const QImage& cover, QStyle::State state)
{
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(asset, Qt::UserRole);
    // Without a cover the role stays unset, so the delegate meets an item that has no image rather
    // than one that holds a null image.
    if (!cover.isNull())
        item->setData(cover, Qt::UserRole + 1);
    model.appendRow(item);
    // This local object owns the delegate and deletes it when the function returns. It is declared
    // after the model, so the delegate goes first and the model outlives it.
    QObject owner;
    CloudAssetCardDelegate* delegate = makeDelegate(&owner);
    delegate->compact = false;
    QImage image(320, 280, QImage::Format_ARGB32);
    // The black ground differs from the card's white, so a pixel the delegate did not touch can be
    // told from the card.
    image.fill(Qt::black);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 320, 280);
    option.state = QStyle::State_Enabled | state;
    QPainter painter(&image);
    delegate->paint(&painter, option, model.index(0, 0));
    return image;
}

// Paints the card onto a device that records text instead of pixels and returns the recorded runs
// in drawing order. The item carries no cover, and `compact` picks the small or the large layout
// on the same 320 × 280 rectangle.
QStringList paintedTexts(const QJsonObject& asset, bool compact)
{
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(asset, Qt::UserRole);
    model.appendRow(item);
    QObject owner;
    CloudAssetCardDelegate* delegate = makeDelegate(&owner);
    delegate->compact = compact;
    TextRecordingDevice device(QSize(320, 280));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 320, 280);
    QPainter painter(&device);
    delegate->paint(&painter, option, model.index(0, 0));
    // Painting is finished before the recorded texts are read from the device.
    painter.end();
    return device.texts();
}

} // namespace

// Qt Test runs a test method once for each row of its _data twin. QFETCH and QTEST find a column
// by its name, and the type must be the one given to addColumn, so a renamed or retyped column has
// to change in both methods.
class TestAssetCards : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometryFollowsTheItemRectangle_data()
    {
        QTest::addColumn<QRect>("item");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QRect>("cover");
        QTest::addColumn<QRect>("title");
        QTest::addColumn<QRect>("mark");
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<QRect>("info");
        QTest::addColumn<QRect>("badge");
        QTest::addColumn<qreal>("dotX");
        QTest::addColumn<qreal>("dotY");
        // QRect built from two points includes both corners, so the width is x2 - x1 + 1: span(6,
        // 6, 313, 177) is 308 × 172. The expected values are thus the first and last pixel of each
        // part.
        const auto span = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
        // The card is the item less 6 pixels on each side, so it spans 6 to 313 across. The title
        // stops at 269, short of the mark that starts at 277, while the owner and info lines below
        // run on to 299.
        QTest::newRow("large 320 × 280") << QRect(0, 0, 320, 280) << false << span(6, 6, 313, 177)
                                         << span(20, 189, 269, 210) << span(277, 185, 304, 212)
                                         << span(20, 215, 299, 234) << span(20, 239, 299, 258) << span(262, 16, 302, 37)
                                         << 290.0 << 198.0;
        // The offset origin catches geometry that forgets the item's position: the card starts at
        // (16, 26), not (6, 6). The small cover is 116 pixels high where the large one has 172,
        // and the mark keeps its 28 × 28 size.
        QTest::newRow("small 244 × 224 away from the origin")
            << QRect(10, 20, 244, 224) << true << span(16, 26, 247, 141) << span(30, 153, 203, 174)
            << span(211, 149, 238, 176) << span(30, 179, 233, 198) << span(30, 203, 233, 222) << span(196, 36, 236, 57)
            << 224.0 << 162.0;
    }

    void geometryFollowsTheItemRectangle()
    {
        QFETCH(QRect, item);
        QFETCH(bool, compact);
        const AssetCardGeometry geometry = assetCardGeometry(item, compact);
        QCOMPARE(geometry.card, item.adjusted(6, 6, -6, -6));
        QTEST(geometry.cover, "cover");
        QTEST(geometry.title, "title");
        QTEST(geometry.mark, "mark");
        QTEST(geometry.owner, "owner");
        QTEST(geometry.info, "info");
        QTEST(geometry.badge, "badge");
        QFETCH(qreal, dotX);
        QFETCH(qreal, dotY);
        // The three dots share one height and stand 5 pixels apart around the middle one. For the
        // large card that gives x = 285, 290 and 295 at y = 198, inside the mark's 277 to 304.
        QCOMPARE(geometry.dots, (QList<QPointF>{{dotX - 5, dotY}, {dotX, dotY}, {dotX + 5, dotY}}));
    }

    void coversAreFittedAndCentred_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRect>("target");
        // The height limits the scale: 172 / 360 × 640 is 305.8, cut to 305. That leaves 3 of the
        // 308 pixels, and half of them, 1.5, rounds up to 2, so the cover starts at 6 + 2 = 8 and
        // the right band is one pixel narrower than the left.
        QTest::newRow("wide cover on a large card") << QSize(640, 360) << QRect(8, 6, 305, 172);
        // The width becomes 172 / 400 × 100 = 43. Half of the spare 265 pixels is 132.5, rounded
        // up to 133, which puts the left edge at 139.
        QTest::newRow("tall cover") << QSize(100, 400) << QRect(139, 6, 43, 172);
        // A cover smaller than its space is scaled up as well: 172 / 20 × 30 = 258 wide, with 25
        // pixels free on each side.
        QTest::newRow("small cover is enlarged") << QSize(30, 20) << QRect(31, 6, 258, 172);
        QTest::newRow("exact fit") << QSize(308, 172) << QRect(6, 6, 308, 172);
    }

    void coversAreFittedAndCentred()
    {
        QFETCH(QSize, image);
        QTEST(assetCoverTarget(QRect(QPoint(6, 6), QPoint(313, 177)), image), "target");
    }

    void largeCardDrawsItsCoverOnDarkBands()
    {
        // The same 640 × 360 shape as in the fitting rows, so the red area must run from x = 8 to
        // 312 and from y = 6 to 177. The samples below sit on or next to those edges, where an
        // offset of one pixel would show.
        QImage cover(640, 360, QImage::Format_RGB32);
        cover.fill(Qt::red);
        const QImage image = paintedCard(record(version(QStringLiteral("image"), QStringLiteral("ready"), 10)), cover,
                                         QStyle::State_None);
        QCOMPARE(image.pixelColor(160, 91), QColor(Qt::red));
        QCOMPARE(image.pixelColor(8, 100), QColor(Qt::red));
        QCOMPARE(image.pixelColor(312, 100), QColor(Qt::red));
        QCOMPARE(image.pixelColor(160, 7), QColor(Qt::red));
        QCOMPARE(image.pixelColor(160, 177), QColor(Qt::red));
        // Column 7 belongs to the cover's space but not to the fitted image, so it shows the dark
        // band.
        QCOMPARE(image.pixelColor(7, 100), QColor(QStringLiteral("#18212d")));
        QCOMPARE(image.pixelColor(160, 200), QColor(Qt::white)); // the card below the cover
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::black));     // outside the card
    }

    void outlineMarksSelectionAndHover_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expect");
        // The words name the rule for the edge pixel, not a colour: "border" and "accent" allow
        // for the blending of a half-covered pixel, while "exact accent" demands the pure colour.
        QTest::newRow("plain") << int(QStyle::State_None) << QStringLiteral("border");
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << QStringLiteral("accent");
        QTest::newRow("selected") << int(QStyle::State_Selected) << QStringLiteral("exact accent");
    }

    void outlineMarksSelectionAndHover()
    {
        QFETCH(int, state);
        QFETCH(QString, expect);
        const QImage image =
            paintedCard(record(version(QStringLiteral("video"), QStringLiteral("ready"), 1)), {}, QStyle::State(state));
        // The left edge below the cover: a 1-pixel pen half covers pixel 6, a 2-pixel pen all of it.
        const QColor edge = image.pixelColor(6, 250);
        if (expect == QLatin1String("exact accent")) {
            QCOMPARE(edge, QColor(Qt::blue));
        } else if (expect == QLatin1String("accent")) {
            // A hovered edge leans towards blue but must not be pure blue; that difference is what
            // keeps hover apart from selection.
            QVERIFY2(edge.blue() > edge.green() && edge != QColor(Qt::blue), qPrintable(edge.name()));
        } else {
            QVERIFY2(edge.green() > edge.blue(), qPrintable(edge.name()));
        }
    }

    void cardTextsNameTitleOwnerAndVersion_data()
    {
        QTest::addColumn<QJsonObject>("asset");
        QTest::addColumn<bool>("english");
        QTest::addColumn<QStringList>("texts");
        const QJsonObject named{{QStringLiteral("display_name"), QStringLiteral("Ada L.")},
                                {QStringLiteral("username"), QStringLiteral("ada")}};
        // An empty display name counts as missing, so the card falls back to the username and
        // shows "bob".
        const QJsonObject unnamed{{QStringLiteral("display_name"), QString()},
                                  {QStringLiteral("username"), QStringLiteral("bob")}};
        QTest::newRow("unknown kind and status")
            << record(version(QStringLiteral("hologram"), QStringLiteral("melted"), 0), unnamed) << false
            << QStringList{"灯光秀", "bob", "文件 · 未生成预览 · 0 B"};
        // A record without a version still gets a full info line, with the same general kind,
        // status and zero size as unknown values.
        QTest::newRow("no version") << record({}, named) << false
                                    << QStringList{"灯光秀", "Ada L.", "文件 · 未生成预览 · 0 B"};
        // The badge text comes last because it is drawn after the three lines. The size is 1536 /
        // 1024 = 1.5 KB.
        QTest::newRow("pinned project") << record(version(QStringLiteral("project"), QStringLiteral("ready"), 1536),
                                                  named, true)
                                        << false
                                        << QStringList{"灯光秀", "Ada L.", "Orvane 工程 · 可用 · 1.5 KB", "置顶"};
        QTest::newRow("video in English")
            << record(version(QStringLiteral("video"), QStringLiteral("queued"), 2048), named) << true
            << QStringList{"灯光秀", "Ada L.", "Video · Queued · 2.0 KB"};
    }

    void cardTextsNameTitleOwnerAndVersion()
    {
        QFETCH(QJsonObject, asset);
        QFETCH(bool, english);
        QFETCH(QStringList, texts);
        setUiLanguage(english);
        // Text items come in runs of one script each.
        QCOMPARE(paintedTexts(asset, false).join(QString()), texts.join(QString()));
        // The small card must paint the same texts as the large one; only the layout may differ.
        QCOMPARE(paintedTexts(asset, true).join(QString()), texts.join(QString()));
        // The language outlives this method, so Chinese is put back for whatever runs next in the
        // process.
        setUiLanguage(false);
    }

    void infoLineNamesKindStatusAndSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("bytes");
        QTest::addColumn<QString>("info");
        // Sizes from 1024 bytes up are shown with one decimal, so 1024 reads "1.0 KB", while 1
        // stays a plain "1 B".
        QTest::newRow("project ready") << "project"
                                       << "ready" << QJsonValue(1024) << "Orvane 工程 · 可用 · 1.0 KB";
        QTest::newRow("image queued") << "image"
                                      << "queued" << QJsonValue(1) << "图片 · 等待处理 · 1 B";
        QTest::newRow("video processing") << "video"
                                          << "processing" << QJsonValue(0) << "视频 · 正在处理 · 0 B";
        QTest::newRow("controller failed") << "controller"
                                           << "failed" << QJsonValue(0) << "控制器文件 · 处理失败 · 0 B";
        QTest::newRow("other unsupported") << "zip"
                                           << "unsupported" << QJsonValue(0) << "文件 · 原件可下载 · 0 B";
        // Status names are matched with their case: "Ready" is not "ready" and falls back to the
        // text for an unknown status.
        QTest::newRow("status in capitals") << "video"
                                            << "Ready" << QJsonValue(0) << "视频 · 未生成预览 · 0 B";
        // A size sent as a JSON string is not converted to a number, so "2048" counts as 0 bytes.
        QTest::newRow("size as text") << "video"
                                      << "ready" << QJsonValue(QStringLiteral("2048")) << "视频 · 可用 · 0 B";
    }

    void infoLineNamesKindStatusAndSize()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        QFETCH(QJsonValue, bytes);
        setUiLanguage(false);
        const QJsonObject asset{{QStringLiteral("current_version"), QJsonObject{{QStringLiteral("kind"), kind},
                                                                                {QStringLiteral("status"), status},
                                                                                {QStringLiteral("byte_size"), bytes}}}};
        QTEST(assetCardInfoText(asset), "info");
    }

    void markReleaseAsksForTheMenu_data()
    {
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("asked");
        QTest::newRow("left on the mark") << QPointF(290, 198) << int(Qt::LeftButton) << true;
        // The position is rounded to whole pixels before the hit test: (304.4, 212.4) becomes
        // (304, 212), the mark's bottom right pixel. In the next row 304.5 becomes 305, one pixel
        // outside.
        QTest::newRow("rounded onto the last pixel") << QPointF(304.4, 212.4) << int(Qt::LeftButton) << true;
        QTest::newRow("rounded off the mark") << QPointF(304.5, 198) << int(Qt::LeftButton) << false;
        QTest::newRow("right on the mark") << QPointF(290, 198) << int(Qt::RightButton) << false;
        QTest::newRow("left on the cover") << QPointF(160, 90) << int(Qt::LeftButton) << false;
    }

    void markReleaseAsksForTheMenu()
    {
        QFETCH(QPointF, at);
        QFETCH(int, button);
        QFETCH(bool, asked);
        // The single item holds no record, so the hit test has to work from the item rectangle and
        // `compact` alone.
        QStandardItemModel model(1, 1);
        QObject owner;
        CloudAssetCardDelegate* delegate = makeDelegate(&owner);
        delegate->compact = false;
        QModelIndex requested;
        delegate->menuRequested = [&requested](const QModelIndex& index) { requested = index; };
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 320, 280);
        // On a release, button() names the button that went up, while buttons() lists those still
        // held, hence NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::MouseButton(button), Qt::NoButton, Qt::NoModifier);
        const bool handled = delegate->editorEvent(&release, &model, option, model.index(0, 0));
        // The return value and the callback must agree: a release that asks for the menu is
        // consumed, and any other is left to the view.
        QCOMPARE(handled, asked);
        QCOMPARE(requested.isValid(), asked);

        // Without a receiver the mark is an ordinary part of the card.
        delegate->menuRequested = nullptr;
        QVERIFY(!delegate->editorEvent(&release, &model, option, model.index(0, 0)));
    }

    void clickOnAGalleryCardsMarkOpensItsMenu()
    {
        QListWidget gallery;
        gallery.setViewMode(QListView::IconMode);
        gallery.setGridSize(QSize(244, 224));
        gallery.resize(800, 300);
        // `compact` keeps its default here, while the mark is looked up below with the small
        // layout, so the test also relies on small cards being the default.
        CloudAssetCardDelegate* delegate = makeDelegate(&gallery);
        gallery.setItemDelegate(delegate);
        // Two cards are needed to show that the callback receives the index of the clicked card
        // and not simply the first one.
        for (int n = 0; n < 2; ++n) {
            auto* item = new QListWidgetItem(QStringLiteral("card %1").arg(n), &gallery);
            item->setData(Qt::UserRole, record(version(QStringLiteral("image"), QStringLiteral("ready"), n)));
        }
        QList<int> menus;
        delegate->menuRequested = [&](const QModelIndex& index) {
            gallery.setCurrentRow(index.row());
            menus.append(index.row());
        };
        gallery.show();
        // The item rectangles and clicks below need a list that is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&gallery));

        const QRect second = gallery.visualItemRect(gallery.item(1));
        const QRect mark = assetCardGeometry(second, true).mark;
        // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to
        // the list widget around it.
        QTest::mouseClick(gallery.viewport(), Qt::RightButton, {}, mark.center());
        QVERIFY(menus.isEmpty());
        QTest::mouseClick(gallery.viewport(), Qt::LeftButton, {}, mark.center());
        QCOMPARE(menus, QList<int>{1});
        QCOMPARE(gallery.currentRow(), 1);
        // The middle of a card lies away from its mark, so this click must select the first card
        // as usual and leave the list of menus unchanged.
        QTest::mouseClick(gallery.viewport(), Qt::LeftButton, {}, gallery.visualItemRect(gallery.item(0)).center());
        QCOMPARE(menus, QList<int>{1});
        QCOMPARE(gallery.currentRow(), 0);
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it; otherwise its meta-object would be missing at link time.
ORVANE_TEST_MAIN(TestAssetCards)
#include "tst_assetcards.moc"
