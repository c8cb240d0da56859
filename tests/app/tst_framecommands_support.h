// Shared fixture of the effect and frame command tests: a small project, lookup by object
// name, and a scripted answerer for the modal boxes and input dialogs the commands open.
#pragma once

#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "tst_sharedwindow_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace orvane::testing {

template<typename T>
T* named(QWidget* window, const char* name)
{
    T* object = window->findChild<T*>(QString::fromLatin1(name));
    if (!object)
        qWarning("missing object %s", name);
    return object;
}

// A modal window as it was seen when it opened.
struct SeenModal {
    QString title;
    QString text; // message box text or input dialog label
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    int intMinimum = 0;
    int intMaximum = 0;
    int intValue = 0;
    QString textValue;
};

// While alive, hands every window that becomes modal to the next queued action; a window
// without one is rejected (as Escape would). Everything seen is recorded.
class ModalAnswers : public QObject {
public:
    using Action = std::function<void(QDialog*)>;

    explicit ModalAnswers(std::deque<Action> actions = {})
        : pending(std::move(actions))
    {
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start(5);
    }

    static Action click(QMessageBox::StandardButton button)
    {
        return [button](QDialog* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog); box && box->button(button))
                box->button(button)->click();
            else
                dialog->reject();
        };
    }
    static Action enterText(const QString& text)
    {
        return [text](QDialog* dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(dialog))
                input->setTextValue(text);
            dialog->accept();
        };
    }
    static Action enterInt(int value)
    {
        return [value](QDialog* dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(dialog))
                input->setIntValue(value);
            dialog->accept();
        };
    }
    static Action cancel()
    {
        return [](QDialog* dialog) { dialog->reject(); };
    }

    QList<SeenModal> seen;

private:
    void poll()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("testAnswered").toBool())
            return;
        dialog->setProperty("testAnswered", true);
        SeenModal record;
        record.title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            record.text = box->text();
            if (QAbstractButton* button = box->defaultButton())
                record.defaultButton = box->standardButton(button);
        } else if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            record.text = input->labelText();
            record.intMinimum = input->intMinimum();
            record.intMaximum = input->intMaximum();
            record.intValue = input->intValue();
            record.textValue = input->textValue();
        }
        seen.append(record);
        Action action = pending.empty() ? cancel() : pending.front();
        if (!pending.empty())
            pending.pop_front();
        action(dialog);
    }

    std::deque<Action> pending;
    QTimer timer;
};

// One line of 6 lamps when `withLamps`; effect 0 "Wave" with `frames` captured frames of
// 40, 41, ... ms (needs lamps) and an empty effect 1 "Empty" when `effects`.
inline bool buildProject(ProjectSession& session, int frames, bool withLamps = true, bool effects = true)
{
    QString error;
    if (withLamps) {
        const bool edited = session.editDocument(
            QStringLiteral("line"),
            [](ProjectDocument& document) -> std::optional<std::string> {
                LightGraph line;
                line.id = 1;
                line.name = "L1";
                line.layerId = "lamps-default";
                for (int i = 0; i < 6; ++i) {
                    LightPoint point;
                    point.id = PointId(i + 1);
                    point.x = 10.0 * i;
                    point.radius = 2.0;
                    point.color = Color{255, 0, 0, 255, 0};
                    line.points.push_back(point);
                }
                document.mutableGraphs().push_back(line);
                return std::nullopt;
            },
            &error);
        if (!edited)
            return false;
    }
    if (!effects)
        return true;
    if (!session.addEffect(QStringLiteral("Wave"), &error))
        return false;
    for (int i = 0; i < frames; ++i) {
        if (!session.captureFrame(0, 40 + i, &error))
            return false;
    }
    return session.addEffect(QStringLiteral("Empty"), &error);
}

// `count` frames for the 6 lamps of buildProject, each of one colour and `durationMs`.
inline std::vector<AnimationFrame> solidFrames(int count, std::uint32_t durationMs = 50)
{
    std::vector<AnimationFrame> frames;
    for (int i = 0; i < count; ++i) {
        AnimationFrame frame;
        frame.durationMs = durationMs;
        const auto shade = static_cast<std::uint8_t>(10 * (i + 1));
        frame.colors = FrameColorRef(std::make_shared<const std::vector<Color>>(6, Color{shade, 0, 0, 255, 0}));
        frames.push_back(frame);
    }
    return frames;
}

// The shared main window (openSharedWindow() in initTestCase(), freshProject() in init()) and its
// form's controls.
class MainWindowFixture : public SharedWorkbenchWindow {
protected:
    using SharedWorkbenchWindow::named;
    template<typename T>
    T* named(QWidget* root, const char* name)
    {
        return testing::named<T>(root, name);
    }
    QListWidget* frameList() { return named<QListWidget>(window.get(), "frameListWidget"); }
    QComboBox* effectBox() { return named<QComboBox>(window.get(), "effectComboBox"); }
    QPushButton* button(const char* name) { return named<QPushButton>(window.get(), name); }
    // Runs a button's handler whether or not the button is enabled at the moment.
    void press(const char* name) { Q_EMIT button(name)->clicked(false); }
};

} // namespace orvane::testing
