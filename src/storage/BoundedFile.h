// The one way a reader opens a user's file: a regular file (links resolved) whose size is checked
// against the reader's cap before a byte is read. Pipes, devices and folders are refused at once,
// so no reader can hang on a FIFO or read /dev/zero until memory runs out.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

namespace orvane {

// The most a reader asks of the system in one read. A read call copies every byte it was asked for
// before it returns, and a kernel built without preemption switches a thread away only where it
// leaves the kernel or reaches one of the few points in the copy that yield: one read of a large
// project's hundreds of megabytes held a processor for hundreds of milliseconds, while the GUI
// thread, ready to run on it, waited.
inline constexpr qint64 FileReadPartBytes = 1 << 20;

enum class BoundedFileFault {
    None,
    CannotOpen, // missing, no permission, ...: `reason` holds the system's text
    NotRegular, // a pipe, device, socket or folder
    TooLarge,   // larger than the cap when opened, or grew past it while it was read
    ReadFailed, // `reason` holds the system's text
    Stopped,    // the part callback asked to stop
};

struct BoundedFileRead {
    BoundedFileFault fault = BoundedFileFault::None;
    QByteArray bytes;
    QString reason;
    qint64 size = 0; // the size the file had when opened (or the bytes that arrived)

    bool ok() const { return fault == BoundedFileFault::None; }
};

// Opens `path` read-only into `file` (closed first) when it is a regular file of at most `maxBytes`
// bytes. On a fault `file` stays closed and the result says why; its `bytes` stay empty.
BoundedFileRead openBoundedFile(QFile& file, const QString& path, qint64 maxBytes);

// Reads the whole file, at most `maxBytes` bytes: a file that grows past the cap while it is read is
// refused as TooLarge. `part` (optional) sees each new part as it arrives and may stop the read by
// returning false.
BoundedFileRead readBoundedFile(const QString& path, qint64 maxBytes,
                                const std::function<bool(const char*, qsizetype)>& part = {});

// Reads `length` bytes from the device's position, in reads of at most FileReadPartBytes each;
// fewer where the device ends or fails first (the caller compares the size with what it asked for).
QByteArray readInParts(QIODevice& device, qint64 length);

// The interface text (Chinese source, English in the catalogue) of a file that is not a regular
// file; `path` is shown as given.
QString notRegularFileText(const QString& path);

} // namespace orvane
