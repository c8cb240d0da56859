// Build-time tool for the interface text catalogues.
//
//   merge --workbench-out W --cloud-out C --workbench <fragments...> --cloud <fragments...>
//     Merges the work-area fragments into W, and the work-area texts followed by the cloud
//     fragments into C (a cloud text replaces a work-area text of the same key). Fails on a key
//     given two different English texts inside one catalogue, an empty key or value, English
//     holding Chinese characters, or key and English holding different placeholder numbers.
//
//   embed <input> <output.cpp> <function>
//     Writes a C++ source whose function <function>() in namespace orvane returns the bytes of
//     <input> (used to carry a binary resource set that the program registers itself).
#include <algorithm>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

struct Entry {
    QString key;
    QString value;
    QString where; // "file:line"
};

void fail(const QString& message)
{
    std::fprintf(stderr, "catalogue: %s\n", qUtf8Printable(message));
}

// A fragment is one JSON object of string members. Parsed by hand so that a key given twice in
// one file is seen (a JSON object parser keeps only one of them silently).
class FragmentParser {
public:
    FragmentParser(QString path, QString text)
        : m_path(std::move(path))
        , m_text(std::move(text))
    {}

    std::optional<QList<Entry>> parse()
    {
        QList<Entry> entries;
        skipBlanks();
        if (!expect(u'{'))
            return std::nullopt;
        skipBlanks();
        if (peek() == u'}') {
            ++m_pos;
        } else {
            for (;;) {
                skipBlanks();
                const QString where = location();
                auto key = parseString();
                if (!key)
                    return std::nullopt;
                skipBlanks();
                if (!expect(u':'))
                    return std::nullopt;
                skipBlanks();
                if (peek() != u'"') {
                    error(QStringLiteral("the English text of \"%1\" is not a string").arg(*key));
                    return std::nullopt;
                }
                auto value = parseString();
                if (!value)
                    return std::nullopt;
                entries.append({*key, *value, where});
                skipBlanks();
                if (peek() == u',') {
                    ++m_pos;
                    continue;
                }
                if (!expect(u'}'))
                    return std::nullopt;
                break;
            }
        }
        skipBlanks();
        if (m_pos != m_text.size()) {
            error(QStringLiteral("text after the closing brace"));
            return std::nullopt;
        }
        return entries;
    }

private:
    QChar peek() const { return m_pos < m_text.size() ? m_text.at(m_pos) : QChar(); }

    QString location() const
    {
        const qsizetype line = m_text.left(m_pos).count(u'\n') + 1;
        return QStringLiteral("%1:%2").arg(m_path).arg(line);
    }

    void error(const QString& message) { fail(location() + QStringLiteral(": ") + message); }

    void skipBlanks()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                break;
            ++m_pos;
        }
    }

    bool expect(QChar c)
    {
        if (peek() != c) {
            error(QStringLiteral("expected '%1'").arg(c));
            return false;
        }
        ++m_pos;
        return true;
    }

    std::optional<QString> parseString()
    {
        if (!expect(u'"'))
            return std::nullopt;
        QString out;
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos++);
            if (c == u'"')
                return out;
            if (c.unicode() < 0x20) {
                error(QStringLiteral("control character inside a string (write \\n for a line feed)"));
                return std::nullopt;
            }
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            const QChar e = peek();
            ++m_pos;
            switch (e.unicode()) {
            case '"':
                out.append(u'"');
                break;
            case '\\':
                out.append(u'\\');
                break;
            case '/':
                out.append(u'/');
                break;
            case 'b':
                out.append(u'\b');
                break;
            case 'f':
                out.append(u'\f');
                break;
            case 'n':
                out.append(u'\n');
                break;
            case 'r':
                out.append(u'\r');
                break;
            case 't':
                out.append(u'\t');
                break;
            case 'u': {
                bool ok = false;
                const ushort unit = m_text.mid(m_pos, 4).toUShort(&ok, 16);
                if (!ok || m_pos + 4 > m_text.size()) {
                    error(QStringLiteral("bad \\u escape"));
                    return std::nullopt;
                }
                m_pos += 4;
                out.append(QChar(unit));
                break;
            }
            default:
                error(QStringLiteral("bad escape"));
                return std::nullopt;
            }
        }
        error(QStringLiteral("unterminated string"));
        return std::nullopt;
    }

    QString m_path;
    QString m_text;
    qsizetype m_pos = 0;
};

QSet<int> placeholderNumbers(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral("%([1-9][0-9]?)"));
    QSet<int> numbers;
    for (const auto& m : placeholder.globalMatch(text))
        numbers.insert(m.captured(1).toInt());
    return numbers;
}

