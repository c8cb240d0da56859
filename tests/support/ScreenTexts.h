// Finds the texts of a shown window that are cut (labels, buttons, combo boxes, tabs, table headers narrower
// than their text) or left in Chinese in English although the catalogue has an English entry.
#pragma once

#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "support/PaintedTexts.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

namespace orvane::testing {

// "objectName (Class): text" of a widget, for failure messages.
inline QString describeScreenWidget(const QWidget* widget, const QString& text)
{
    return QStringLiteral("%1 (%2): \"%3\"")
        .arg(widget->objectName(), QLatin1String(widget->metaObject()->className()), text);
}

inline bool holdsChinese(const QString& text)
{
    static const QRegularExpression han(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    return han.match(text).hasMatch();
}

// Descendants of `root` that are visible on the screen (an ancestor may hide them).
inline QList<QWidget*> shownWidgets(QWidget* root)
{
    QList<QWidget*> shown;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(root) && widget->isVisible() && widget->width() > 0 && widget->height() > 0)
            shown << widget;
    }
    return shown;
}

// A one-line label that paints its text shortened to its room, ending in "…", shows that it is
// shortened rather than cut.
inline bool paintsElided(QLabel* label, int room)
{
    const QString painted = paintedTexts(label).join(QString());
    return painted != label->text() && painted.endsWith(QChar(0x2026)) &&
           label->fontMetrics().horizontalAdvance(painted) <= room + 1;
}

// Labels whose text does not fit their room: one line wider than the contents (unless the label
// paints it shortened with an ellipsis), or wrapped text taller than the label.
inline QStringList cutLabels(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* label = qobject_cast<QLabel*>(widget);
        if (!label || label->text().isEmpty() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            continue;
        const QRect room = label->contentsRect().marginsRemoved(
            QMargins(label->margin(), label->margin(), label->margin(), label->margin()));
        const QFontMetrics metrics = label->fontMetrics();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height() + 1)
                cut << describeScreenWidget(label, label->text()) +
                           QStringLiteral(" needs %1 px height, has %2").arg(needed).arg(label->height());
            continue;
        }
        for (const QString& line : label->text().split(QLatin1Char('\n'))) {
            const int advance = metrics.horizontalAdvance(line);
            if (advance > room.width() + 1 && !paintsElided(label, room.width())) {
                cut << describeScreenWidget(label, line) +
                           QStringLiteral(" needs %1 px, has %2").arg(advance).arg(room.width());
                break;
            }
        }
    }
    return cut;
}

// Push buttons narrower than their text and icon need.
inline QStringList cutButtons(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* button = qobject_cast<QPushButton*>(widget);
        if (!button || button->text().isEmpty())
            continue;
        if (button->width() < button->sizeHint().width())
            cut << describeScreenWidget(button, button->text()) +
                       QStringLiteral(" needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width());
    }
    return cut;
}

// Tool buttons showing a caption that are narrower than caption and icon need.
inline QStringList cutToolButtons(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* button = qobject_cast<QToolButton*>(widget);
        if (!button || button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        if (button->width() < button->sizeHint().width())
            cut << describeScreenWidget(button, button->text()) +
                       QStringLiteral(" needs %1 px, has %2").arg(button->sizeHint().width()).arg(button->width());
    }
    return cut;
}

// Tab rows narrower than their tabs need (a tab is then squeezed below its caption, as the style
// sheet's tab font may differ from the bar's own, the bar's size hint is the measure), and tabs that
// lie outside what the tab bar shows.
inline QStringList cutTabs(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* bar = qobject_cast<QTabBar*>(widget);
        if (!bar || bar->count() == 0)
            continue;
        const bool horizontal = bar->shape() == QTabBar::RoundedNorth || bar->shape() == QTabBar::RoundedSouth ||
                                bar->shape() == QTabBar::TriangularNorth || bar->shape() == QTabBar::TriangularSouth;
        if (!horizontal)
            continue;
        const QRect shown = bar->visibleRegion().boundingRect();
        int total = 0;
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QRect tab = bar->tabRect(i);
            total += tab.width();
            if (!shown.contains(tab))
                cut << describeScreenWidget(bar, bar->tabText(i)) +
                           QStringLiteral(" lies at %1..%2, the bar shows %3..%4")
                               .arg(tab.left())
                               .arg(tab.right())
                               .arg(shown.left())
                               .arg(shown.right());
        }
        const int needed = bar->sizeHint().width();
        if (total < needed)
            cut << describeScreenWidget(bar, bar->tabText(0)) +
                       QStringLiteral(": the tabs need %1 px, have %2").arg(needed).arg(total);
    }
    return cut;
}

// Combo boxes whose current entry is wider than the field that shows it.
inline QStringList cutComboBoxes(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo || combo->currentText().isEmpty())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        option.frame = combo->hasFrame();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int advance = combo->fontMetrics().horizontalAdvance(combo->currentText());
        if (advance > field.width())
            cut << describeScreenWidget(combo, combo->currentText()) +
                       QStringLiteral(" needs %1 px, has %2").arg(advance).arg(field.width());
    }
    return cut;
}

// Rows of combo boxes that would be wider than the field when chosen.
inline QStringList cutComboRows(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo || combo->isEditable())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.frame = combo->hasFrame();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const int advance = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
            if (advance > field.width())
                cut << describeScreenWidget(combo, combo->itemText(i)) +
                           QStringLiteral(" needs %1 px, has %2").arg(advance).arg(field.width());
        }
    }
    return cut;
}

