// Throwing helpers shared by the frame store and the project container.
#include "storage/StorageErrors.h"

#include <QIODevice>

#include <stdexcept>

namespace orvane {

void throwDeviceError(const char* pattern, const QIODevice& device)
{
    throwRuntimeError(QString::fromUtf8(pattern).replace(QStringLiteral("%1"), device.errorString()));
}

void throwRuntimeError(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace orvane
