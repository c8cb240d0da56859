// Building the Chinese-English catalogues and looking texts up in one direction.
#include "i18n/UiCatalogue.h"

#include "i18n/UiText.h"
#include "resources/CloudUiResource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QResource>

#include <algorithm>
#include <atomic>
#include <optional>

namespace orvane {

namespace {

// Builds the translation tables between Chinese and English and looks texts up in one direction at
// a time. JSON files are merged, and each usable entry gives an exact pair and, if it has
// placeholders such as %1, a pattern as well, for both directions. lookupUiCatalogue tries the
// exact table, then the patterns, and falls back to the text itself. builtInUiCatalogue builds the
// shared catalogue on first use, after which threads read it without a lock. Faulty files and
// entries are reported through recordMissingUiText and do not stop the load.
QRegularExpression compiledRegex(const QString& pattern)
{
    QRegularExpression regex(pattern);
    regex.optimize(); // compiled once, so that threads only read it
    return regex;
}

// Placeholders whose captured text is translated too, by the entry's Chinese key (both directions).
QSet<qint32> translatedPlaceholdersOf(const QString& catalogueKey)
{
    // Keys must equal the catalogue's Chinese keys character for character. An entry not listed
    // here gets an empty set, and its captured texts are inserted as they stand.
    static const QHash<QString, QSet<qint32>> table = {
        {QStringLiteral("已复制%1个灯点；%2，可整体撤销。"), {2}},
        {QStringLiteral("%1完成：%2节点，新增%3节点；%4，可整体撤销。"), {1, 4}},
        {QStringLiteral("已复制%1节点，位移X=%2、Y=%3；%4，可撤销。"), {4}},
        {QStringLiteral("%1 · 已选择%2个节点"), {1}},
        {QStringLiteral("视频导出失败：%1"), {1}},
        {QStringLiteral("已连接云服务 · %1"), {1}},
        {QStringLiteral("%1 稍后自动重试。"), {1}},
        {QStringLiteral("已同步到软件：版本 %1。%2"), {2}},
        {QStringLiteral("已同步到软件：版本 %1。%2 · 局域网授权到期"), {2}},
    };
    return table.value(catalogueKey);
}

// Null until a catalogue is completely built; buildMutex lets only one thread build it.
std::atomic<const UiCatalogue*> builtCatalogue{nullptr};
QMutex buildMutex;

} // namespace

const QRegularExpression& placeholderRegex()
{
    // Accepts %1 to %99. In %100 it sees %10 followed by a literal 0, and %0 is plain text.
    static const QRegularExpression regex = compiledRegex(QStringLiteral("%([1-9][0-9]?)"));
    return regex;
}

const QRegularExpression& cjkRegex()
{
    // Covers U+3400 to U+9FFF. Chinese punctuation such as the full stop U+3002 lies outside, so a
    // text of punctuation alone does not match.
    static const QRegularExpression regex = compiledRegex(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    return regex;
}

QStringList uiCatalogueResources()
{
    return {QStringLiteral(":/orvane/workbench_zh_en.json"), QStringLiteral(":/orvane/cloud_ui_zh_en.json")};
}

void registerCloudUiResources()
{
    // The static initialiser runs once, even with several threads calling, so repeated calls do
    // not register the data again.
    static const bool registered = QResource::registerResource(cloudUiResourceData());
    Q_UNUSED(registered);
}

namespace {

// The catalogue files merged in order (a later file's text replaces an earlier one's). Each file
// is read once per load however many merges name it.
class CatalogueMerger {
public:
    QJsonObject merged(const QStringList& files)
    {
        QJsonObject merged;
        for (const QString& path : files) {
            const QJsonObject object = read(path);
            for (auto it = object.begin(); it != object.end(); ++it)
                merged.insert(it.key(), it.value());
        }
        return merged;
    }

private:
    QJsonObject read(const QString& path)
    {
        const auto known = m_read.constFind(path);
        if (known != m_read.constEnd())
            return *known;
        QJsonObject object;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // The work-area catalogue may be absent; the cloud one is always shipped.
            if (path.contains(QLatin1String("cloud_ui")))
                recordMissingUiText(QStringLiteral("Cannot load UI catalogue: ") + path);
        } else {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                recordMissingUiText(QStringLiteral("Invalid UI catalogue: ") + path);
            else
                object = document.object();
        }
        // A file that failed is remembered too, as an empty object, so one merger reports it only
        // once.
        m_read.insert(path, object);
        return object;
    }

    QHash<QString, QJsonObject> m_read;
};

// Both directions of every entry of `entries` whose English `skip` does not give already.
void addCatalogueEntries(CatalogueDirection& chineseToEnglish, CatalogueDirection& englishToChinese,
                         const QJsonObject& entries, const QJsonObject& skip = {})
{
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!it.value().isString()) {
            recordMissingUiText(QStringLiteral("Invalid UI translation: ") + it.key());
            continue;
        }
        const QString key = it.key();
        const QString value = it.value().toString();
        // Only entries that differ from skip are added. A key absent from skip yields an undefined
        // value, which never equals a string, so new entries pass.
        if (skip.value(key) == it.value())
            continue;
        addCatalogueEntry(chineseToEnglish, key, value, true, key);
        addCatalogueEntry(englishToChinese, value, key, false, key);
    }
    // Most specific first: the first pattern that matches is the answer.
    for (CatalogueDirection* direction : {&chineseToEnglish, &englishToChinese}) {
        // Stable, so patterns with equally much literal text keep the order in which they were
        // added. "%1 · 已选择%2个节点" has 9 literal characters and is tried before "%1 稍后自动重试。" with 8.
        std::stable_sort(
            direction->patterns.begin(), direction->patterns.end(),
            [](const CataloguePattern& a, const CataloguePattern& b) { return a.literalLength > b.literalLength; });
    }
}

} // namespace

