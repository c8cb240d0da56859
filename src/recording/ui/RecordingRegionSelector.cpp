// A modal, display-covering dialog in which the user frames the region to record.
#include "recording/ui/RecordingRegionSelector.h"

#include "i18n/UiText.h"
#include "recording/DesktopCompositor.h"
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

// Lets the user draw, move or resize a rectangle over one display and ends as an accepted or
// rejected dialog. A press decides from what lies under the pointer which kind of drag begins, and
// remembers the point and the rectangle; dragTo() works out the selection from these until the
// release. The buttons and the painting follow the selection. Confirming by button, double click
// or Enter passes through usable() each time, while a timer keeps the dashes crawling as long as
// the dialog is shown.
constexpr int MinimumSide = 16;
// Reaches further than the drawn circles of 10 pixels, so a handle can be caught slightly beside
// its mark.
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
    , m_screen(screen)
{
    setObjectName(QStringLiteral("RecordingRegionSelector"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves would arrive only while a button is held, and the cursor could not
    // change over the handles.
    setMouseTracking(true);
    setModal(true);
    setCursor(Qt::CrossCursor);
    if (screen != nullptr) {
        // Forces the native window into being; before that windowHandle() is null and the screen
        // could not be set.
        winId();
        if (QWindow* window = windowHandle())
            window->setScreen(screen);
        // The widget covers the display exactly, so widget coordinates are also the display's own,
        // starting at (0, 0).
        setGeometry(screen->geometry());
        // Without a compositor a translucent window is opaque: the display is taken now, before the
        // selector covers it, and painted beneath the dimming.
        if (!desktopComposites())
            m_still = screen->grabWindow(0);
        // What lies off the display is cut away first; a remainder below 16 pixels on either side
        // is dropped, and the user starts with no selection.
        m_selection = initialSelection.intersected(rect());
        if (m_selection.width() < MinimumSide || m_selection.height() < MinimumSide)
            m_selection = QRect();
        // A selection means nothing once its display is gone or has another geometry, so both
        // cases cancel the dialog.
        connect(screen, &QObject::destroyed, this, &QDialog::reject);
        connect(screen, &QScreen::geometryChanged, this, [this](const QRect& geometry) {
            if (geometry != this->geometry())
                reject();
        });
    }
    setStyleSheet(QStringLiteral("QPushButton {background:#455b6c;color:#eef5fa;border:1px solid #8ca6ba;"
                                 "border-radius:4px;padding:4px 12px;} QPushButton:disabled {color:#8496a3;}"));
    m_confirm = new QPushButton(uiText("确认区域"), this);
    m_confirm->setObjectName(QStringLiteral("RecordingRegionConfirm"));
    m_cancel = new QPushButton(uiText("取消"), this);
    m_cancel->setObjectName(QStringLiteral("RecordingRegionCancel"));
    // Enter confirms whichever button holds the focus: a button of a dialog would otherwise take
    // it for a click on itself (Cancel, while the confirm button is still disabled).
    m_confirm->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // The button is enabled by the selection's size alone; the click also checks that the
        // screen is still there.
        if (usable())
            accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &RecordingRegionSelector::tick);
    // Places the buttons and sets whether confirming is possible for the initial selection.
    layoutButtons();
}

bool RecordingRegionSelector::selectionLargeEnough() const
{
    return m_selection.width() >= MinimumSide && m_selection.height() >= MinimumSide;
}

bool RecordingRegionSelector::usable() const
{
    return m_screen && selectionLargeEnough();
}

QPoint RecordingRegionSelector::handleCentre(int handle) const
{
    const int x1 = m_selection.left();
    const int y1 = m_selection.top();
    const int x2 = m_selection.right();
    const int y2 = m_selection.bottom();
    // QRect's right() is the last pixel inside, hence the + 1 for the outer edge: left 100 and
    // width 50 give right() 149, a middle of 125 and an edge of 150.
    const int xs[3] = {x1, (x1 + x2 + 1) / 2, x2 + 1};
    const int ys[3] = {y1, (y1 + y2 + 1) / 2, y2 + 1};
    // 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left.
    static constexpr int column[8] = {0, 1, 2, 2, 2, 1, 0, 0};
    static constexpr int row[8] = {0, 0, 0, 1, 2, 2, 2, 1};
    // Handle 3, for example, takes column 2 and row 1: the right edge at half height.
    return {xs[column[handle]], ys[row[handle]]};
}

int RecordingRegionSelector::handleAt(QPoint point) const
{
    // A selection that is too small has no handles to catch, so a press there moves it or draws a
    // new one.
    if (!selectionLargeEnough())
        return -1;
    // On a small selection the reaches overlap and the lowest number wins: at 16 pixels wide, a
    // point 8 right of the top-left corner belongs to handle 0, not 1.
    for (int handle = 0; handle < 8; ++handle) {
        const QPoint centre = handleCentre(handle);
        if (std::abs(point.x() - centre.x()) <= HandleReach && std::abs(point.y() - centre.y()) <= HandleReach)
            return handle;
    }
    return -1;
}

QPoint RecordingRegionSelector::readoutOrigin() const
{
    const int y1 = m_selection.top();
    // Text normally sits 8 pixels above the selection; near the display's top it moves inside: a
    // top of 10 puts the baseline at 32, a top of 100 at 92.
    return {m_selection.left() + 12, y1 < 30 ? y1 + 22 : y1 - 8};
}

void RecordingRegionSelector::layoutButtons()
{
    int x = 0;
    int y = 0;
    if (selectionLargeEnough()) {
        m_confirm->setEnabled(true);
        x = m_selection.left();
        y = m_selection.bottom() + 13;
    } else {
        m_confirm->setEnabled(false);
        x = width() / 2 - 105;
        y = 60;
    }
    // When 32 pixels of button do not fit below, the row goes above the selection with a gap of
    // 12, or to the very top when there is no room there either. On a display 1080 high, a bottom
    // of 1060 would put it at 1073, so a top of 500 moves it to 456.
    if (height() < y + 32)
        y = m_selection.top() < 45 ? 0 : m_selection.top() - 44;
    // Each button is as wide as its caption needs in the language shown.
    const int confirmWidth = std::max(104, m_confirm->sizeHint().width());
    const int cancelWidth = std::max(90, m_cancel->sizeHint().width());
    // Keeps both buttons, the gap of 6 and a margin of 10 on the display. The inner max keeps the
    // upper bound from falling below 0, which std::clamp does not allow.
    x = std::clamp(x, 0, std::max(0, width() - confirmWidth - 6 - cancelWidth - 10));
    m_confirm->setGeometry(x, y, confirmWidth, 32);
    m_cancel->setGeometry(x + confirmWidth + 6, y, cancelWidth, 32);
}

void RecordingRegionSelector::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The timer runs only while the dialog is visible, so a hidden one causes no repaints.
    m_timer.start();
}