bool holdsChinese(const QString& text)
{
    static const QRegularExpression cjk(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    return cjk.match(text).hasMatch();
}

QString listNumbers(const QSet<int>& numbers)
{
    QList<int> sorted(numbers.begin(), numbers.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int n : sorted)
        parts.append(QLatin1Char('%') + QString::number(n));
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

// Reads the fragments of one catalogue; false after reporting every problem found.
bool readCatalogue(const QStringList& files, QMap<QString, Entry>& catalogue)
{
    bool ok = true;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fail(path + QStringLiteral(": cannot read: ") + file.errorString());
            ok = false;
            continue;
        }
        const auto entries = FragmentParser(path, QString::fromUtf8(file.readAll())).parse();
        if (!entries) {
            ok = false;
            continue;
        }
        for (const Entry& entry : *entries) {
            const QString quoted = QStringLiteral("\"%1\"").arg(entry.key);
            if (entry.key.isEmpty() || entry.value.isEmpty()) {
                fail(entry.where + QStringLiteral(": empty key or English text"));
                ok = false;
                continue;
            }
            if (holdsChinese(entry.value)) {
                fail(entry.where + QStringLiteral(": the English text of %1 holds Chinese characters").arg(quoted));
                ok = false;
            }
            const QSet<int> keyNumbers = placeholderNumbers(entry.key);
            const QSet<int> valueNumbers = placeholderNumbers(entry.value);
            if (keyNumbers != valueNumbers) {
                fail(entry.where + QStringLiteral(": placeholders differ for %1: key has %2, English has %3")
                                       .arg(quoted, listNumbers(keyNumbers), listNumbers(valueNumbers)));
                ok = false;
            }
            const auto existing = catalogue.constFind(entry.key);
            if (existing != catalogue.constEnd() && existing->value != entry.value) {
                fail(entry.where + QStringLiteral(": %1 is already \"%2\" (%3), here \"%4\"")
                                       .arg(quoted, existing->value, existing->where, entry.value));
                ok = false;
                continue;
            }
            catalogue.insert(entry.key, entry);
        }
    }
    return ok;
}

bool writeCatalogue(const QString& path, const QMap<QString, Entry>& catalogue)
{
    QJsonObject object;
    for (const Entry& entry : catalogue)
        object.insert(entry.key, entry.value);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(path + QStringLiteral(": cannot write: ") + file.errorString());
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        fail(path + QStringLiteral(": cannot write: ") + file.errorString());
        return false;
    }
    return true;
}

int merge(const QStringList& args)
{
    QString workbenchOut, cloudOut;
    QStringList workbenchFiles, cloudFiles;
    QStringList* list = nullptr;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--workbench-out") && i + 1 < args.size()) {
            workbenchOut = args.at(++i);
        } else if (arg == QLatin1String("--cloud-out") && i + 1 < args.size()) {
            cloudOut = args.at(++i);
        } else if (arg == QLatin1String("--workbench")) {
            list = &workbenchFiles;
        } else if (arg == QLatin1String("--cloud")) {
            list = &cloudFiles;
        } else if (list) {
            list->append(arg);
        } else {
            fail(QStringLiteral("unexpected argument ") + arg);
            return 2;
        }
    }
    if (workbenchOut.isEmpty() || cloudOut.isEmpty()) {
        fail(QStringLiteral("merge needs --workbench-out and --cloud-out"));
        return 2;
    }
    QMap<QString, Entry> workbench, cloudOwn;
    const bool workbenchOk = readCatalogue(workbenchFiles, workbench);
    const bool cloudOk = readCatalogue(cloudFiles, cloudOwn);
    if (!workbenchOk || !cloudOk)
        return 1;
    QMap<QString, Entry> cloud = workbench;
    for (const Entry& entry : cloudOwn)
        cloud.insert(entry.key, entry);
    return writeCatalogue(workbenchOut, workbench) && writeCatalogue(cloudOut, cloud) ? 0 : 1;
}

int embed(const QStringList& args)
{
    if (args.size() != 3) {
        fail(QStringLiteral("embed needs <input> <output.cpp> <function>"));
        return 2;
    }
    QFile input(args.at(0));
    if (!input.open(QIODevice::ReadOnly)) {
        fail(args.at(0) + QStringLiteral(": cannot read: ") + input.errorString());
        return 1;
    }
    const QByteArray data = input.readAll();
    QByteArray out;
    out += "// Generated at build time from " + input.fileName().toUtf8() + "; do not edit.\n";
    out += "namespace orvane {\nnamespace {\nalignas(16) const unsigned char bytes[] = {";
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (i % 24 == 0)
            out += "\n    ";
        out += QByteArray::number(static_cast<unsigned char>(data.at(i))) + ',';
    }
    out += "\n    0};\n}\nconst unsigned char *" + args.at(2).toUtf8() + "()\n{\n    return bytes;\n}\n}\n";
    QSaveFile output(args.at(1));
    if (!output.open(QIODevice::WriteOnly) || output.write(out) != out.size() || !output.commit()) {
        fail(args.at(1) + QStringLiteral(": cannot write"));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("merge"))
        return merge(args);
    if (command == QLatin1String("embed"))
        return embed(args);
    fail(QStringLiteral("usage: merge ... | embed <input> <output.cpp> <function>"));
    return 2;
}
