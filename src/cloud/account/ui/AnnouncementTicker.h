// The one-line header strip that scrolls the titles of the unread announcements.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace orvane {

// Scrolls one title at a time from the right edge to the left at a steady speed, then the next,
// wrapping to the first; hidden while it has nothing to show. A click hands the announcement
// shown to `onActivated`. A step repaints the ticker's own rectangle and nothing else, and only
// while some of it can be seen: with its window minimised, not on the screen or the ticker wholly
// covered, the title waits.
class AnnouncementTicker : public QToolButton {
    Q_OBJECT
public:
    explicit AnnouncementTicker(QWidget* parent = nullptr);

    // Replaces the entries and restarts at the first one, just beyond the right edge.
    void setEntries(const QJsonArray& entries);
    // One scroll step; driven by the 50 ms timer.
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
    void changeEvent(QEvent* event) override;

private:
    bool seen() const;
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
};

} // namespace orvane
