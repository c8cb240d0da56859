// Every literal Chinese text that the code under src/ passes to a text helper has English in the
// catalogues; otherwise a subsystem would ship a half-English interface.
#include "i18n/UiText.h"
#include "support/SourceTree.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

#include <optional>

namespace {

// Finds Chinese string literals in C++ source by light text scanning and checks each one against
// the catalogue. Comments are blanked first, then a pattern locates helper calls, the arguments
// are split at bracket depth one, and arguments made purely of literals are decoded and kept if
// they hold Chinese. Positions never shift along the way, so the line stored with a text is its
// line in the source file. The table-driven test pins the scanner on small snippets; the last test
// runs it over the source tree and depends on that behaviour.
struct SourceText {
    int line = 0;
    QString text;
};

bool holdsChinese(const QString& text)
{
    // Covers U+3400 to U+9FFF, so punctuation such as the full-width colon (U+FF1A) does not count
    // as Chinese by itself.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3400}-\\x{9fff}]"));
    return cjk.match(text).hasMatch();
}

// Index just past the string or character literal starting at `i` (at its quote).
qsizetype skipQuoted(const QString& code, qsizetype i)
{
    // The literal ends at the same kind of quote that opened it, so the apostrophe in "it's" does
    // not close the string.
    const QChar quote = code.at(i);
    for (++i; i < code.size(); ++i) {
        // A backslash takes the next character with it, so an escaped quote does not end the
        // literal. A line feed does end it, which limits a lone apostrophe, as in 1'000, to the
        // rest of its line.
        if (code.at(i) == u'\\')
            ++i;
        else if (code.at(i) == quote || code.at(i) == u'\n')
            return i + 1;
    }
    // Returns the size rather than `i`, which may stand one past the end after a trailing
    // backslash.
    return code.size();
}

// The code with comments turned into blanks (line feeds kept, so lines still count).
QString blankComments(QString code)
{
    // The loop header has no increment because each branch moves `i` on by itself, by a whole
    // literal, a whole comment or one character.
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code.at(i);
        // Literals are stepped over before the comment checks, so the slashes in "a//b" do not
        // start a comment.
        if (c == u'"' || c == u'\'') {
            i = skipQuoted(code, i);
        } else if (c == u'/' && i + 1 < code.size() && code.at(i + 1) == u'/') {
            for (; i < code.size() && code.at(i) != u'\n'; ++i)
                code[i] = u' ';
        } else if (c == u'/' && i + 1 < code.size() && code.at(i + 1) == u'*') {
            const qsizetype end = code.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? code.size() : end + 2;
            for (; i < stop; ++i) {
                if (code.at(i) != u'\n')
                    code[i] = u' ';
            }
        } else {
            ++i;
        }
    }
    return code;
}

// The top-level arguments of the call whose '(' is at `open`, as code texts.
QStringList callArguments(const QString& code, qsizetype open)
{
    QStringList args;
    int depth = 0;
    qsizetype start = open + 1;
    // Starts on the '(' itself, which raises the depth to 1; commas at that depth separate
    // arguments. `f(a, g(b, c))` gives "a" and "g(b, c)", because the inner comma is met at depth
    // 2.
    for (qsizetype i = open; i < code.size();) {
        const QChar c = code.at(i);
        if (c == u'"' || c == u'\'') {
            i = skipQuoted(code, i);
            continue;
        }
        if (c == u'(' || c == u'{' || c == u'[') {
            ++depth;
        } else if (c == u')' || c == u'}' || c == u']') {
            // Back at depth 0 the call is closed, and the text since the last comma is the final
            // argument. `f()` gives one empty argument, which literalValue() rejects.
            if (--depth == 0) {
                args.append(code.mid(start, i - start).trimmed());
                return args;
            }
        } else if (c == u',' && depth == 1) {
            args.append(code.mid(start, i - start).trimmed());
            start = i + 1;
        }
        ++i;
    }
    // The call is never closed, so the arguments gathered so far are dropped too.
    return {};
}

QString decodeEscapes(const QString& body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (body.at(i) != u'\\' || i + 1 >= body.size()) {
            out.append(body.at(i));
            continue;
        }
        const QChar e = body.at(++i);
        switch (e.unicode()) {
        case 'n':
            out.append(u'\n');
            break;
        case 't':
            out.append(u'\t');
            break;
        case 'r':
            out.append(u'\r');
            break;
        case '0':
            out.append(QChar(0));
            break;
        case 'x': {
            // Takes as many hex digits as follow. For `\x41g` the digits are "41", which gives
            // "A"; `i` is then left on the "1" so that the loop's own increment lands on "g".
            qsizetype j = i + 1;
            while (j < body.size() && QStringLiteral("0123456789abcdefABCDEF").contains(body.at(j)))
                ++j;
            out.append(QChar(body.mid(i + 1, j - i - 1).toUShort(nullptr, 16)));
            i = j - 1;
            break;
        }
        case 'u':
        case 'U': {
            const int digits = e == u'u' ? 4 : 8;
            const char32_t code = body.mid(i + 1, digits).toUInt(nullptr, 16);
            out.append(QString::fromUcs4(&code, 1));
            i += digits;
            break;
        }
        default:
            out.append(e);
            break; // \" \' \\ \?
        }
    }
    return out;
}

