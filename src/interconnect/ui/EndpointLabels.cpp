// Default endpoint labels are recognised only for the exact words and id start a copy writes, so a
// name a user typed that merely looks similar is never rewritten.
#include "interconnect/ui/EndpointLabels.h"

#include "i18n/UiText.h"

#include <QJsonValue>
#include <QRegularExpression>

namespace orvane {
namespace {

// Accepts a UUID with or without braces, but not with only one: the conditional at the end of the
// pattern demands the closing brace exactly when group 1 matched an opening one. The \A and \z
// anchors also refuse a trailing line break.
bool isNonNilUuid(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A(\\{)?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
                       "(?(1)\\})\\z"));
    if (!pattern.match(text).hasMatch())
        return false;
    // Any character other than zero, hyphen or brace is a non-zero hex digit here, since the
    // pattern has already limited the alphabet.
    for (const QChar c : text) {
        if (c != u'0' && c != u'-' && c != u'{' && c != u'}')
            return true;
    }
    return false;
}

} // namespace

QString generatedEndpointLabel(const QJsonObject& endpoint)
{
    // The mere presence of the key rules out a default label, whatever its value, even null.
    if (endpoint.contains(QLatin1String("instance_id")))
        return {};
    const QString id = endpoint.value(QLatin1String("id")).toString();
    if (!isNonNilUuid(id))
        return {};
    const QString client = endpoint.value(QLatin1String("client")).toString();
    QString canonical;
    QString english;
    QString shortWord;
    if (client == QLatin1String("orvane-qt")) {
        canonical = QStringLiteral("电脑");
        english = QStringLiteral("Computer");
        shortWord = QStringLiteral("PC");
    } else if (client == QLatin1String("tesmiro")) {
        canonical = QStringLiteral("手机");
        english = QStringLiteral("Mobile");
        shortWord = QStringLiteral("Phone");
    } else {
        return {};
    }
    // Takes the first eight characters of the id exactly as written, case included. A "tesmiro"
    // record with id 1a2b3c4d-… and label "Phone · 1a2b3c4d" matches the third word below and
    // returns "手机 · 1a2b3c4d".
    const QString suffix = QStringLiteral(" · ") + id.left(8);
    const QString label = endpoint.value(QLatin1String("label")).toString();
    for (const QString& word : {canonical, english, shortWord}) {
        if (label == word + suffix)
            return canonical + suffix;
    }
    return {};
}

QString endpointDisplayLabel(const QJsonObject& endpoint)
{
    const QString generated = generatedEndpointLabel(endpoint);
    if (!generated.isEmpty())
        return translateUiText(generated, uiLanguageIsEnglish());
    const QJsonValue label = endpoint.value(QLatin1String("label"));
    // An empty string is still a label and is returned as it is; only a missing or non-string
    // value falls back to the client name.
    if (label.isString())
        return label.toString();
    return endpoint.value(QLatin1String("client")).toString();
}

} // namespace orvane
