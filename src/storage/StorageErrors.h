// Throwing helpers shared by the frame store and the project container.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

namespace orvane {

// Throws std::runtime_error: `pattern` (UTF-8) with "%1" replaced by the device's error string.
[[noreturn]] void throwDeviceError(const char* pattern, const QIODevice& device);
// Writes all of `bytes`. A short write is continued until everything is written or the device
// reports its error, which is thrown as throwDeviceError(pattern, device) does.
void writeAllBytes(QIODevice& device, const QByteArray& bytes, const char* pattern);
// Throws std::runtime_error with the UTF-8 form of `message`.
[[noreturn]] void throwRuntimeError(const QString& message);
// Throws std::runtime_error when the last part of `path` is longer than its folder's file system
// allows; a save checks this before writing, not only when the finished file is put in place.
void checkFileNameLength(const QString& path);

} // namespace orvane
