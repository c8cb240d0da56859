// A spin box made in one call.
#include "platform/SpinBox.h"

#include <QSpinBox>

namespace orvane {

QSpinBox* spinBox(const char* objectName, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox;
    if (objectName)
        box->setObjectName(QString::fromLatin1(objectName));
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

} // namespace orvane
