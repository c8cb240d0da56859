// Whether video can be written, asked of the bundled ffmpeg once and in the background, so that
// nothing waits for the tool while the program starts; the controls that need it follow the answer.
#pragma once

#include "jobs/BackgroundTask.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

class VideoEncoderStatus : public QObject {
    Q_OBJECT

public:
    // `probe` answers "" or the reason; without one, the bundled ffmpeg is asked for H.264.
    explicit VideoEncoderStatus(QObject* parent = nullptr, std::function<QString()> probe = {});

    // Starts the probe on a worker thread unless it has been started already.
    void start();
    bool isStarted() const { return m_task.isValid(); }
    bool isAnswered() const { return m_error.has_value(); }
    // "" when video can be written, else the reason for the user. Before the answer has come this
    // starts the probe if needed and waits for it.
    QString error();
    // Calls `apply` with the answer now when it is known, else when it comes (while `context` lives).
    void whenAnswered(QObject* context, const std::function<void(const QString&)>& apply);

Q_SIGNALS:
    void answered(const QString& error);

private:
    std::function<QString()> m_probe;
    TaskHandle m_task;
    std::optional<QString> m_error;
};

} // namespace orvane
