// The older desktop generation's ".vq" project file: its JSON records in both
// directions, and the compressed native document this system embeds beside them
// so that a project it wrote comes back whole when the file was not edited since.
#pragma once

#include "model/ProjectDocument.h"
#include "storage/ProjectLoadResult.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace orvane {

// Builds a document from the legacy records. Always marks the result as a legacy
// import and leaves its metadata empty. Exceptions of the sub-readers (design
// layers, Bezier paths, lamp-id assignment) are not caught.
ProjectLoadResult legacyProjectFromJson(const QJsonObject& root);

// The legacy records of a validated document whose lamps all carry persistent ids,
// merged into a copy of the project's metadata object; "QtNative" is never part of
// it. Throws std::invalid_argument for ids the format cannot hold, and whatever the
// frame colour access throws.
QJsonObject legacyProjectToJson(const ProjectDocument& document, const QString& savePath, const QJsonObject& metadata);

// Inserts the "QtNative" block: the compressed native JSON and the digest of the
// legacy records as they are now.
void attachNativeDocument(QJsonObject& legacy, const QJsonObject& nativeDocument);

// The two halves of attachNativeDocument: the block's "Document" text (the native JSON compressed
// and Base64-encoded), which can be made, and the native object let go of, before the legacy
// records are built; then the block with that text inserted.
QString compressedNativeDocument(const QJsonObject& nativeDocument);
void attachCompressedNativeDocument(QJsonObject& legacy, const QString& compressedDocument);

// The embedded native document when the block is present, intact and still matches
// the legacy records; nothing otherwise. Exceptions of the native reader pass.
std::optional<ProjectLoadResult> loadEmbeddedNativeDocument(const QJsonObject& root);

// The whole open of a legacy file: the embedded document when usable, else the
// legacy records with the stale-block warning when a block was there. A successful
// result carries the file's top-level object as its metadata.
ProjectLoadResult loadLegacyProjectFile(const QJsonObject& root);

} // namespace orvane