void RecordingRegionSelector::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QDialog::hideEvent(event);
}

void RecordingRegionSelector::tick()
{
    // Six steps are one full dash and gap, so the wrap is not visible.
    m_phase = (m_phase + 1) % 6;
    if (m_selection.isNull())
        return;
    // Only the band the dashes run in.
    const QRect outer(QPoint(m_selection.left() - BandHalf, m_selection.top() - BandHalf),
                      QPoint(m_selection.right() + BandHalf, m_selection.bottom() + BandHalf));
    // For a selection narrower than the band this rectangle is empty, nothing is subtracted and
    // the whole outer area is repainted.
    const QRect inner(QPoint(m_selection.left() + BandHalf, m_selection.top() + BandHalf),
                      QPoint(m_selection.right() - BandHalf, m_selection.bottom() - BandHalf));
    update(QRegion(outer).subtracted(QRegion(inner)));
}

void RecordingRegionSelector::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_still.isNull())
        painter.drawPixmap(QPoint(0, 0), m_still);
    painter.fillRect(rect(), QColor(8, 15, 25, 100));
    if (!m_selection.isEmpty()) {
        if (m_still.isNull()) {
            // Clears the dimming inside the selection, so the live display shows through the
            // translucent window. The normal mode must be back before the border is drawn.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.fillRect(m_selection, Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            // The still picture is drawn again without dimming, clipped to the selection.
            // Restoring lifts the clip, which would otherwise cut off the outer halves of border
            // and handles.
            painter.save();
            painter.setClipRect(m_selection);
            painter.drawPixmap(QPoint(0, 0), m_still);
            painter.restore();
        }
        drawMarchingFrame(painter, m_phase, RecordingIdleColour,
                          QRect(m_selection.topLeft(), QSize(m_selection.width(), m_selection.height())));
        painter.setPen(QPen(RecordingIdleColour, 1));
        painter.setBrush(Qt::white);
        for (int handle = 0; handle < 8; ++handle) {
            const QPoint centre = handleCentre(handle);
            painter.drawEllipse(QRect(centre - QPoint(5, 5), QSize(10, 10)));
        }
        painter.setPen(Qt::white);
        painter.drawText(readoutOrigin(), QStringLiteral("%1 × %2").arg(m_selection.width()).arg(m_selection.height()));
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
    m_pressPos = roundedPosition(event);
    // Moving and resizing start from this rectangle each time instead of the last step's, so a
    // drag past a limit and back returns to where it was.
    m_pressRect = m_selection;
    // Handles are tested before the inside, because their reach extends into the selection.
    m_handle = handleAt(m_pressPos);
    if (m_handle >= 0) {
        m_dragMode = Resizing;
    } else if (m_selection.contains(m_pressPos)) {
        m_dragMode = Moving;
    } else {
        m_dragMode = Drawing;
        // A click without movement thus replaces the old selection by a single pixel on release,
        // too small to confirm.
        m_selection = QRect();
    }
    event->accept();
}

