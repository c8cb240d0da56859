// The outcome of one cloud request.
#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane {

struct CloudResponse {
    int status = 0;           // HTTP status; 0 when no reply arrived or the failure was found locally
    QJsonObject body;         // an array reply is wrapped as {"results": [...]}; a failed reply's object is kept
    QString error;            // empty on success
    bool storeFailed = false; // only set when the remembered login could not be read
    // The program itself refused the request (its arguments, its target): asking again cannot
    // change the outcome, whatever the status says.
    bool refusedHere = false;

    // A 2xx status can still carry an error (an oversized or unreadable reply): both are checked.
    bool ok() const { return error.isEmpty() && status >= 200 && status <= 299; }
};

// A failed outcome with this status (0: found locally, no reply) and error text.
CloudResponse cloudFailure(int status, const QString& text);

// Stages reported by downloads, each with the bytes received and the expected size (-1: unknown).
enum class CloudDownloadStage { Receiving = 0, Verifying = 1 };

// Stages reported by uploads.
enum class CloudUploadStage { CheckingAccount = 0, CheckingFile = 1, Uploading = 2, AwaitingConfirmation = 3 };

// A request the program refuses itself, before or instead of the transfer (status 0).
CloudResponse localRefusal(const QString& text);

// The failure of a request that found the signed-in account changed while it ran.
CloudResponse sessionChangedFailure();

// True when the whole text is 8-4-4-4-12 hexadecimal digits joined by hyphens.
bool isUuidString(const QString& text);

} // namespace orvane
