// A one-line label that gives way to the controls beside it: a text longer than its room ends in "…",
// and its tool tip then shows the text whole.
#pragma once

#include <QLabel>

namespace orvane {

class FittedLineLabel : public QLabel {
    Q_OBJECT
public:
    explicit FittedLineLabel(QWidget* parent = nullptr);

    // The text as painted into the current width: whole, or cut at the right with "…" (on one line).
    // Rich text is painted as the label lays it out.
    QString fittedText() const;
    // Room for the ellipsis alone; the label asks for its whole text through sizeHint().
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvane
