// The layer rules: the include check refuses every include that reaches a library above the
// including one, however the include is written, and the pieces the cloud panels share sit in a
// library those panels can link without the application library.
#include "support/SourceTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the parent folders first, because QFile::open makes a file but no directory. A failed
// mkpath needs no check of its own, since the open that follows then fails too. A short write also
// gives false, so callers wrap the call in QVERIFY.
bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The variables a layers file sets, by name.
QHash<QString, QString> readLayers(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> values;
    // Takes only whole lines of the form set(NAME "value"). For example, set(ORVANE_CLOSURE_high
    // "low") gives the key ORVANE_CLOSURE_high with the value low. Multiline mode lets ^ and $
    // match at each line instead of only at the ends of the file.
    static const QRegularExpression line(QStringLiteral("^set\\((\\w+) \"([^\"]*)\"\\)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();) {
        const auto match = it.next();
        // A name that is set twice keeps its last value, as it would in CMake.
        values.insert(match.captured(1), match.captured(2));
    }
    return values;
}

// The folders of src/CMakeLists.txt in layer order.
QStringList layerOrder()
{
    QFile file(orvane::testing::sourcePath(QStringLiteral("src/CMakeLists.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("orvane_add_existing_subdirectories("));
    const qsizetype end = text.indexOf(QLatin1Char(')'), start);
    // The first piece is the call name with its opening parenthesis, and mid(1) drops it. The
    // first folder must therefore stand apart from the parenthesis by a blank or line break, or it
    // would be dropped too. The list ends at the first closing parenthesis after the call name.
    return text.mid(start, end - start).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).mid(1);
}

} // namespace

// Runs the CMake include check on small source trees built in a temporary folder, then reads the
// layers file and folder order of the real project. The first test feeds the script one include
// per row and compares its exit code with the verdict the row expects. The second finds the
// library that owns a shared header and checks that it lies below its users and is linked by those
// that exist. Both rely on the same layers format: a library list, and a folder and a link closure
// per library.
class TestLayerRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void includeDirection_data()
    {
        QTest::addColumn<QString>("including"); // under src/
        QTest::addColumn<QString>("include");   // the directive as written
        QTest::addColumn<bool>("accepted");
        QTest::newRow("own library") << "low/A.cpp"
                                     << "#include \"low/Base.h\"" << true;
        QTest::newRow("name beside the file") << "low/A.cpp"
                                              << "#include \"Base.h\"" << true;
        QTest::newRow("downward") << "high/B.cpp"
                                  << "#include \"low/Base.h\"" << true;
        QTest::newRow("downward with ../") << "low/ui/Panel.cpp"
                                           << "#include \"../Base.h\"" << true;
        QTest::newRow("downward in angle brackets") << "high/B.cpp"
                                                    << "#include <low/Base.h>" << true;
        QTest::newRow("system header") << "low/A.cpp"
                                       << "#include <QString>" << true;
        // No file of this name exists in the fixture tree, so the check has no library to assign
        // it to and must let it pass.
        QTest::newRow("generated form") << "low/A.cpp"
                                        << "#include \"ui_Form.h\"" << true;
        QTest::newRow("upward from the folder") << "low/A.cpp"
                                                << "#include \"high/Thing.h\"" << false;
        // Beside low/A.cpp this name resolves to low/ui/Panel.h, which belongs to low_ui. That
        // library links low, so low must not reach back into it, although the path stays inside
        // low's own folder.
        QTest::newRow("upward into the ui subfolder") << "low/A.cpp"
                                                      << "#include \"ui/Panel.h\"" << false;
        QTest::newRow("upward in angle brackets") << "low/A.cpp"
                                                  << "#include <high/Thing.h>" << false;
        // From low/ui the two steps up lead to src, so the target is src/high/Thing.h. The closure
        // of low_ui holds only low.
        QTest::newRow("upward with ../") << "low/ui/Panel.cpp"
                                         << "#include \"../../high/Thing.h\"" << false;
        // The preprocessor allows blanks before and after the #, so the check has to recognise
        // this spelling as well.
        QTest::newRow("upward with blanks") << "low/A.cpp"
                                            << "  #  include   <high/Thing.h>" << false;
    }

    // Three libraries: low, low/ui (links low) and high (links low). Each row adds one include.
    void includeDirection()
    {
        QFETCH(QString, including);
        QFETCH(QString, include);
        QFETCH(bool, accepted);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString src = root.filePath(QStringLiteral("src"));
        // The three headers exist in every row, so the outcome depends only on the include under
        // test.
        for (const char* header : {"low/Base.h", "low/ui/Panel.h", "high/Thing.h"})
            QVERIFY(writeFile(src + QLatin1Char('/') + QLatin1String(header), "#pragma once\n"));
        QVERIFY(writeFile(src + QLatin1Char('/') + including, "// fixture\n" + include.toUtf8() + "\n"));
        // Closures name the libraries a library may include from besides itself. Here low has
        // none, while low_ui and high both have low. The folder of low_ui lies inside that of low,
        // so a file under low/ui matches both and belongs to the deeper one.
        const QByteArray layers = "set(ORVANE_SRC \"" + src.toUtf8() +
                                  "\")\n"
                                  "set(ORVANE_LIBRARIES \"low;low_ui;high\")\n"
                                  "set(ORVANE_DIR_low \"" +
                                  src.toUtf8() +
                                  "/low\")\n"
                                  "set(ORVANE_CLOSURE_low \"\")\n"
                                  "set(ORVANE_DIR_low_ui \"" +
                                  src.toUtf8() +
                                  "/low/ui\")\n"
                                  "set(ORVANE_CLOSURE_low_ui \"low\")\n"
                                  "set(ORVANE_DIR_high \"" +
                                  src.toUtf8() +
                                  "/high\")\n"
                                  "set(ORVANE_CLOSURE_high \"low\")\n";
        const QString layersFile = root.filePath(QStringLiteral("layers.cmake"));
        QVERIFY(writeFile(layersFile, layers));

        QProcess check;
        // CMake reports errors on standard error, so the channels are merged to get them into the
        // output examined below.
        check.setProcessChannelMode(QProcess::MergedChannels);
        // The -D definition has to come before -P, or the script would run without LAYERS.
        check.start(QStringLiteral(ORVANE_CMAKE_COMMAND),
                    {QStringLiteral("-DLAYERS=") + layersFile, QStringLiteral("-P"),
                     orvane::testing::sourcePath(QStringLiteral("cmake/CheckIncludeDirection.cmake"))});
        QVERIFY(check.waitForFinished(60000));
        const QString output = QString::fromUtf8(check.readAll());
        QVERIFY2((check.exitCode() == 0) == accepted, qPrintable(output));
        // A non-zero exit code alone could come from an unrelated script failure. The output must
        // also name the including file, such as src/low/A.cpp.
        if (!accepted)
            QVERIFY2(output.contains(QStringLiteral("src/") + including), qPrintable(output));
    }

    void sharedPiecesReachable_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("user");
        for (const char* header : {"cloud/client/ui/LineGlyphs.h", "cloud/client/ui/SaveProgressEmitter.h",
                                   "cloud/client/ui/TransferProgress.h"}) {
            for (const char* user : {"interconnect/ui", "cloud/workspace"})
                QTest::addRow("%s from %s", header, user) << QString::fromLatin1(header) << QString::fromLatin1(user);
        }
    }

    // The library that holds the piece is below the user's layer and not the application library;
    // where the user's library exists, it links it.
    void sharedPiecesReachable()
    {
        QFETCH(QString, header);
        QFETCH(QString, user);
        const QHash<QString, QString> layers =
            readLayers(QCoreApplication::applicationDirPath() + QStringLiteral("/../orvane_layers.cmake"));
        QVERIFY(!layers.isEmpty());
        const QString src = layers.value(QStringLiteral("ORVANE_SRC"));
        const QString path = src + QLatin1Char('/') + header;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        QString owner;
        qsizetype ownerLength = 0;
        for (const QString& library : layers.value(QStringLiteral("ORVANE_LIBRARIES")).split(QLatin1Char(';'))) {
            const QString dir = layers.value(QStringLiteral("ORVANE_DIR_") + library) + QLatin1Char('/');
            // The longest matching folder wins, since library folders can be nested. The slash
            // appended to dir keeps a folder such as cloud/client from matching a sibling whose
            // name merely starts the same way.
            if (path.startsWith(dir) && dir.size() > ownerLength) {
                owner = library;
                ownerLength = dir.size();
            }
        }
        QVERIFY(!owner.isEmpty());
        QVERIFY(owner != QLatin1String("orvane_app"));
        // Cuts the source root and the slash after it, leaving a folder relative to src in the
        // form that layerOrder() returns.
        const QString ownerFolder = layers.value(QStringLiteral("ORVANE_DIR_") + owner).mid(src.size() + 1);
        const QStringList order = layerOrder();
        QVERIFY(order.contains(ownerFolder));
        QVERIFY(order.contains(user));
        // The comparison is strict, so a user that shares the owner's folder fails as well.
        QVERIFY2(order.indexOf(ownerFolder) < order.indexOf(user), qPrintable(ownerFolder + " " + user));
        // Replaces on a copy, because replace() changes the string in place and user is still
        // needed as a folder name. For example, interconnect/ui becomes orvane_interconnect_ui.
        const QString userLibrary =
            QStringLiteral("orvane_") + QString(user).replace(QLatin1Char('/'), QLatin1Char('_'));
        // Without a library for this user only the layer order is checked, as there is no closure
        // to look in.
        if (layers.contains(QStringLiteral("ORVANE_DIR_") + userLibrary)) {
            const QStringList closure =
                layers.value(QStringLiteral("ORVANE_CLOSURE_") + userLibrary).split(QLatin1Char(';'));
            // The closure was split into a list, so contains() compares whole library names and
            // not parts of them.
            QVERIFY2(closure.contains(owner), qPrintable(userLibrary + " does not link " + owner));
            QVERIFY(!closure.contains(QStringLiteral("orvane_app")));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLayerRules)
#include "tst_layerrules.moc"