void RecordingRegionSelector::dragTo(QPoint p)
{
    const QRect bounds = rect();
    switch (m_dragMode) {
    case Drawing:
        // Both corners belong to the rectangle, whichever way it was drawn.
        m_selection = QRect(QPoint(std::min(m_pressPos.x(), p.x()), std::min(m_pressPos.y(), p.y())),
                            QPoint(std::max(m_pressPos.x(), p.x()), std::max(m_pressPos.y(), p.y())))
                          .intersected(bounds);
        break;
    case Moving: {
        // Adds the pointer's way to the old corner: pressed at (150, 150) and now at (170, 140), a
        // corner at (100, 100) goes to (120, 90).
        const QPoint topLeft = p - m_pressPos + m_pressRect.topLeft();
        // The limits hold the whole rectangle on the display without changing its size.
        const int x = std::clamp(topLeft.x(), 0, std::max(0, width() - m_pressRect.width()));
        const int y = std::clamp(topLeft.y(), 0, std::max(0, height() - m_pressRect.height()));
        m_selection = QRect(QPoint(x, y), m_pressRect.size());
        break;
    }
    case Resizing: {
        const QPoint d = p - m_pressPos;
        int left = m_pressRect.left();
        int top = m_pressRect.top();
        // Right and bottom are handled as the first pixel outside, so that edge minus edge is the
        // size.
        int rightEdge = m_pressRect.right() + 1;
        int bottomEdge = m_pressRect.bottom() + 1;
        // A corner handle matches one horizontal and one vertical test, a side handle just one.
        // With right() at 149, left stops at 134, which leaves the minimum of 16 pixels.
        if (m_handle == 0 || m_handle == 6 || m_handle == 7)
            left = std::clamp(left + d.x(), 0, std::max(0, m_pressRect.right() - 15));
        // The opposite side stays put, so the edge stops 16 pixels from it. The max keeps the
        // bounds in order when fewer than 16 pixels remain up to the display's edge.
        if (m_handle == 2 || m_handle == 3 || m_handle == 4)
            rightEdge = std::clamp(rightEdge + d.x(), left + MinimumSide, std::max(left + MinimumSide, width()));
        if (m_handle == 0 || m_handle == 1 || m_handle == 2)
            top = std::clamp(top + d.y(), 0, std::max(0, m_pressRect.bottom() - 15));
        if (m_handle == 4 || m_handle == 5 || m_handle == 6)
            bottomEdge = std::clamp(bottomEdge + d.y(), top + MinimumSide, std::max(top + MinimumSide, height()));
        // Back to QRect's corners, which both lie inside the rectangle.
        m_selection = QRect(QPoint(left, top), QPoint(rightEdge - 1, bottomEdge - 1));
        break;
    }
    default:
        break;
    }
}

void RecordingRegionSelector::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = roundedPosition(event);
    if (m_dragMode == None) {
        updateCursor(p);
        return;
    }
    dragTo(p);
    // Has to follow dragTo(), as position and enabled state are taken from the new selection.
    layoutButtons();
    update();
    event->accept();
}

void RecordingRegionSelector::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_dragMode == None) {
        QDialog::mouseReleaseEvent(event);
        return;
    }
    const QPoint p = roundedPosition(event);
    // The release may come at a point no move event reported, so it is applied before the drag
    // ends.
    dragTo(p);
    m_dragMode = None;
    updateCursor(p);
    layoutButtons();
    update();
    event->accept();
}

void RecordingRegionSelector::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the inside counts: a double click on the part of a handle's reach outside the selection
    // does not confirm.
    if (event->button() == Qt::LeftButton && m_selection.contains(roundedPosition(event)) && usable())
        accept();
}

void RecordingRegionSelector::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (usable())
            accept();
        // Enter is consumed even when there is nothing to confirm, so it never reaches QDialog;
        // Escape does, and cancels there.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecordingRegionSelector::updateCursor(QPoint position)
{
    // Opposite handles pull along the same line and share a cursor: 0 and 4 lie on the diagonal
    // falling to the right.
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
        // Off the handles, the cursor tells whether a press would move the selection or draw a new
        // one, in the same order as mousePressEvent() decides.
        setCursor(m_selection.contains(position) ? Qt::SizeAllCursor : Qt::CrossCursor);
        break;
    }
}

} // namespace orvane
