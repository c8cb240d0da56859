// Whether the microphone may be recorded: a small layer where the platform has a permission gate.
#include "recording/MicrophonePermission.h"

#include <QCoreApplication>
#include <QTimer>

namespace orvane {

MicrophonePermission microphonePermissionStatus()
{
    return MicrophonePermission::Granted;
}

void requestMicrophonePermission(std::function<void(bool granted)> answer)
{
    // Answered like a system prompt: later, never inside the caller.
    QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer)] {
        if (answer)
            answer(true);
    });
}

} // namespace orvane
