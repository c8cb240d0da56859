// Typed command lines: tokens, command words, and the decimal, number and integer rules of their
// arguments with the exact messages.
#include "layout/CommandLineNumbers.h"

#include <QTest>

#include <stdexcept>

using namespace orvane;

// Checks how a typed command line is split into tokens and how those tokens become command words,
// integers and numbers. Each test is driven by a table whose rows hold the input, whether it is
// accepted, and the expected result. Refused input must raise std::invalid_argument with the exact
// message, so rewording a message breaks these tests.
class TestCommandLineNumbers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokensAndWords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("tokens");
        QTest::addColumn<QString>("word");
        QTest::newRow("runs of whitespace")
            << " line\t0  0\n100 0 " << QStringList{"line", "0", "0", "100", "0"} << "LINE";
        QTest::newRow("underscore") << "_line" << QStringList{"_line"} << "LINE";
        QTest::newRow("dot") << ".Line" << QStringList{".Line"} << "LINE";
        QTest::newRow("mixed leading marks") << "._._pl" << QStringList{"._._pl"} << "PL";
        QTest::newRow("inner marks stay") << "ARRAY_PATH" << QStringList{"ARRAY_PATH"} << "ARRAY_PATH";
        // Blank input yields no tokens, so the word column goes unused in this row.
        QTest::newRow("blank") << "  \t " << QStringList{} << QString();
    }

    void tokensAndWords()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, tokens);
        QFETCH(QString, word);
        QCOMPARE(commandLineTokens(line), tokens);
        // The guard is needed because front() must not be called on an empty list.
        if (!tokens.isEmpty())
            QCOMPARE(commandWord(tokens.front()), word);
    }

    void decimalIntegers_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "7" << true << 7;
        QTest::newRow("leading zeros") << "007" << true << 7;
        QTest::newRow("negative") << "-12" << true << -12;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // The minus sign is applied after the literal is read, and 2147483648 alone does not fit
        // an int. The LL suffix makes the value wide enough before the cast.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483648LL);
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        QTest::newRow("one below the smallest") << "-2147483649" << false << 0;
        // Covers a value that would overflow even a 64-bit intermediate result, not just the
        // 32-bit one.
        QTest::newRow("past 64 bits") << "99999999999999999999999" << false << 0;
        QTest::newRow("plus sign") << "+7" << false << 0;
        QTest::newRow("exponent") << "1e3" << false << 0;
        QTest::newRow("fraction") << "7.0" << false << 0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0;
        QTest::newRow("lone minus") << "-" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void decimalIntegers()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        QFETCH(int, value);
        const std::optional<std::int32_t> parsed = parseDecimalInt(token);
        QCOMPARE(parsed.has_value(), accepted);
        if (accepted) {
            QCOMPARE(*parsed, value);
            // Both parsers must agree on accepted tokens. They differ on refusal: parseDecimalInt
            // returns an empty optional, while parseCommandInteger throws.
            QCOMPARE(parseCommandInteger(token), value);
            return;
        }
        try {
            parseCommandInteger(token);
            // Reached only when nothing was thrown. QFAIL records the failure and leaves the test
            // function.
            QFAIL("accepted");
        } catch (const std::invalid_argument& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("阵列份数和路径编号须为十进制整数。"));
        }
    }

    void commandNumbers_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("value");
        QTest::newRow("decimal") << "12.5" << true << 12.5;
        QTest::newRow("exponent") << "-2.5e3" << true << -2500.0;
        // The limit itself is allowed on both sides, so the range check must be inclusive.
        QTest::newRow("1e9 itself") << "1e9" << true << 1e9;
        QTest::newRow("-1e9 itself") << "-1e9" << true << -1e9;
        QTest::newRow("1.5e9") << "1.5e9" << false << 0.0;
        // Infinity and nan are spellings that floating-point parsers commonly accept, so they need
        // a refusal of their own.
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("not a number") << "nan" << false << 0.0;
        QTest::newRow("text") << "abc" << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
    }

    void commandNumbers()
    {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        QFETCH(double, value);
        try {
            const double parsed = parseCommandNumber(token);
            // One try block serves both kinds of row. A refused token that parses fails here, and
            // an accepted token that throws fails in the handler, which shows the error text.
            QVERIFY2(accepted, "refusal expected");
            QCOMPARE(parsed, value);
        } catch (const std::invalid_argument& error) {
            QVERIFY2(!accepted, error.what());
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("坐标或参数须为有限数，绝对值不超过1e9。"));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestCommandLineNumbers)
#include "tst_commandlinenumbers.moc"
