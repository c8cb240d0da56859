// Output options: the folder-name rule, the option checks and the channel maxima of codes 156/157.
#include "controllers/ControllerOutputOptions.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace orvane;

using Maxima = std::array<std::int32_t, 4>;
// The rows below store Maxima values in test-data columns, which go through Qt's meta-type system,
// hence the registration. The alias matters too: written out as std::array<std::int32_t, 4>, the
// comma would split the macro argument in two.
Q_DECLARE_METATYPE(Maxima)

class ControllerOutputOptionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before folderNames and then calls folderNames once per row. Several
    // accepted names sit next to a refused one, so a rule that is too broad fails as surely as one
    // that is too narrow: "a.b.c" against "VQKA.", COM10 against Com3.txt.
    void folderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("VQKA") << QStringLiteral("VQKA") << true;
        QTest::newRow("dots inside") << QStringLiteral("a.b.c") << true;
        // Windows reserves COM and LPT names with a single digit, so COM10 is an ordinary name.
        // CONSOLE likewise only begins like the device CON, so a prefix match would be wrong.
        QTest::newRow("COM10") << QStringLiteral("COM10") << true;
        QTest::newRow("CONSOLE") << QStringLiteral("CONSOLE") << true;
        QTest::newRow("Chinese") << QStringLiteral("交付") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("leading blank") << QStringLiteral(" VQKA") << false;
        QTest::newRow("trailing blank") << QStringLiteral("VQKA ") << false;
        QTest::newRow("trailing dot") << QStringLiteral("VQKA.") << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        // Device names count in any letter case and with an extension: "Com3.txt" is refused for
        // its base name Com3, and "NUL.bin" for NUL.
        QTest::newRow("aux") << QStringLiteral("aux") << false;
        QTest::newRow("Com3.txt") << QStringLiteral("Com3.txt") << false;
        QTest::newRow("lpt9") << QStringLiteral("lpt9") << false;
        QTest::newRow("nul.") << QStringLiteral("NUL.bin") << false;
        QTest::newRow("slash") << QStringLiteral("A/B") << false;
        QTest::newRow("backslash") << QStringLiteral("A\\B") << false;
        QTest::newRow("colon") << QStringLiteral("A:B") << false;
        QTest::newRow("tab") << QStringLiteral("A\tB") << false;
        // Built from a QChar so that the string really holds U+0000 followed by x. A check that
        // stopped at the first NUL would see an empty text instead of a bad character.
        QTest::newRow("NUL character") << QString(QChar(0)) + QStringLiteral("x") << false;
        QTest::newRow("unit separator") << QStringLiteral("A") + QChar(0x1f) << false;
        // One row for each punctuation character Windows forbids in file names. QTest::newRow
        // copies its label, so the temporary behind qPrintable may go away afterwards.
        for (const char c : {'<', '>', '"', '|', '?', '*'})
            QTest::newRow(qPrintable(QStringLiteral("char %1").arg(QLatin1Char(c))))
                << QStringLiteral("A") + QLatin1Char(c) << false;
    }

    void folderNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isValidOutputFolderName(name), valid);
    }

    // Each row fills the four checked fields and gives the exact text expected from the validator;
    // an empty text means that the options are accepted.
    void optionChecks_data()
    {
        QTest::addColumn<QString>("outputType");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<Maxima>("order");
        QTest::addColumn<Maxima>("maxima");
        QTest::addColumn<QString>("error");
        const Maxima order{0, 1, 2, 3};
        const Maxima full{255, 255, 255, 255};
        const QString gammaError = QStringLiteral("Gamma 必须在 0.1～3.0 之间。");
        const QString channelError = QStringLiteral("输出颜色顺序或通道上限无效。");
        const QString vqka = QStringLiteral("VQKA");
        QTest::newRow("defaults") << vqka << 1.8 << order << full << QString();
        // Both ends of the gamma range are inclusive: 0.1 and 3.0 pass, while 0.09 and 3.01 are
        // refused.
        QTest::newRow("gamma 0.1") << vqka << 0.1 << order << full << QString();
        QTest::newRow("gamma 3.0") << vqka << 3.0 << order << full << QString();
        QTest::newRow("gamma 0.09") << vqka << 0.09 << order << full << gammaError;
        QTest::newRow("gamma 3.01") << vqka << 3.01 << order << full << gammaError;
        // NaN compares false with both bounds, so a plain "below 0.1 or above 3.0" test would let
        // it through. The range check has to reject it explicitly or be written as a negated
        // "inside" test.
        QTest::newRow("gamma NaN") << vqka << std::numeric_limits<double>::quiet_NaN() << order << full << gammaError;
        QTest::newRow("gamma inf") << vqka << std::numeric_limits<double>::infinity() << order << full << gammaError;
        // The order need not be a permutation: index 3 may serve all four channels. Maxima{} is
        // four zeros, the lowest maximum allowed.
        QTest::newRow("W everywhere, zero maxima") << vqka << 1.0 << Maxima{3, 3, 3, 3} << Maxima{} << QString();
        // Order entries run from 0 to 3 and maxima from 0 to 255; these four rows step just past
        // each end, and a single bad entry refuses the whole set.
        QTest::newRow("order 4") << vqka << 1.8 << Maxima{0, 1, 4, 3} << full << channelError;
        QTest::newRow("order -1") << vqka << 1.8 << Maxima{-1, 1, 2, 3} << full << channelError;
        QTest::newRow("maximum 256") << vqka << 1.8 << order << Maxima{255, 255, 255, 256} << channelError;
        QTest::newRow("maximum -1") << vqka << 1.8 << order << Maxima{-1, 255, 255, 255} << channelError;
        // The name is checked first, then gamma, then the channels.
        QTest::newRow("name before gamma")
            << QStringLiteral("A:B") << 9.0 << order << full << QStringLiteral("输出类型必须是有效的文件夹名。");
        QTest::newRow("gamma before channels") << vqka << 9.0 << Maxima{9, 9, 9, 9} << full << gammaError;
    }

    void optionChecks()
    {
        QFETCH(QString, outputType);
        QFETCH(double, gamma);
        QFETCH(Maxima, order);
        QFETCH(Maxima, maxima);
        QFETCH(QString, error);
        ControllerOutputOptions options;
        options.outputType = outputType;
        options.gamma = gamma;
        options.channelOrder = order;
        options.channelMaximum = maxima;
        // Stays empty when nothing is thrown, so accepted and refused rows share the one
        // comparison at the end.
        QString thrown;
        try {
            validateControllerOutputOptions(options);
        } catch (const std::runtime_error& e) {
            // The messages are Chinese text in a narrow string, so they must be decoded as UTF-8
            // to match the expected QString.
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(thrown, error);
    }

    // Fixes the values of a default-constructed object and shows that they pass the validator. The
    // final call has no catch around it, so a refusal there fails the test.
    void defaultsAreValid()
    {
        const ControllerOutputOptions options;
        QCOMPARE(options.outputType, QStringLiteral("VQKA"));
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(options.channelOrder, (Maxima{0, 1, 2, 3}));
        QCOMPARE(options.channelMaximum, (Maxima{255, 255, 255, 255}));
        QCOMPARE(options.gamma, 1.8);
        QVERIFY(!options.invert);
        validateControllerOutputOptions(options);
    }

    void channelMaxima_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<Maxima>("maxima");
        QTest::addColumn<Maxima>("expected");
        // Code 156 divides by 7, rounds and caps at 31: 217 / 7 is exactly 31, 255 / 7 is about
        // 36.4 and is cut to 31, and 14 / 7 gives 2.
        QTest::newRow("156 caps at 31") << 156 << Maxima{255, 217, 14, 0} << Maxima{31, 31, 2, 0};
        // Values either side of a half: 10 / 7 = 1.43 gives 1, 11 / 7 = 1.57 gives 2, 3 / 7 = 0.43
        // gives 0 and 4 / 7 = 0.57 gives 1.
        QTest::newRow("156 rounds") << 156 << Maxima{10, 11, 3, 4} << Maxima{1, 2, 0, 1};
        // Code 157 halves and caps at 127: 255 / 2 = 127.5 would round to 128 and is cut to 127.
        QTest::newRow("157 caps at 127") << 157 << Maxima{255, 254, 0, 1} << Maxima{127, 127, 0, 0};
        // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 126.5 gives 126 and 1.5 gives
        // 2. Rounding halves up would give 3 and 127 for the first and third.
        QTest::newRow("157 ties to even") << 157 << Maxima{5, 7, 253, 3} << Maxima{2, 4, 126, 2};
        QTest::newRow("other code unchanged") << 153 << Maxima{255, 100, 7, 0} << Maxima{255, 100, 7, 0};
    }

    void channelMaxima()
    {
        QFETCH(int, code);
        QFETCH(Maxima, maxima);
        QFETCH(Maxima, expected);
        QCOMPARE(adjustChannelMaxima(code, maxima), expected);
    }
};

// The Q_OBJECT class lives in a .cpp, so its generated moc code has to be included here, after the
// class definition.
ORVANE_TEST_GUILESS_MAIN(ControllerOutputOptionsTest)
#include "tst_controlleroutputoptions.moc"
