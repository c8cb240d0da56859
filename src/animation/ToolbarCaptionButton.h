// A large toolbar button (animation editor and work area) whose caption goes onto two lines when one
// line would make it wider than its minimum width, so that the whole toolbar fits a small window.
#pragma once

#include <QToolButton>

namespace orvane {

class ToolbarCaptionButton : public QToolButton {
    Q_OBJECT
public:
    using QToolButton::QToolButton;

    // The caption as drawn: text() itself, or broken at the space nearest its middle.
    QString shownCaption() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize hintFor(const QString& caption) const;
};

} // namespace orvane