// The value of an argument that is nothing but string literals (adjacent ones joined), possibly
// wrapped in QStringLiteral(...), QString::fromUtf8(...) or QString(...).
std::optional<QString> literalValue(QString arg)
{
    // The dot has to match line feeds as well, since an argument may be spread over several lines.
    // The match must reach the end of the argument, so `QStringLiteral("a") + name` is not
    // unwrapped.
    static const QRegularExpression wrapper(
        QStringLiteral(R"(^(?:QStringLiteral|QString::fromUtf8|QString|QByteArrayLiteral)\s*\((.*)\)$)"),
        QRegularExpression::DotMatchesEverythingOption);
    // Peels nested wrappers one at a time. `QString("a") + f("b")` also matches, but leaves `"a")
    // + f("b"`, which the literal loop below refuses at the first ')'.
    for (auto m = wrapper.match(arg); m.hasMatch(); m = wrapper.match(arg))
        arg = m.captured(1).trimmed();
    // \G ties each match to the given position, so code between two literals makes the match fail
    // instead of being skipped.
    static const QRegularExpression literal(QStringLiteral(R"re(\G\s*(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"(?:_s)?\s*)re"));
    QString value;
    qsizetype pos = 0;
    bool any = false;
    while (pos < arg.size()) {
        const auto m = literal.match(arg, pos);
        if (!m.hasMatch())
            return std::nullopt;
        value += decodeEscapes(m.captured(1));
        pos = m.capturedEnd();
        any = true;
    }
    // An empty argument yields no value, while `""` yields an empty text; `any` tells the two
    // apart.
    return any ? std::optional<QString>(value) : std::nullopt;
}

// Every literal Chinese text that `source` passes to a text helper or sets as header labels.
QList<SourceText> literalUiTexts(const QString& source)
{
    // The \b in front keeps `tr` from matching the end of `setStr(` or `matr(`. The match ends
    // just past the '(', which callArguments() relies on below.
    static const QRegularExpression call(
        QStringLiteral(R"(\b(translateUiText|uiText|bindUiText|setTreeItemUiText|addComboUiItem|addUiTab|addUiFormRow|)"
                       R"(addUiAction|setProperty|tr)\s*\()"));
    static const QRegularExpression anyLiteral(QStringLiteral(R"((?:\s*(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")+)"));
    const QString code = blankComments(source);
    QList<SourceText> found;
    qsizetype searchFrom = 0;
    for (;;) {
        const auto m = call.match(code, searchFrom);
        if (!m.hasMatch())
            break;
        // Continues inside the call, not after it, so in `addComboUiItem(combo, uiText("内层"))` the
        // inner call gets its own turn. The outer call does not report the text as well, because
        // `uiText(...)` is not a plain literal.
        searchFrom = m.capturedEnd();
        // A match inside a string literal is no call: count the quotes before it on its line.
        const qsizetype lineStart = code.lastIndexOf(u'\n', m.capturedStart()) + 1;
        qsizetype i = lineStart;
        bool inString = false;
        while (i < m.capturedStart()) {
            if (code.at(i) == u'"' || code.at(i) == u'\'') {
                const qsizetype end = skipQuoted(code, i);
                // A literal that starts before the match and ends after it encloses the match.
                if (end > m.capturedStart()) {
                    inString = true;
                    break;
                }
                i = end;
            } else {
                ++i;
            }
        }
        if (inString)
            continue;
        const int line = int(code.left(m.capturedStart()).count(u'\n')) + 1;
        const QStringList args = callArguments(code, m.capturedEnd() - 1);
        QStringList texts;
        if (m.captured(1) == QLatin1String("setProperty")) {
            // Other properties are ignored. An argument that is no literal has no value here and
            // so compares unequal to the name.
            if (args.size() == 2 && literalValue(args.at(0)) == QStringLiteral("orvaneUiHeaders")) {
                // The second argument is a list expression, not a literal, so the literals are
                // picked out of it one run at a time.
                for (const auto& l : anyLiteral.globalMatch(args.at(1))) {
                    if (auto value = literalValue(l.captured(0)))
                        texts.append(*value);
                }
            }
        } else {
            // Tries every argument, so the scanner needs no knowledge of which position holds the
            // text. Property names such as "text" are sorted out by the Chinese check below.
            for (const QString& arg : args) {
                if (auto value = literalValue(arg))
                    texts.append(*value);
            }
        }
        for (const QString& text : texts) {
            if (holdsChinese(text))
                found.append({line, text});
        }
    }
    return found;
}

bool hasEnglish(const QString& text)
{
    // The lookup hands back the source text when it has no entry, so Chinese in the result means
    // the English is missing. A translation that still contains Chinese is reported as well.
    return !holdsChinese(orvane::translateUiText(text, true));
}

} // namespace

