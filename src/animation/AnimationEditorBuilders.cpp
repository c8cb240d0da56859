// Builders of the animation editor's controls and painters of its small drawn icons.
#include "animation/AnimationEditorBuilders.h"

#include "animation/AuthoringTab.h"
#include "animation/CaptureToolButton.h"
#include "animation/ToolbarCaptionButton.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

namespace orvane {

namespace {

// A transparent pixmap of `logical` × `logical` units at device pixel ratio 2, ready for drawing.
QPixmap iconCanvas(int logical)
{
    // A logical unit covers two device pixels: iconCanvas(16) makes a 32 × 32 pixmap that is still
    // drawn on in coordinates 0 to 16.
    QPixmap pixmap(logical * 2, logical * 2);
    // Must be set before a QPainter opens on the pixmap, because the painter takes its scale from
    // the ratio at that moment.
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap has undefined content, so without this fill the area around the strokes would
    // show garbage.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The width is in logical units, so on an iconCanvas pixmap 1.3 gives a stroke 2.6 device pixels
// wide.
QPen iconPen(double width)
{
    return QPen(QColor("#cbd4df"), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QString pickLanguageText(bool english, const char* chinese, const char* englishText)
{
    // The decoding is explicit because the Chinese literals are not Latin-1; callers have to pass
    // UTF-8 bytes.
    return QString::fromUtf8(english ? englishText : chinese);
}

QIcon providerIcon(const EditorIconProvider& provider, int number, QStyle::StandardPixmap fallback)
{
    // Tests only whether a provider is set. An empty icon returned by it is passed on and does not
    // bring in the fallback.
    if (provider)
        return provider(number);
    return QApplication::style()->standardIcon(fallback);
}

QToolButton* makeEditorButton(QWidget* parent, const QString& text, std::function<void()> onClick, bool wrapsCaption)
{
    // The caption selects the class and the first match wins: "A/" becomes an AuthoringTab even
    // with wrapsCaption set. Changing or translating a caption can therefore change the widget
    // class.
    QToolButton* button = nullptr;
    if (text.endsWith(QLatin1Char('/')))
        button = new AuthoringTab(parent);
    else if (text == QStringLiteral("采集到综合"))
        button = new CaptureToolButton(parent);
    else if (wrapsCaption)
        button = new ToolbarCaptionButton(parent);
    else
        button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(text);
    button->setAutoRaise(true);
    button->setMinimumHeight(25);
    button->setIconSize(QSize(14, 14));
    // Calling an empty std::function throws, so the signal is connected only when there is a
    // callback. With the parent as context, the connection also ends when the parent is destroyed.
    if (onClick)
        QObject::connect(button, &QToolButton::clicked, parent, [onClick = std::move(onClick)] { onClick(); });
    return button;
}

QToolButton* makeToolbarButton(QWidget* parent, const EditorIconProvider& provider, int iconNumber, const QString& text,
                               std::function<void()> onClick)
{
    // Requests the wrapping caption class, yet a text ending in "/" or the capture caption still
    // takes precedence in makeEditorButton.
    QToolButton* button = makeEditorButton(parent, text, std::move(onClick), true);
    button->setIcon(providerIcon(provider, iconNumber, QStyle::SP_FileIcon));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Replaces the 14 × 14 icon size, and the next line the 25 px minimum height, that
    // makeEditorButton has set, so both must follow that call.
    button->setIconSize(QSize(40, 40));
    button->setMinimumSize(80, 80);
    return button;
}

QAction* addShapeAction(QMenu* menu, const EditorIconProvider& provider, const QString& text, int iconNumber,
                        const QString& objectName, std::function<void()> onTrigger)
{
    // An unset provider gives a null icon here, not a standard icon as in providerIcon.
    QAction* action = menu->addAction(provider ? provider(iconNumber) : QIcon(), text);
    action->setObjectName(objectName);
    // The callback is invoked without a check, so onTrigger must be callable; an empty function
    // would throw when the action is triggered.
    QObject::connect(action, &QAction::triggered, menu, [onTrigger = std::move(onTrigger)] { onTrigger(); });
    return action;
}

QToolButton* makeTransportButton(QWidget* parent, const EditorIconProvider& provider, const QString& text,
                                 int iconNumber, QStyle::StandardPixmap fallback, std::function<void()> onClick)
{
    QToolButton* button = makeEditorButton(parent, text, std::move(onClick));
    button->setIcon(providerIcon(provider, iconNumber, fallback));
    // Cleared only now because makeEditorButton has already copied the text into the tooltip.
    // Passing it an empty text instead would lose the tooltip.
    button->setText(QString());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(24, 24));
    button->setMinimumSize(36, 34);
    button->setStyleSheet(QStringLiteral("padding:5px;"));
    return button;
}

QDoubleSpinBox* makeTimeRow(QWidget* parent, QBoxLayout* layout, const QString& label)
{
    // The row widget owns the label and the spin box, so they are shown, hidden and destroyed
    // together; the caller gets just the spin box and connects it itself.
    auto* row = new QWidget(parent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(new QLabel(label, row));
    auto* spin = new QDoubleSpinBox(row);
    spin->setRange(0, 3600);
    spin->setDecimals(3);
    spin->setSuffix(QStringLiteral(" s"));
    // With tracking off, typing 12.5 reports one value when editing ends, not 1, then 12, then
    // 12.5.
    spin->setKeyboardTracking(false);
    spin->setFixedWidth(82);
    rowLayout->addWidget(spin);
    layout->addWidget(row);
    return spin;
}

void addSeparator(QWidget* parent, QBoxLayout* layout)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#526071;border:0;"));
    layout->addWidget(line);
}

QIcon drawKeyIcon(bool stopwatch, bool filled)
{
    // The shapes below are laid out for these sizes: the stopwatch is centred on (8, 8) of 16
    // units, the diamond on (9, 9) of 18. `filled` has no effect on the stopwatch.
    QPixmap pixmap = iconCanvas(stopwatch ? 16 : 18);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(iconPen(1.3));
    painter.setBrush(Qt::NoBrush);
    if (stopwatch) {
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        // Both hands meet in the centre (8, 8): one points straight up, the other to the lower
        // right.
        painter.drawLine(QPointF(8, 4), QPointF(8, 8));
        painter.drawLine(QPointF(8, 8), QPointF(11, 10));
    } else {
        if (filled)
            painter.setBrush(QColor("#a1d0e2"));
        // The corners lie 7.5 units from the centre, which leaves 1.5 units at the edges so that
        // the 1.3 wide stroke is not clipped.
        painter.drawPolygon(QPolygonF{QPointF(9, 1.5), QPointF(16.5, 9), QPointF(9, 16.5), QPointF(1.5, 9)});
    }
    // The painter is still in scope, so it is ended explicitly before the pixmap it draws on is
    // copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon drawActionIcon(EditorActionIcon type)
{
    QPixmap pixmap = iconCanvas(16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(iconPen(1.2));
    painter.setBrush(Qt::NoBrush);
    // Shared by Up and Down, so both arrows keep the same shape; the tip is at (8, 3).
    auto upArrow = [&painter] {
        painter.drawLine(QPointF(8, 13), QPointF(8, 3));
        const QPointF head[] = {QPointF(3.5, 7.5), QPointF(8, 3), QPointF(12.5, 7.5)};
        painter.drawPolyline(head, 3);
    };
    switch (type) {
    case EditorActionIcon::Duplicate:
        // With no brush set, the two overlapping outlines stay visible through each other.
        painter.drawRect(QRectF(2, 2, 8, 9));
        painter.drawRect(QRectF(6, 5, 8, 9));
        break;
    case EditorActionIcon::Split:
        painter.drawEllipse(QRectF(1.5, 1.5, 4, 4));
        painter.drawEllipse(QRectF(1.5, 10.5, 4, 4));
        painter.drawLine(QPointF(5, 5), QPointF(13.5, 13));
        painter.drawLine(QPointF(5, 11), QPointF(13.5, 3));
        break;
    case EditorActionIcon::Delete:
        painter.drawLine(QPointF(2, 4), QPointF(14, 4));
        painter.drawLine(QPointF(6, 2), QPointF(10, 2));
        painter.drawRect(QRectF(4, 4, 8, 10));
        painter.drawLine(QPointF(7, 7), QPointF(7, 11));
        painter.drawLine(QPointF(9, 7), QPointF(9, 11));
        break;
    case EditorActionIcon::Up:
        upArrow();
        break;
    case EditorActionIcon::Down:
        // Together with the scale this maps y to 16 - y, so the tip moves from (8, 3) to (8, 13).
        // In the opposite order y would become -16 - y, outside the canvas.
        painter.translate(0, 16);
        painter.scale(1, -1);
        upArrow();
        break;
    // The braces limit `points` to this case; without them the later labels would jump over its
    // initialisation, which does not compile.
    case EditorActionIcon::ChevronRight: {
        const QPointF points[] = {QPointF(6, 3), QPointF(11, 8), QPointF(6, 13)};
        painter.drawPolyline(points, 3);
        break;
    }
    case EditorActionIcon::ChevronDown: {
        const QPointF points[] = {QPointF(3, 6), QPointF(8, 11), QPointF(13, 6)};
        painter.drawPolyline(points, 3);
        break;
    }
    case EditorActionIcon::FitLength: {
        painter.drawLine(QPointF(1.5, 3), QPointF(1.5, 13));
        painter.drawLine(QPointF(14.5, 3), QPointF(14.5, 13));
        painter.drawLine(QPointF(3, 8), QPointF(13, 8));
        // Each arrow head has its tip on an end of the middle line, at x 3 and 13, just inside the
        // two bars.
        const QPointF left[] = {QPointF(5.5, 5.5), QPointF(3, 8), QPointF(5.5, 10.5)};
        const QPointF right[] = {QPointF(10.5, 5.5), QPointF(13, 8), QPointF(10.5, 10.5)};
        painter.drawPolyline(left, 3);
        painter.drawPolyline(right, 3);
        break;
    }
    }
    painter.end();
    return QIcon(pixmap);
}

QIcon drawRecordingIcon()
{
    // No device pixel ratio is set here, unlike iconCanvas, so one unit is one pixel.
    QPixmap pixmap(40, 40);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor("#c4d7e6"), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(3, 5, 34, 25), 3, 3);
    painter.drawLine(QPointF(20, 30), QPointF(20, 35));
    painter.drawLine(QPointF(12, 35), QPointF(28, 35));
    // The outline pen is switched off so that the dot is a plain red disc, centred on (20, 17)
    // within the screen.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#f54e4e"));
    painter.drawEllipse(QRectF(14, 11, 12, 12));
    painter.end();
    return QIcon(pixmap);
}

} // namespace orvane
