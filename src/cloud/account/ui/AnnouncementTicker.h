// The one-line header strip that scrolls the titles of the unread announcements.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QToolButton>
#include <functional>

class QWindow;

namespace orvane {

class AnnouncementTickerStrip;

// Scrolls one title at a time from the right edge to the left at a steady speed, then the next,
// wrapping to the first; hidden while it has nothing to show. A click hands the announcement
// shown to `onActivated`.
//
// The moving text is drawn in a small window of its own embedded in the button, not by the button:
// a window that holds an OpenGL widget (the design canvas) is composed again as a whole, through
// OpenGL, for every widget that repaints in it, and a step 33 times a second kept a core nearly half busy
// in an otherwise idle window with software OpenGL. The strip's steps reach the screen by
// themselves; the button keeps the clicks, the focus and the tooltip (the strip lets input through).
class AnnouncementTicker : public QToolButton {
    Q_OBJECT
public:
    explicit AnnouncementTicker(QWidget* parent = nullptr);

    // Replaces the entries and restarts at the first one, just beyond the right edge.
    void setEntries(const QJsonArray& entries);
    // One scroll step; driven by the 50 ms timer.
    void advance();

    ~AnnouncementTicker() override;

    const QJsonArray& entries() const { return m_entries; }
    qint64 currentIndex() const { return m_currentIndex; }
    double offset() const { return m_offset; }
    bool scrolling() const { return m_scrollTimer.isActive(); }
    // The embedded window the text is drawn in, and the offset of its last picture, for tests.
    QWindow* strip() const;
    double paintedOffset() const;

    // Milliseconds since the previous step; tests replace it to step without waiting.
    std::function<qint64()> elapsedSinceStep;
    std::function<void(const QJsonObject&)> onActivated;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class AnnouncementTickerStrip;
    void showCurrentText();
    void activateCurrent();
    void redrawStrip(bool backgroundChanged);
    // Draws what the button shows (the title at the offset, the focus frame) over `background`.
    void drawTicker(QPainter& painter, const QImage& background) const;
    // The current title drawn once, as wide as its text: a step only moves it (laying the text out
    // again at every step cost more than the rest of the step).
    const QImage& titlePicture() const;
    // What the window draws behind the button, taken from the window itself: the strip cannot be
    // see-through.
    QImage backdrop() const;

    QJsonArray m_entries;
    qint64 m_currentIndex = 0;
    double m_offset = 0;
    QTimer m_scrollTimer;
    QElapsedTimer m_stepClock;
    mutable QImage m_titlePicture;
    AnnouncementTickerStrip* m_strip = nullptr; // owned by m_stripHost
    QWidget* m_stripHost = nullptr;
};

} // namespace orvane
