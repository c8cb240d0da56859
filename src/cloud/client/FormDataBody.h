// A multipart/form-data request body that goes out at most once (see OneShotBody).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

class QIODevice;

namespace orvane {

class OneShotBody;

// Parts are written in the order added: "--boundary", the part's headers, a blank line, its bytes.
// Files are streamed from their device, never read whole.
class FormDataBody {
public:
    FormDataBody();
    ~FormDataBody();
    FormDataBody(const FormDataBody&) = delete;
    FormDataBody& operator=(const FormDataBody&) = delete;

    // One text part with a single Content-Disposition header; the name as Latin-1.
    void addField(const QByteArray& name, const QByteArray& value);
    // One file part, content type "application/octet-stream", the file name cleaned by
    // sanitizeFormFileName. The body takes `device`, which must yield exactly `size` bytes.
    void addFile(const QByteArray& name, const QString& fileName, const QByteArray& bytes);
    void addFile(const QByteArray& name, const QString& fileName, QIODevice* device, qint64 size);

    // The request's Content-Type, with the boundary.
    QByteArray contentType() const;
    // Closes the form and hands its body over; nothing may be added afterwards.
    OneShotBody* finish();

private:
    QByteArray fileHead(const QByteArray& name, const QString& fileName) const;

    QByteArray m_boundary;
    std::unique_ptr<OneShotBody> m_body;
};

// Carriage returns, line feeds, double quotes and backslashes become "_", so a file name cannot
// break out of its header.
QString sanitizeFormFileName(const QString& fileName);

} // namespace orvane
