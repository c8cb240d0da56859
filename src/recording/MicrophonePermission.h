// Whether the microphone may be recorded: a small layer where the platform has a permission gate.
#pragma once

#include <functional>

namespace orvane {

enum class MicrophonePermission { Undetermined, Denied, Granted };

// The current answer. PulseAudio and PipeWire have no gate of their own outside sandboxes: granted.
MicrophonePermission microphonePermissionStatus();
// Asks the system; `answer` runs later on the calling thread with true when the microphone may be used.
void requestMicrophonePermission(std::function<void(bool granted)> answer);

// The two functions above as replaceable values (tests give other answers).
struct MicrophonePermissionProvider {
    std::function<MicrophonePermission()> status = microphonePermissionStatus;
    std::function<void(std::function<void(bool)>)> request = requestMicrophonePermission;
};

} // namespace orvane
