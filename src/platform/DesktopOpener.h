// Opening a file or address with the desktop's own opener, with the outcome reported back.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QUrl;

namespace orvane {

// How an open ended. `opened` false carries a reason for the user (a Chinese source text with its
// details filled in, to pass through translateUiText).
struct DesktopOpenResult {
    bool opened = false;
    QString reason;
};

using DesktopOpenDone = std::function<void(const DesktopOpenResult&)>;

// Hands `url` to the desktop's opener and calls `done` once on `context`'s thread when the opener
// has finished (never when `context` is gone first). On Linux the opener runs as its own process
// without a shell, the address passed as one argument, so an opener that finds no application
// (or fails otherwise) is reported instead of being taken for success. An opener still running
// after `waitMs` counts as opened: it has found the application and stays with it. Elsewhere the
// platform's own open call decides.
void openWithDesktop(const QUrl& url, QObject* context, DesktopOpenDone done, int waitMs = 15000);

// The program and leading arguments run as the opener (default "xdg-open", no arguments);
// an empty program restores the default. Tests point it at a stand-in.
void setDesktopOpenerCommand(const QString& program, const QStringList& arguments = {});

} // namespace orvane