// Spin boxes whose text (value with prefix and suffix) is wider than the field that shows it.
inline QStringList cutSpinBoxes(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* spin = qobject_cast<QAbstractSpinBox*>(widget);
        QLineEdit* edit = spin ? spin->findChild<QLineEdit*>() : nullptr;
        if (!edit || spin->text().isEmpty())
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        const QMargins margins = edit->textMargins();
        // The line edit keeps a small margin on each side of its text.
        const int room = contents.width() - margins.left() - margins.right() - 4;
        const int advance = edit->fontMetrics().horizontalAdvance(spin->text());
        if (advance > room)
            cut << describeScreenWidget(spin, spin->text()) +
                       QStringLiteral(" needs %1 px, has %2").arg(advance).arg(room);
    }
    return cut;
}

// Widgets of `root` that a parent shows only in part (a row squeezed past its room).
inline QStringList clippedWidgets(QWidget* root)
{
    QStringList clipped;
    for (QWidget* widget : shownWidgets(root)) {
        const QRect shown = widget->visibleRegion().boundingRect();
        if (shown != widget->rect())
            clipped << describeScreenWidget(widget, widget->property("text").toString()) +
                           QStringLiteral(" shows %1 of %2 px").arg(shown.width()).arg(widget->width());
    }
    return clipped;
}

// Horizontal header sections of shown tables whose caption is wider than the section.
inline QStringList cutHeaders(QWidget* root)
{
    QStringList cut;
    for (QWidget* widget : shownWidgets(root)) {
        auto* table = qobject_cast<QTableView*>(widget);
        if (!table || !table->model())
            continue;
        QHeaderView* header = table->horizontalHeader();
        if (header->isHidden())
            continue;
        const QFontMetrics metrics = header->fontMetrics();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const QString caption = table->model()->headerData(section, Qt::Horizontal).toString();
            if (caption.isEmpty())
                continue;
            // The caption must be inside the part of the section the viewport shows.
            const int left = header->sectionViewportPosition(section);
            const int right = std::min(left + header->sectionSize(section), header->viewport()->width());
            const int needed = metrics.horizontalAdvance(caption) + 2 * 4;
            if (right - std::max(left, 0) < needed)
                cut << describeScreenWidget(table, caption) +
                           QStringLiteral(" needs %1 px, shows %2").arg(needed).arg(right - std::max(left, 0));
        }
    }
    return cut;
}

// Shown texts (the window's title, labels, buttons, tabs, header captions) still in Chinese that the
// catalogue translates.
inline QStringList untranslatedTexts(QWidget* root)
{
    QStringList left;
    // The whole text, and each Chinese run in it: a caption joined to other text stays a caption.
    static const QRegularExpression run(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}\\x{ff00}-\\x{ffef}]+"));
    const auto check = [&left](const QWidget* widget, const QString& text) {
        if (!holdsChinese(text))
            return;
        bool translatable = translateUiText(text, true) != text;
        for (const QRegularExpressionMatch& match : run.globalMatch(text)) {
            if (holdsChinese(match.captured()) && translateUiText(match.captured(), true) != match.captured())
                translatable = true;
        }
        if (translatable)
            left << describeScreenWidget(widget, text);
    };
    check(root, root->windowTitle());
    for (QWidget* widget : shownWidgets(root)) {
        if (auto* bar = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < bar->count(); ++i)
                check(bar, bar->tabText(i));
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(label, label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(button, button->text());
        else if (auto* table = qobject_cast<QTableView*>(widget); table && table->model())
            for (int section = 0; section < table->model()->columnCount(); ++section)
                check(table, table->model()->headerData(section, Qt::Horizontal).toString());
        if (!widget->toolTip().isEmpty())
            check(widget, widget->toolTip());
    }
    return left;
}

// Each source text `root` shows through the catalogues and the texts it shows it as: bound texts
// (as last rendered) and combo rows with their source. A mnemonic's "&" is left out.
inline QMap<QString, QStringList> shownSourceTexts(QWidget* root)
{
    QMap<QString, QStringList> shown;
    const auto note = [&shown](const QString& source, QString text) {
        text.remove(QLatin1Char('&'));
        if (!source.isEmpty() && !text.isEmpty() && !shown[source].contains(text))
            shown[source].append(text);
    };
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* object : std::as_const(objects)) {
        const QVariantMap bindings = object->property("orvaneUiTextBindings").toMap();
        const QVariantMap rendered = object->property("orvaneUiTextRendered").toMap();
        for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it) {
            // A text edit's rendering is its HTML.
            if (!(qobject_cast<QTextEdit*>(object) && it.key() == QLatin1String("text")))
                note(it.value().toString(), rendered.value(it.key()).toString());
        }
        if (auto* combo = qobject_cast<QComboBox*>(object)) {
            for (int i = 0; i < combo->count(); ++i)
                note(combo->itemData(i, UiSourceTextRole).toString(), combo->itemText(i));
        }
    }
    return shown;
}

// Source texts `root` shows with two meanings, as "source: one | other".
inline QStringList textsShownTwoWays(QWidget* root)
{
    QStringList twoWays;
    const QMap<QString, QStringList> shown = shownSourceTexts(root);
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it) {
        if (it.value().size() > 1)
            twoWays << it.key() + QStringLiteral(": ") + it.value().join(QStringLiteral(" | "));
    }
    return twoWays;
}

// Every finding of the checks above, for a window in the language it shows, once its pending
// layouts have run as they do before the window is painted.
inline QStringList screenTextFaults(QWidget* root, bool english)
{
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QStringList faults = cutLabels(root) + cutButtons(root) + cutToolButtons(root) + cutTabs(root) +
                         cutComboBoxes(root) + cutSpinBoxes(root) + cutHeaders(root);
    if (english)
        faults += untranslatedTexts(root);
    return faults;
}

} // namespace orvane::testing
