// The one-line header strip that scrolls the titles of the unread announcements.
#pragma once

#include "cloud/account/ui/DirectWindowPainter.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace orvane {

// Scrolls one title at a time from the right edge to the left at a steady speed, then the next,
// wrapping to the first; hidden while it has nothing to show. A click hands the announcement
// shown to `onActivated`. It steps only while some of it can be seen: with its window
// minimised, not on the screen or the ticker wholly covered, the title waits.
//
// A step is cheap because it is small: the pixels already shown are moved where the title now is
// (a copy the window system makes on its side) and only the column or two the title has left
// behind is painted, from a picture of what lies behind the ticker kept beside the title's own.
// Repainting the title's strip instead made every step wait for the window system to finish
// reading the previous one, and painted the header beneath it each time.
//
// On an X server a step does not go through Qt at all: the strip the title was and is in is drawn
// here (backdrop and title) and put straight into the window. Qt's own copy of the window then
// holds an older title, so the ticker is painted through Qt again whenever Qt may show that copy
// (the window exposed, the ticker moved or changed) and before Qt takes a step (with the focus, or
// something laid over the ticker).
class AnnouncementTicker : public QToolButton {
    Q_OBJECT
public:
    explicit AnnouncementTicker(QWidget* parent = nullptr);

    // Replaces the entries and restarts at the first one, just beyond the right edge.
    void setEntries(const QJsonArray& entries);
    // One scroll step; driven by the 30 ms timer.
    void advance();

    const QJsonArray& entries() const { return m_entries; }
    qint64 currentIndex() const { return m_currentIndex; }
    double offset() const { return m_offset; }
    bool scrolling() const { return m_scrollTimer.isActive(); }
    // The offset at the last paint, for tests.
    double paintedOffset() const { return m_paintedOffset; }

    // Milliseconds since the previous step; tests replace it to step without waiting.
    std::function<qint64()> elapsedSinceStep;
    std::function<void(const QJsonObject&)> onActivated;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool seen() const;
    // Puts the strip `moved` (the title's extent before and after the step) into the window past Qt;
    // false when the step is Qt's to take.
    bool stepDirectly(const QRect& moved);
    // Paints all of the ticker through Qt, which brings Qt's copy up to date.
    void repaintWhole();
    // Whether a widget of the same window is laid over the ticker (painted after it).
    bool overlaid() const;
    // The title's left edge in whole pixels: every paint draws it there, so moving the pixels shown
    // by the difference gives the same picture as painting the ticker again.
    int titleX() const;
    // Draws what lies behind the ticker into `m_backdrop` and from then on paints it itself (opaque),
    // which lets a step move its pixels instead of painting it and the header beneath.
    void prepareBackdrop();
    // Back to a transparent ticker painted over its parents until the next step draws the backdrop
    // again: what lies behind it may have changed.
    void dropBackdrop();
    void showCurrentText();
    void activateCurrent();
    // The current title drawn once, as wide as its text: a step only moves it (laying the text out
    // again at every step cost more than the rest of the step).
    const QImage& titlePicture() const;

    QJsonArray m_entries;
    qint64 m_currentIndex = 0;
    double m_offset = 0;
    QTimer m_scrollTimer;
    QElapsedTimer m_stepClock;
    double m_paintedOffset = 0;
    mutable QImage m_titlePicture;
    QImage m_backdrop;
    bool m_drawingBackdrop = false;
    DirectWindowPainter m_direct;
    // Qt's copy of the ticker may be older than the window shows: a step was put past Qt since the
    // ticker last painted all of itself. (Paints Qt asks for on its own leave it set: a paint into
    // a picture of the ticker cannot be told from one into Qt's copy, and a spare repaint is cheap.)
    bool m_storeStale = false;
    // Where in its window the ticker was at that step.
    QPoint m_directAt;
    QPointer<QWindow> m_watchedWindow;
};

} // namespace orvane
