// Builders of the animation editor's controls and painters of its small drawn icons.
#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>

#include <functional>

class QBoxLayout;
class QDoubleSpinBox;
class QMenu;
class QAction;
class QToolButton;
class QWidget;

namespace orvane {

using EditorIconProvider = std::function<QIcon(int)>;

// Action icon types of drawActionIcon.
enum class EditorActionIcon {
    Duplicate = 0,
    Split = 1,
    Delete = 2,
    Up = 3,
    Down = 4,
    ChevronRight = 5,
    ChevronDown = 6,
    FitLength = 7,
};

// The English text when `english` is set, else the Chinese one; a null text gives an empty string.
QString pickLanguageText(bool english, const char* chinese, const char* englishText);

// The provider's icon `number`, or the style's standard icon when there is no provider.
QIcon providerIcon(const EditorIconProvider& provider, int number, QStyle::StandardPixmap fallback);

// The generic button: an AuthoringTab for a text ending in "/", a CaptureToolButton for exactly
// "采集到综合", else a plain tool button (a ToolbarCaptionButton with `wrapsCaption`); text and tooltip
// are the text, auto-raise, at least 25 px high.
QToolButton* makeEditorButton(QWidget* parent, const QString& text, std::function<void()> onClick,
                              bool wrapsCaption = false);

// A large toolbar button with its text under a 40 × 40 icon; a long text takes two lines.
QToolButton* makeToolbarButton(QWidget* parent, const EditorIconProvider& provider, int iconNumber, const QString& text,
                               std::function<void()> onClick);

// A shape-menu action; without a provider it has no icon.
QAction* addShapeAction(QMenu* menu, const EditorIconProvider& provider, const QString& text, int iconNumber,
                        const QString& objectName, std::function<void()> onTrigger);

// An icon-only transport button whose text stays as tooltip.
QToolButton* makeTransportButton(QWidget* parent, const EditorIconProvider& provider, const QString& text,
                                 int iconNumber, QStyle::StandardPixmap fallback, std::function<void()> onClick);

// A labelled seconds field (0..3600 s, 3 decimals) added to `layout`; returns the spin box.
QDoubleSpinBox* makeTimeRow(QWidget* parent, QBoxLayout* layout, const QString& label);

// A one-pixel separator line added to `layout`.
void addSeparator(QWidget* parent, QBoxLayout* layout);

// The stopwatch (16 × 16) or the key diamond (18 × 18, filled or outlined), at device pixel ratio 2.
QIcon drawKeyIcon(bool stopwatch, bool filled);

// The layer action and small view icons (16 × 16 at device pixel ratio 2).
QIcon drawActionIcon(EditorActionIcon type);

// The screen-recording toolbar icon: a monitor on its stand with a red dot (40 × 40).
QIcon drawRecordingIcon();

} // namespace orvane
