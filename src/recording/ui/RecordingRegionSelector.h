// A modal, display-covering dialog in which the user frames the region to record.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>

class QPushButton;

namespace orvane {

// Dims the whole display (over a still image of it taken at construction when the desktop does not
// compose windows, so that the region can still be chosen by sight); the user drags out a rectangle,
// moves it from inside and resizes it with eight handles (never below 16 × 16, never off the display).
// Enter, a double click or the confirm button accept a usable selection; Escape or cancel reject, as do
// the display's removal or a change of its geometry.
class RecordingRegionSelector : public QDialog {
    Q_OBJECT

public:
    RecordingRegionSelector(QScreen* screen, const QRect& initialSelection, QWidget* parent = nullptr);

    // In the dialog's (= the display's) logical coordinates; QRect() when nothing is selected.
    QRect selection() const { return m_selection; }
    // Where the "W × H" read-out's baseline starts.
    QPoint readoutOrigin() const;
    // The handle (0..7: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left) within
    // 8 pixels of `point`, or -1.
    int handleAt(QPoint point) const;
    // The still image shown beneath the selector; null while the desktop shows through.
    const QPixmap& stillImage() const { return m_still; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum DragMode { None = 0, Drawing = 1, Moving = 2, Resizing = 3 };

    bool usable() const;
    bool selectionLargeEnough() const;
    QPoint handleCentre(int handle) const;
    void dragTo(QPoint position);
    void layoutButtons();
    void updateCursor(QPoint position);
    void tick();

    QPointer<QScreen> m_screen;
    QPixmap m_still;
    QRect m_selection;
    QRect m_pressRect;
    QPoint m_pressPos;
    int m_dragMode = None;
    int m_handle = -1;
    int m_phase = 0;
    QTimer m_timer;
    QPushButton* m_confirm = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace orvane
