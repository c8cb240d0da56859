// The asset cards of the workspace gallery.
#include "cloud/workspace/CloudAssetCardDelegate.h"

#include "cloud/content/WorkspaceJson.h"
#include "cloud/workspace/DashboardText.h"
#include "cloud/workspace/WorkspacePainting.h"
#include "i18n/UiText.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvane {

namespace {

// Maps the record's kind to its display text. An empty or unknown kind falls through to the
// general word for a file.
QString kindLabel(const QString& kind)
{
    if (kind == QLatin1String("project"))
        return uiText("Orvane 工程");
    if (kind == QLatin1String("image"))
        return uiText("图片");
    if (kind == QLatin1String("video"))
        return uiText("视频");
    if (kind == QLatin1String("controller"))
        return uiText("控制器文件");
    return uiText("文件");
}

// An empty or unknown status reads as no preview generated, the same as a record that has no
// version yet.
QString statusLabel(const QString& status)
{
    if (status == QLatin1String("ready"))
        return uiText("可用");
    if (status == QLatin1String("queued"))
        return uiText("等待处理");
    if (status == QLatin1String("processing"))
        return uiText("正在处理");
    if (status == QLatin1String("failed"))
        return uiText("处理失败");
    if (status == QLatin1String("unsupported"))
        return uiText("原件可下载");
    return uiText("未生成预览");
}

// Halves away from zero, kept inside int.
int wholePixel(double value)
{
    const double rounded = std::round(value);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here. Casting NaN or an out-of-range double to int would be undefined.
    if (!(rounded > double(INT_MIN)))
        return INT_MIN;
    return rounded < double(INT_MAX) ? static_cast<int>(rounded) : INT_MAX;
}

// Fill, clip and outline share this one path, so their rounded corners coincide.
QPainterPath cardPath(const QRect& card)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(card), 10, 10);
    return path;
}

} // namespace

AssetCardGeometry assetCardGeometry(const QRect& item, bool compact)
{
    // right() is the last pixel inside the item, not one past it. A compact item at the origin,
    // 244 by 224, gives right 243 and coverBottom 121.
    const int left = item.left();
    const int top = item.top();
    const int right = item.right();
    // The 5 is the top inset of 6 less one, because both ends count: rows 6 to 121 are exactly 116
    // pixels, and 6 to 177 are 172 in a large card.
    const int coverBottom = top + (compact ? 116 : 172) + 5;
    const auto span = [](int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); };
    AssetCardGeometry geometry;
    geometry.card = item.adjusted(6, 6, -6, -6);
    geometry.cover = span(left + 6, top + 6, right - 6, coverBottom);
    // The title stops at right - 50 and the mark starts at right - 42, so an elided title never
    // runs under the dots.
    geometry.title = span(left + 20, coverBottom + 12, right - 50, coverBottom + 33);
    geometry.mark = span(right - 42, coverBottom + 8, right - 15, coverBottom + 35);
    // The middle of the mark, (right - 42 + right - 15) / 2. With right 243 the mark spans 201 to
    // 228 and the dots sit at x 209, 214 and 219.
    const int middle = (2 * right - 57) / 2;
    for (const int offset : {-5, 0, 5})
        geometry.dots.append(QPointF(middle + offset, coverBottom + 21));
    geometry.owner = span(left + 20, coverBottom + 38, right - 20, coverBottom + 57);
    geometry.info = span(left + 20, coverBottom + 62, right - 20, coverBottom + 81);
    geometry.badge = span(right - 57, top + 16, right - 17, top + 37);
    return geometry;
}

