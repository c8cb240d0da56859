// A modal, display-covering dialog in which the user frames the region to record.
#include "recording/ui/RecordingRegionSelector.h"

#include "i18n/UiText.h"
#include "recording/ui/RecordingMarchingFrame.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QWindow>

#include <algorithm>

namespace orvane {

namespace {

constexpr int MinimumSide = 16;
constexpr int HandleReach = 8;
constexpr int BandHalf = 9;
constexpr int TickMs = 80;

QPoint roundedPosition(const QMouseEvent* event)
{
    return event->position().toPoint();
}

} // namespace

RecordingRegionSelector::RecordingRegionSelector(QScreen* screen, const QRect& initialSelection, QWidget* parent)
    : QDialog(parent)
    , screen_(screen)
{
    setObjectName(QStringLiteral("RecordingRegionSelector"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setModal(true);
    setCursor(Qt::CrossCursor);
    if (screen != nullptr) {
        winId();
        if (QWindow* window = windowHandle())
            window->setScreen(screen);
        setGeometry(screen->geometry());
        selection_ = initialSelection.intersected(rect());
        if (selection_.width() < MinimumSide || selection_.height() < MinimumSide)
            selection_ = QRect();
        connect(screen, &QObject::destroyed, this, &QDialog::reject);
        connect(screen, &QScreen::geometryChanged, this, [this](const QRect& geometry) {
            if (geometry != this->geometry())
                reject();
        });
    }
    setStyleSheet(QStringLiteral("QPushButton {background:#455b6c;color:#eef5fa;border:1px solid #8ca6ba;"
                                 "border-radius:4px;padding:4px 12px;} QPushButton:disabled {color:#8496a3;}"));
    confirm_ = new QPushButton(uiText("确认区域"), this);
    confirm_->setObjectName(QStringLiteral("RecordingRegionConfirm"));
    cancel_ = new QPushButton(uiText("取消"), this);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (usable())
            accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    timer_.setInterval(TickMs);
    connect(&timer_, &QTimer::timeout, this, &RecordingRegionSelector::tick);
    layoutButtons();
}

bool RecordingRegionSelector::selectionLargeEnough() const
{
    return selection_.width() >= MinimumSide && selection_.height() >= MinimumSide;
}

bool RecordingRegionSelector::usable() const
{
    return screen_ && selectionLargeEnough();
}

QPoint RecordingRegionSelector::handleCentre(int handle) const
{
    const int x1 = selection_.left();
    const int y1 = selection_.top();
    const int x2 = selection_.right();
    const int y2 = selection_.bottom();
    const int xs[3] = {x1, (x1 + x2 + 1) / 2, x2 + 1};
    const int ys[3] = {y1, (y1 + y2 + 1) / 2, y2 + 1};
    // 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left.
    static constexpr int column[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static constexpr int row[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    return {xs[column[handle]], ys[row[handle]]};
}

int RecordingRegionSelector::handleAt(QPoint point) const
{
    if (!selectionLargeEnough())
        return -1;
    for (int handle = 0; handle < 8; ++handle) {
        const QPoint centre = handleCentre(handle);
        if (std::abs(point.x() - centre.x()) <= HandleReach && std::abs(point.y() - centre.y()) <= HandleReach)
            return handle;
    }
    return -1;
}

QPoint RecordingRegionSelector::readoutOrigin() const
{
    const int y1 = selection_.top();
    return {selection_.left() + 12, y1 < 30 ? y1 + 22 : y1 - 8};
}

void RecordingRegionSelector::layoutButtons()
{
    int x = 0;
    int y = 0;
    if (selectionLargeEnough()) {
        confirm_->setEnabled(true);
        x = selection_.left();
        y = selection_.bottom() + 13;
    } else {
        confirm_->setEnabled(false);
        x = width() / 2 - 105;
        y = 60;
    }
    if (height() < y + 32)
        y = selection_.top() < 45 ? 0 : selection_.top() - 44;
    // Each button is as wide as its caption needs in the language shown.
    const int confirmWidth = std::max(104, confirm_->sizeHint().width());
    const int cancelWidth = std::max(90, cancel_->sizeHint().width());
    x = std::clamp(x, 0, std::max(0, width() - confirmWidth - 6 - cancelWidth - 10));
    confirm_->setGeometry(x, y, confirmWidth, 32);
    cancel_->setGeometry(x + confirmWidth + 6, y, cancelWidth, 32);
}

void RecordingRegionSelector::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    timer_.start();
}

void RecordingRegionSelector::hideEvent(QHideEvent* event)
{
    timer_.stop();
    QDialog::hideEvent(event);
}

void RecordingRegionSelector::tick()
{
    phase_ = (phase_ + 1) % 6;
    if (selection_.isNull())
        return;
    // Only the band the dashes run in.
    const QRect outer(QPoint(selection_.left() - BandHalf, selection_.top() - BandHalf),
                      QPoint(selection_.right() + BandHalf, selection_.bottom() + BandHalf));
    const QRect inner(QPoint(selection_.left() + BandHalf, selection_.top() + BandHalf),
                      QPoint(selection_.right() - BandHalf, selection_.bottom() - BandHalf));
    update(QRegion(outer).subtracted(QRegion(inner)));
}

void RecordingRegionSelector::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(8, 15, 25, 100));
    if (!selection_.isEmpty()) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(selection_, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawMarchingFrame(painter, phase_, RecordingIdleColour,
                          QRect(selection_.topLeft(), QSize(selection_.width(), selection_.height())));
        painter.setPen(QPen(RecordingIdleColour, 1));
        painter.setBrush(Qt::white);
        for (int handle = 0; handle < 8; ++handle) {
            const QPoint centre = handleCentre(handle);
            painter.drawEllipse(QRect(centre - QPoint(5, 5), QSize(10, 10)));
        }
        painter.setPen(Qt::white);
        painter.drawText(readoutOrigin(), QStringLiteral("%1 × %2").arg(selection_.width()).arg(selection_.height()));
    }
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignHCenter | Qt::AlignTop,
                     uiText("拖动框选 · 拖动内部移动 · 八个调整点缩放 · 双击或确认键确认 · 退出键取消"));
}

void RecordingRegionSelector::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    pressPos_ = roundedPosition(event);
    pressRect_ = selection_;
    handle_ = handleAt(pressPos_);
    if (handle_ >= 0) {
        dragMode_ = Resizing;
    } else if (selection_.contains(pressPos_)) {
        dragMode_ = Moving;
    } else {
        dragMode_ = Drawing;
        selection_ = QRect();
    }
    event->accept();
}