UiCatalogue loadUiCatalogues(const QStringList& catalogueFiles, const QStringList& cloudWindowFiles)
{
    UiCatalogue catalogue;
    // One merger serves both merges, so a file named in both lists is parsed once.
    CatalogueMerger merger;
    const QJsonObject workArea = merger.merged(catalogueFiles);
    addCatalogueEntries(catalogue.chineseToEnglish, catalogue.englishToChinese, workArea);
    if (!cloudWindowFiles.isEmpty()) {
        addCatalogueEntries(catalogue.cloudChineseToEnglish, catalogue.cloudEnglishToChinese,
                            merger.merged(cloudWindowFiles), workArea);
    }
    return catalogue;
}

void addCatalogueEntry(CatalogueDirection& direction, const QString& source, const QString& target, bool toEnglish,
                       const QString& catalogueKey)
{
    if (source.isEmpty() || target.isEmpty()) {
        recordMissingUiText(QStringLiteral("Empty UI catalogue entry"));
        return;
    }
    // The first entry for a source wins. This matters towards Chinese, where several Chinese keys
    // may share one English text.
    if (!direction.exact.contains(source))
        direction.exact.insert(source, target);

    CataloguePattern pattern;
    QSet<qint32> sourceNumbers;
    qsizetype literalStart = 0;
    // Cuts the source at its placeholders. "%1 · 已选择%2个节点" gives an empty head, the middle " ·
    // 已选择", the tail "个节点" and the capture order 1, 2.
    for (const QRegularExpressionMatch& m : placeholderRegex().globalMatch(source)) {
        const QString literal = source.mid(literalStart, m.capturedStart() - literalStart);
        pattern.literalLength += literal.size();
        const qint32 number = m.captured(1).toInt();
        // An empty captureOrder marks the first placeholder, so the number may be appended only
        // after this test.
        if (pattern.captureOrder.isEmpty())
            pattern.head = literal;
        else
            pattern.middles.append(literal);
        pattern.captureOrder.append(number);
        sourceNumbers.insert(number);
        literalStart = m.capturedEnd();
    }
    QSet<qint32> targetNumbers;
    for (const QRegularExpressionMatch& m : placeholderRegex().globalMatch(target))
        targetNumbers.insert(m.captured(1).toInt());
    // Sets are compared, so a translation may reorder or repeat placeholders but not drop or add
    // one. On a mismatch the exact pair stored above stays; only the pattern is left out.
    if (sourceNumbers != targetNumbers) {
        recordMissingUiText(QStringLiteral("Placeholder mismatch: ") + source);
        return;
    }
    if (sourceNumbers.isEmpty())
        return;
    const QString tail = source.mid(literalStart);
    pattern.literalLength += tail.size();
    if (pattern.literalLength < 2)
        return; // too little text to recognise: exact lookup only
    pattern.target = target;
    pattern.tail = tail;
    pattern.translatedPlaceholders = translatedPlaceholdersOf(catalogueKey);
    pattern.toEnglish = toEnglish;
    direction.patterns.append(std::move(pattern));
}