QRect assetCoverTarget(const QRect& cover, const QSize& image)
{
    // The centre taken in halves of the area's size: QRect::center() would round an even-sized
    // area up and left, moving an exactly fitting cover off its first row and column.
    const QSize scaled = image.scaled(cover.size(), Qt::KeepAspectRatio);
    // A 400 by 400 image in a 232 by 116 cover at (6, 6) scales to 116 by 116. The centre is (122,
    // 64), so the image starts at (64, 6) and leaves equal bands left and right.
    const QPoint centre = cover.topLeft() + QPoint(cover.width() / 2, cover.height() / 2);
    return QRect(centre - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
}

// Joins the three parts from the current version. A byte_size that is missing or not a whole
// number counts as 0.
QString assetCardInfoText(const QJsonObject& record)
{
    const QJsonObject version = jsonObject(record, QStringLiteral("current_version"));
    const QString separator = QStringLiteral(" · ");
    return kindLabel(jsonText(version, QStringLiteral("kind"))) + separator +
           statusLabel(jsonText(version, QStringLiteral("status"))) + separator +
           formatByteSize(version.value(QLatin1String("byte_size")).toInteger());
}

CloudAssetCardDelegate::CloudAssetCardDelegate(QObject* parent, const QColor& card, const QColor& border,
                                               const QColor& text, const QColor& muted, const QColor& accent)
    : QStyledItemDelegate(parent)
    , cardColor(card)
    , borderColor(border)
    , textColor(text)
    , mutedColor(muted)
    , accentColor(accent)
{}

CloudAssetCardDelegate::~CloudAssetCardDelegate() = default;

void CloudAssetCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    // The view's painter also draws the other items, so every change to clip, pen, brush and font
    // is undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const AssetCardGeometry geometry = assetCardGeometry(option.rect, compact);
    const QJsonObject record = index.data(Qt::UserRole).toJsonObject();
    const QJsonObject version = jsonObject(record, QStringLiteral("current_version"));
    const QPainterPath path = cardPath(geometry.card);

    // The cover is a plain rectangle reaching the card's edges; the clip cuts its top corners to
    // the rounded shape.
    painter->setClipPath(path);
    painter->fillPath(path, cardColor);
    // The cover travels in the role after the record's. Until the model supplies an image there,
    // the value is null and a placeholder for the kind is drawn.
    const QImage cover = index.data(Qt::UserRole + 1).value<QImage>();
    if (cover.isNull()) {
        paintAssetPlaceholder(painter, geometry.cover, jsonText(version, QStringLiteral("kind")));
    } else {
        // Fills the bands left free when the image's proportions differ from the cover's.
        painter->fillRect(geometry.cover, QColor(0x18, 0x21, 0x2d));
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(assetCoverTarget(geometry.cover, cover.size()), cover);
    }
    // The clip has to end before the outline: the pen is centred on the path, so its outer half
    // would be cut away.
    painter->setClipping(false);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Hovering changes only the colour, while selection also doubles the width, so a selected card
    // stays distinguishable under the mouse.
    painter->setPen(QPen(selected || hovered ? accentColor : borderColor, selected ? 2 : 1, Qt::SolidLine,
                         Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);

    QFont titleFont = option.font;
    titleFont.setWeight(QFont::Bold);
    titleFont.setPixelSize(compact ? 14 : 15);
    // Set before eliding, because painter->fontMetrics() measures with the painter's current font.
    painter->setFont(titleFont);
    painter->setPen(textColor);
    painter->drawText(geometry.title, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(jsonText(record, QStringLiteral("title")), Qt::ElideRight,
                                                        geometry.title.width()));

    painter->setPen(Qt::NoPen);
    painter->setBrush(mutedColor);
    for (const QPointF& dot : geometry.dots)
        painter->drawEllipse(dot, 1.4, 1.4);

    QFont small = option.font;
    small.setWeight(QFont::Normal);
    small.setPixelSize(12);
    painter->setFont(small);
    painter->setPen(mutedColor);
    const QJsonObject owner = jsonObject(record, QStringLiteral("owner"));
    // The display name is preferred; the username stands in when it is empty.
    QString ownerName = jsonText(owner, QStringLiteral("display_name"));
    if (ownerName.isEmpty())
        ownerName = jsonText(owner, QStringLiteral("username"));
    painter->drawText(geometry.owner, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(ownerName, Qt::ElideRight, geometry.owner.width()));
    painter->drawText(
        geometry.info, Qt::AlignLeft | Qt::AlignVCenter,
        painter->fontMetrics().elidedText(assetCardInfoText(record), Qt::ElideRight, geometry.info.width()));

    // Drawn late because the badge lies over the cover's top right corner.
    if (jsonBool(record, QStringLiteral("is_pinned"))) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accentColor);
        painter->drawRoundedRect(geometry.badge, 4, 4);
        painter->setPen(QColor(Qt::white));
        painter->drawText(geometry.badge, Qt::AlignCenter, uiText("置顶"));
    }
    painter->restore();
}

// compact is a plain member read anew here, in paint and in editorEvent. Changing it triggers no
// relayout or repaint by itself.
QSize CloudAssetCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // Every card of one mode is the same size; the gallery's grid uses the same figures.
    return compact ? QSize(244, 224) : QSize(320, 280);
}

bool CloudAssetCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is fractional while the mark is in whole pixels: 200.6 becomes 201, the
        // first column of the mark in a compact card at x 0.
        const QPoint at(wholePixel(mouse->position().x()), wholePixel(mouse->position().y()));
        // The hit area comes from the same geometry call as the painted dots, so the two cannot
        // drift apart. Without a handler the release takes the ordinary path below.
        if (mouse->button() == Qt::LeftButton && menuRequested &&
            assetCardGeometry(option.rect, compact).mark.contains(at)) {
            menuRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace orvane
