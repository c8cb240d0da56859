// Multipart form bodies for uploads: the framing around fields and streamed files.
#include "cloud/client/FormDataBody.h"

#include "cloud/client/OneShotBody.h"

#include <QUuid>

namespace orvane {

// Frames fields and files as multipart form parts and appends them to one OneShotBody in call
// order. Each part starts with the boundary line and ends with a line break, so the next boundary,
// or the closing one from finish, begins on its own line. finish releases the body and leaves
// m_body null, so it must be the last call that touches the body; contentType names the same
// boundary and works before or after it.
FormDataBody::FormDataBody()
    : m_boundary("orvane-form-" + QUuid::createUuid().toByteArray(QUuid::Id128))
    , m_body(std::make_unique<OneShotBody>())
{}

FormDataBody::~FormDataBody() = default;

void FormDataBody::addField(const QByteArray& name, const QByteArray& value)
{
    m_body->append("--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
                   "\r\n");
}

QByteArray FormDataBody::fileHead(const QByteArray& name, const QString& fileName) const
{
    return "--" + m_boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" +
           sanitizeFormFileName(fileName).toUtf8() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

void FormDataBody::addFile(const QByteArray& name, const QString& fileName, const QByteArray& bytes)
{
    m_body->append(fileHead(name, fileName) + bytes + "\r\n");
}

void FormDataBody::addFile(const QByteArray& name, const QString& fileName, QIODevice* device, qint64 size)
{
    m_body->append(fileHead(name, fileName));
    m_body->append(device, size);
    m_body->append(QByteArrayLiteral("\r\n"));
}

QByteArray FormDataBody::contentType() const
{
    return "multipart/form-data; boundary=\"" + m_boundary + '"';
}

OneShotBody* FormDataBody::finish()
{
    m_body->append("--" + m_boundary + "--\r\n");
    return m_body.release();
}

QString sanitizeFormFileName(const QString& fileName)
{
    QString clean = fileName;
    // Replacement is one for one, so the length stays the same: a"b\c.txt becomes a_b_c.txt.
    for (const QChar c : {QChar(u'\r'), QChar(u'\n'), QChar(u'"'), QChar(u'\\')})
        clean.replace(c, QLatin1Char('_'));
    return clean;
}

} // namespace orvane