class TestUiTextSources : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scanner_data();
    void scanner();
    void everySourceTextHasEnglish();
};

void TestUiTextSources::scanner_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("uiText") << R"(x = uiText("打开");)" << QStringList{"打开"};
    QTest::newRow("translateUiText") << R"(translateUiText(QStringLiteral("撤销"), english))" << QStringList{"撤销"};
    // In the raw string, \n and \" are still two characters each, as in a source file, so this row
    // covers both the joining and the decoding.
    QTest::newRow("joined literals and escapes")
        << R"(bindUiText(label, QStringLiteral("多" "行\n" "\"引号\""), "text");)" << QStringList{"多行\n\"引号\""};
    QTest::newRow("several helpers, lines")
        << "addComboUiItem(box, QStringLiteral(\"甲\"), 1);\naddUiTab(tabs,\n page, \"乙\");\n"
           "addUiFormRow(form, QString::fromUtf8(\"丙\"), edit);\naddUiAction(menu, u\"丁\"_s);\n"
           "setTreeItemUiText(item, 0, QStringLiteral(\"戊\"));"
        << QStringList{"甲", "乙", "丙", "丁", "戊"};
    QTest::newRow("nested helper") << R"(addComboUiItem(combo, uiText("内层"), QVariant(3));)" << QStringList{"内层"};
    QTest::newRow("headers") << R"(tree->setProperty("orvaneUiHeaders", QStringList{QStringLiteral("名称"), "类型"});)"
                             << QStringList{"名称", "类型"};
    QTest::newRow("other properties") << R"(w->setProperty("hint", QStringLiteral("提示"));)" << QStringList{};
    QTest::newRow("line comment") << "// uiText(\"注释\")\nint x;" << QStringList{};
    QTest::newRow("block comment") << "/* bindUiText(x, \"注释\", \"text\") */" << QStringList{};
    QTest::newRow("literal text") << R"(setLiteralUiText(x, "字面", "text");)" << QStringList{};
    QTest::newRow("inside a string") << R"code(const char *s = "uiText(\"不是调用\")";)code" << QStringList{};
    QTest::newRow("computed argument") << R"(uiText(name.toUtf8().constData());)" << QStringList{};
    QTest::newRow("literal plus code") << R"(translateUiText(QStringLiteral("前缀") + name, true))" << QStringList{};
    QTest::newRow("English literal") << R"(uiText("Open"))" << QStringList{};
    QTest::newRow("Qt tr") << "setToolTip(tr(\"提示\"));\nQObject::tr(\"错误：%1\").arg(x);"
                           << QStringList{"提示", "错误：%1"};
    QTest::newRow("tr-like names") << R"(setStr("值"); matr("值");)" << QStringList{};
}

void TestUiTextSources::scanner()
{
    QFETCH(QString, code);
    QFETCH(QStringList, texts);

    QStringList found;
    for (const SourceText& text : literalUiTexts(code))
        found.append(text.text);
    // Compares order and number too, so a text reported twice fails the row.
    QCOMPARE(found, texts);
}

void TestUiTextSources::everySourceTextHasEnglish()
{
    // Checks the check itself, with one text that is in the catalogue and one that is not, before
    // the results of the scan are relied on.
    QVERIFY(hasEnglish(QStringLiteral("打开")));
    QVERIFY(!hasEnglish(QStringLiteral("这段文本不在目录里")));

    const QString root = orvane::testing::sourcePath(QStringLiteral("src"));
    QStringList missing;
    int scanned = 0;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        ++scanned;
        // The update service's messages are shown as it words them, in either language.
        if (path.endsWith(QLatin1String("/cloud/client/UpdateService.cpp")))
            continue;
        for (const SourceText& text : literalUiTexts(QString::fromUtf8(file.readAll()))) {
            if (!hasEnglish(text.text)) {
                QString shown = text.text;
                shown.replace(u'\n', QStringLiteral("\\n"));
                // The text is inserted last, so a placeholder inside it, as in "错误：%1", is not
                // filled by a later arg().
                missing.append(
                    QStringLiteral("%1:%2: \"%3\"").arg(path.mid(root.size() + 1)).arg(text.line).arg(shown));
            }
        }
    }
    // With a wrong root nothing would be found and the list of missing texts would be empty, which
    // would look like success.
    QVERIFY(scanned > 0);
    // Qt cuts long failure messages: name every text on its own line first.
    for (const QString& entry : std::as_const(missing))
        qWarning().noquote() << "without English:" << entry;
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("%1 text(s) without English; add them under src/resources/i18n/:\n  %2")
                            .arg(missing.size())
                            .arg(missing.join(QStringLiteral("\n  ")))));
}

ORVANE_TEST_GUILESS_MAIN(TestUiTextSources)
#include "tst_ui_text_sources.moc"