void RecordingRegionSelector::dragTo(QPoint p)
{
    const QRect bounds = rect();
    switch (dragMode_) {
    case Drawing:
        // Both corners belong to the rectangle, whichever way it was drawn.
        selection_ = QRect(QPoint(std::min(pressPos_.x(), p.x()), std::min(pressPos_.y(), p.y())),
                           QPoint(std::max(pressPos_.x(), p.x()), std::max(pressPos_.y(), p.y())))
                         .intersected(bounds);
        break;
    case Moving: {
        const QPoint topLeft = p - pressPos_ + pressRect_.topLeft();
        const int x = std::clamp(topLeft.x(), 0, std::max(0, width() - pressRect_.width()));
        const int y = std::clamp(topLeft.y(), 0, std::max(0, height() - pressRect_.height()));
        selection_ = QRect(QPoint(x, y), pressRect_.size());
        break;
    }
    case Resizing: {
        const QPoint d = p - pressPos_;
        int left = pressRect_.left();
        int top = pressRect_.top();
        int rightEdge = pressRect_.right() + 1;
        int bottomEdge = pressRect_.bottom() + 1;
        if (handle_ == 0 || handle_ == 6 || handle_ == 7)
            left = std::clamp(left + d.x(), 0, std::max(0, pressRect_.right() - 15));
        if (handle_ == 2 || handle_ == 3 || handle_ == 4)
            rightEdge = std::clamp(rightEdge + d.x(), left + MinimumSide, std::max(left + MinimumSide, width()));
        if (handle_ == 0 || handle_ == 1 || handle_ == 2)
            top = std::clamp(top + d.y(), 0, std::max(0, pressRect_.bottom() - 15));
        if (handle_ == 4 || handle_ == 5 || handle_ == 6)
            bottomEdge = std::clamp(bottomEdge + d.y(), top + MinimumSide, std::max(top + MinimumSide, height()));
        selection_ = QRect(QPoint(left, top), QPoint(rightEdge - 1, bottomEdge - 1));
        break;
    }
    default:
        break;
    }
}

void RecordingRegionSelector::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = roundedPosition(event);
    if (dragMode_ == None) {
        updateCursor(p);
        return;
    }
    dragTo(p);
    layoutButtons();
    update();
    event->accept();
}

void RecordingRegionSelector::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || dragMode_ == None) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    const QPoint p = roundedPosition(event);
    dragTo(p);
    dragMode_ = None;
    updateCursor(p);
    layoutButtons();
    update();
    event->accept();
}

void RecordingRegionSelector::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && selection_.contains(roundedPosition(event)) && usable())
        accept();
}

void RecordingRegionSelector::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (usable())
            accept();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecordingRegionSelector::updateCursor(QPoint position)
{
    switch (handleAt(position)) {
    case 0:
    case 4:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case 2:
    case 6:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case 1:
    case 5:
        setCursor(Qt::SizeVerCursor);
        break;
    case 3:
    case 7:
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        setCursor(selection_.contains(position) ? Qt::SizeAllCursor : Qt::CrossCursor);
        break;
    }
}

} // namespace orvane