namespace {

// The texts the placeholders of `pattern` take in `text`, or nothing when it does not match. Each
// placeholder takes the shortest text that lets the rest match: the first occurrence of the literal
// after it leaves the most room for the others, so no other split can match where that one fails.
std::optional<QList<QStringView>> patternCaptures(QStringView text, const CataloguePattern& pattern)
{
    // The length test keeps head and tail from sharing characters: head "ab" and tail "bc" both
    // fit "abc", yet together they need four characters.
    if (text.size() < pattern.head.size() + pattern.tail.size() || !text.startsWith(pattern.head) ||
        !text.endsWith(pattern.tail))
        return std::nullopt;
    const QStringView body = text.mid(pattern.head.size(), text.size() - pattern.head.size() - pattern.tail.size());
    QList<QStringView> captures;
    captures.reserve(pattern.middles.size() + 1);
    qsizetype from = 0;
    for (const QString& literal : pattern.middles) {
        // For "A · 已选择3个节点" the body is "A · 已选择3"; the middle literal splits it into "A" and "3".
        // Captures may be empty.
        const qsizetype at = body.indexOf(literal, from);
        if (at < 0)
            return std::nullopt;
        captures.append(body.mid(from, at - from));
        from = at + literal.size();
    }
    captures.append(body.mid(from));
    // The captures are views into the caller's text and are valid only as long as that text is.
    return captures;
}

} // namespace

QString lookupUiCatalogue(const QString& text, const CatalogueDirection& direction)
{
    const auto exact = direction.exact.constFind(text);
    if (exact != direction.exact.constEnd())
        return *exact;
    for (const CataloguePattern& pattern : direction.patterns) {
        const std::optional<QList<QStringView>> captures = patternCaptures(text, pattern);
        if (!captures)
            continue;
        QHash<qint32, QString> values;
        bool consistent = true;
        for (qsizetype i = 0; i < pattern.captureOrder.size() && consistent; ++i) {
            const qint32 number = pattern.captureOrder.at(i);
            const QString captured = captures->at(i).toString();
            const auto known = values.constFind(number);
            // A placeholder that occurs twice in the source must capture the same text both times;
            // otherwise the next pattern is tried.
            if (known != values.constEnd() && *known != captured)
                consistent = false;
            else
                values.insert(number, captured);
        }
        if (!consistent)
            continue;
        for (qint32 number : pattern.translatedPlaceholders) {
            auto value = values.find(number);
            // The captured text is at least two characters shorter than the whole, because a
            // pattern needs that much literal text, so nested lookups work on ever shorter input.
            if (value != values.end())
                *value = translateUiText(*value, pattern.toEnglish);
        }
        QString result;
        qsizetype copied = 0;
        // The target is walked once and values are copied in, so a captured text that itself
        // contains %2 is not expanded again.
        for (const QRegularExpressionMatch& m : placeholderRegex().globalMatch(pattern.target)) {
            result += QStringView(pattern.target).mid(copied, m.capturedStart() - copied);
            const auto value = values.constFind(m.captured(1).toInt());
            result += value != values.constEnd() ? *value : m.captured(0);
            copied = m.capturedEnd();
        }
        result += QStringView(pattern.target).mid(copied);
        return result;
    }
    return text;
}

const UiCatalogue& builtInUiCatalogue()
{
    // This acquire pairs with the release store below: a thread that sees the pointer also sees
    // the finished tables.
    if (const UiCatalogue* catalogue = builtCatalogue.load(std::memory_order_acquire))
        return *catalogue;
    QMutexLocker lock(&buildMutex);
    // Another thread may have finished the build while this one waited. The mutex already gives
    // the ordering, so a relaxed load is enough.
    if (const UiCatalogue* catalogue = builtCatalogue.load(std::memory_order_relaxed))
        return *catalogue;
    // Comes before loading, because the catalogues are opened through resource paths.
    registerCloudUiResources();
    // Kept for the life of the process; lookups on any thread read it without a lock.
    const QStringList resources = uiCatalogueResources();
    // Later files win in a merge. Reversed, the workbench file overrides the cloud file for the
    // work area; in the original order the cloud file wins for the cloud windows.
    QStringList underWorkArea = resources;
    std::reverse(underWorkArea.begin(), underWorkArea.end());
    const auto* catalogue = new UiCatalogue(loadUiCatalogues(underWorkArea, resources));
    builtCatalogue.store(catalogue, std::memory_order_release);
    return *catalogue;
}

bool uiCatalogueIsBuilt()
{
    // Answers without starting a build, unlike builtInUiCatalogue.
    return builtCatalogue.load(std::memory_order_acquire) != nullptr;
}

} // namespace orvane
