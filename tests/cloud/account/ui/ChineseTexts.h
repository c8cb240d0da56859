// The texts a dialog shows that still hold Chinese: in an English interface there should be none.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

namespace orvane::testing {

// Window title, label, button, placeholder, tab, tooltip and accessible texts of `root` and its
// children, except those of children whose object name starts with `skipPrefix`.
inline QStringList chineseTexts(QWidget* root, const QString& skipPrefix = {})
{
    static const QRegularExpression cjk(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    QStringList found;
    const auto check = [&found](const QObject* owner, const QString& text) {
        if (cjk.match(text).hasMatch())
            found << owner->objectName() + QStringLiteral(": ") + text;
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        if (!skipPrefix.isEmpty() && widget->objectName().startsWith(skipPrefix))
            continue;
        check(widget, widget->windowTitle());
        check(widget, widget->toolTip());
        check(widget, widget->accessibleName());
        if (auto* label = qobject_cast<QLabel*>(widget))
            check(label, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(button, button->text());
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            check(edit, edit->placeholderText());
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                check(tabs, tabs->tabText(i));
    }
    return found;
}

} // namespace orvane::testing
