// Fatal messages as a box plus an orderly exit code instead of qFatal's abort.
#include "platform/FatalError.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <atomic>

namespace orvane {

namespace {
std::atomic_bool fatalRequested{false};
}

QString fatalErrorTitle()
{
    return QStringLiteral("Orvane fatal error");
}

bool fatalErrorRequested()
{
    return fatalRequested.load();
}

void showFatalErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, fatalErrorTitle(), message, QMessageBox::Ok);
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.exec();
}

void stopWithFatalError(const QString& message)
{
    qCritical().noquote() << message;
    const bool first = !fatalRequested.exchange(true);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (first)
        showFatalErrorBox(message);
    // Queued, so that a call made before the event loop runs still ends it once it starts.
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
}

} // namespace orvane
