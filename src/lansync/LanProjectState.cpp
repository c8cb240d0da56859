// The LAN state check: structure first, so a hostile state never reaches the project reader.
#include "lansync/LanProjectState.h"

#include "storage/ProjectDocumentJson.h"

#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace orvane {

namespace {

bool isForbiddenKey(const QString& key)
{
    return key == QLatin1String("__proto__") || key == QLatin1String("prototype") ||
           key == QLatin1String("constructor");
}

// Any text form the UUID parser takes (braces, upper case), but never the nil UUID.
bool isPinnedId(const QJsonValue& value)
{
    // A value that is not a string reads as empty text, and text that does not parse gives the nil
    // UUID, so this one test covers every bad input.
    const QUuid id = QUuid::fromString(value.toString());
    return !id.isNull();
}

// Gives 0 for whatever is not a whole number: 9.0 reads as 9, while 9.5 and "9" both read as 0.
// That works as a refusal because 0 is not among the supported versions.
qint64 integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    const qint64 whole = value.toInteger(0);
    return double(whole) == number ? whole : 0;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Walks depth first. `counter` is one tally for the whole tree, passed by reference through all
// branches, whereas `depth` belongs to the current branch.
bool isSafeJsonTree(const QJsonValue& value, int depth, qint64& counter)
{
    if (depth > kLanStateDepthLimit)
        return false;
    // Compares before it counts, so exactly kLanStateValueLimit values pass and the next one
    // fails. Containers count as values too, the root included.
    if (counter++ >= kLanStateValueLimit)
        return false;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!isSafeJsonTree(element, depth + 1, counter))
                return false;
        }
        return true;
    }
    if (!value.isObject())
        return true;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The key is tested before its value is entered, so nothing below a forbidden key is
        // walked.
        if (isForbiddenKey(it.key()) || !isSafeJsonTree(it.value(), depth + 1, counter))
            return false;
    }
    return true;
}

// Each stage relies on the one before: shape and size, then version, then references and asset
// paths, and last the project reader. applyPatch() runs it on the patched state as a whole, which
// also covers keys nested inside an operation's value.
bool validateProjectState(const QJsonObject& state, const QJsonArray& references, QString* error)
{
    // Cheap shape and the bounded walk before the serialisation that measures the size.
    qint64 counter = 0;
    // The conditions run from left to right, so a tree that is too deep or too large is refused
    // before it is serialised. Exactly one top-level member is allowed.
    if (state.size() != 1 || !state.value(QLatin1String("project")).isObject() || !isSafeJsonTree(state, 0, counter) ||
        QJsonDocument(state).toJson(QJsonDocument::Compact).size() > kLanStateByteLimit)
        return fail(error, QStringLiteral("局域网工程大小或结构无效。"));

    const QJsonObject project = state.value(QLatin1String("project")).toObject();
    const QJsonObject authoring = project.value(QLatin1String("animationAuthoring")).toObject();
    const qint64 schema = integerOf(project.value(QLatin1String("schemaVersion")));
    const qint64 authoringVersion = integerOf(authoring.value(QLatin1String("version")));
    const QJsonValue timeline = project.value(QLatin1String("timeline"));
    const QJsonValue effects = timeline.toObject().value(QLatin1String("effects"));
    // The two versions are valid only as pairs: 9 with 2, or 10 with 3, so 9 with 3 is refused.
    // "effects" has to be present as an empty array; leaving it out fails like a filled one.
    if (project.value(QLatin1String("format")) != QJsonValue(QStringLiteral("orvane-project")) ||
        !((schema == 9 && authoringVersion == 2) || (schema == 10 && authoringVersion == 3)) || !timeline.isObject() ||
        !effects.isArray() || !effects.toArray().isEmpty())
        return fail(error, QStringLiteral("局域网工程版本无效。"));

    QSet<QString> permitted;
    for (const QJsonValue& value : references) {
        const QJsonObject reference = value.toObject();
        // Every reference must carry both ids, whatever its component, although only materials add
        // to the permitted set. An entry that is not an object reads as empty and fails here.
        if (!isPinnedId(reference.value(QLatin1String("asset_id"))) ||
            !isPinnedId(reference.value(QLatin1String("version_id"))))
            return fail(error, QStringLiteral("固定素材版本无效。"));
        if (reference.value(QLatin1String("component")) == QJsonValue(QStringLiteral("material")))
            permitted.insert(reference.value(QLatin1String("authoring_asset_id")).toString());
    }

    static const QLatin1String pathMembers[] = {QLatin1String("path"), QLatin1String("source"),
                                                QLatin1String("sourcePath"), QLatin1String("filePath"),
                                                QLatin1String("url")};
    const QJsonArray assets = authoring.value(QLatin1String("assets")).toArray();
    for (const QJsonValue& value : assets) {
        const QJsonObject asset = value.toObject();
        for (const QLatin1String member : pathMembers) {
            // An absent or empty member names no file and needs no permission.
            const QString path = asset.value(member).toString();
            if (path.isEmpty())
                continue;
            // A colon would allow a drive letter or a URL scheme, and a backslash would escape the
            // split below, which knows only "/". The asset's own id must also belong to a pinned
            // material.
            if (!path.startsWith(QLatin1String("media/")) || path.contains(QLatin1Char(':')) ||
                path.contains(QLatin1Char('\\')) || !permitted.contains(asset.value(QLatin1String("id")).toString()))
                return fail(error, QStringLiteral("素材不在当前授权基线中。"));
            const QStringList parts = path.split(QLatin1Char('/'));
            for (const QString& part : parts) {
                // Turns down "media/../x", "media/./x" and, through the empty part, both
                // "media//x" and a bare "media/".
                if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
                    return fail(error, QStringLiteral("素材路径无效。"));
            }
        }
    }

    // Comes last because the reader should only meet a structure that passed everything above. Its
    // own text is handed on as the error.
    const ProjectLoadResult loaded = tryProjectDocumentFromJson(project);
    if (!loaded.document)
        return fail(error, loaded.error);
    return true;
}

} // namespace orvane
