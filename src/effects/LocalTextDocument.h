// A text document for reading pattern HTML that never loads anything from outside the text.
#pragma once

#include <QTextDocument>

namespace orvane {

class LocalTextDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    // Images, style sheets and every other resource come back empty, local or remote alike.
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace orvane
