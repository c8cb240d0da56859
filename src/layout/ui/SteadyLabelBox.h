// A box of a size of its own around a label whose text changes often (a count shown per gesture).
#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace orvane {

// A label's new text asks its parent's layout to lay out again: the panel, the scroll area around
// it and every widget they move are laid out and repainted, which costs more than the new text.
// Held in this box, whose size the layout takes from settle() only, the label fills the box and a new
// text repaints the label and the box alone: the box is opaque, so that the widgets under it are not
// painted again (a label that fills its own background is not taken as opaque once a style sheet
// gives it its background: the style sheet's style turns the filling off and draws the background
// itself).
class SteadyLabelBox : public QWidget {
public:
    // Takes `label` as its child.
    SteadyLabelBox(QLabel* label, QWidget* parent = nullptr);

    QLabel* label() const { return m_label; }
    // Asks the layout for the label's size with the text it shows now (its caption in a new language);
    // a new font or style does so by itself.
    void settle();
    // Paints `texts` ahead, off the screen, and the box again as it is: the first new text after a
    // while would otherwise pay, within the gesture that sets it, for the shaping and glyphs of its
    // caption, the label's painting code and the window's record of what covers the box, all left
    // cold by heavy work since (an opened project). The label keeps its text throughout.
    void warmUp(const QStringList& texts);

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_minimum; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_label;
    QSize m_hint;
    QSize m_minimum;
};

} // namespace orvane
