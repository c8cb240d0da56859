// Drives the dialogs a test opens modally: every new modal dialog that is not a message box is
// handed once to the test's action, which fills it in and accepts or rejects it.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace orvane::testing {

// The child of `root` named `name`; null, with a warning naming it, when there is none.
template<typename T>
T* childNamed(const QObject* root, const QString& name)
{
    T* child = root->findChild<T*>(name);
    if (!child)
        qWarning("missing object %s", qPrintable(name));
    return child;
}

class ModalDialogDriver : public QObject {
public:
    explicit ModalDialogDriver(std::function<void(QDialog*)> act)
        : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(5);
    }

    // Dialogs handed to the action so far.
    int handled = 0;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || qobject_cast<QMessageBox*>(dialog) || dialog->property("testDriven").toBool())
            return;
        dialog->setProperty("testDriven", true);
        ++handled;
        m_act(dialog);
    }

    std::function<void(QDialog*)> m_act;
    QTimer m_timer;
};

// Hands every widget of type T to `onShown` as it is shown, before any later event can close it again (a
// dialog of a short background job may be gone before a polling driver looks).
template<typename T>
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void(T*)> onShown = {})
        : m_onShown(std::move(onShown))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ShowWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (T* widget = qobject_cast<T*>(watched)) {
                ++count;
                if (m_onShown)
                    m_onShown(widget);
            }
        return false;
    }

private:
    std::function<void(T*)> m_onShown;
};

} // namespace orvane::testing
