// Carries the progress of a file job from its worker thread to the interconnect window.
#pragma once

#include <QObject>
#include <QString>

namespace orvane {

// Lives on the GUI thread without a parent; the worker only emits. The window connects it queued,
// so the worker never touches the window itself.
class InterconnectFileProgressEmitter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void progress(const QString& fileName, const QString& stage, qint64 done, qint64 total);
};

} // namespace orvane
