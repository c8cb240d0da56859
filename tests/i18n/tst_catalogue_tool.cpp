// The build-time merge of catalogue fragments: merge rule, output format and the checks that
// stop the build.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the merge tool as a separate process on small JSON fragments and judges it from outside, by
// exit code, stderr and output files. A data row supplies two workbench fragments and one cloud
// fragment as raw bytes, so broken JSON can be fed in as well. merge() writes them to a temporary
// directory of its own, starts the tool and then takes one of two paths: a rejected merge must
// name its reason and leave no workbench output, an accepted one must give the expected content in
// both outputs.
class TestCatalogueTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void merge_data();
    void merge();

private:
    static void write(const QString& path, const QByteArray& content)
    {
        // The file is closed and flushed when it goes out of scope here, so the bytes are on disk
        // before the tool starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

void TestCatalogueTool::merge_data()
{
    QTest::addColumn<QByteArray>("workbenchA");
    QTest::addColumn<QByteArray>("workbenchB");
    QTest::addColumn<QByteArray>("cloud");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorPart"); // part of the failure message
    QTest::addColumn<QByteArray>("workbenchOut");
    QTest::addColumn<QByteArray>("cloudOut");

    // 撤销 stands in both workbench fragments with the same English, which is no conflict. The cloud
    // fragment gives it Revoke, which wins in the cloud output alone; the other workbench keys are
    // carried over there.
    QTest::newRow("merge")
        << QByteArray(R"({"撤销": "Undo", "生成 ": "Generate "})")
        << QByteArray(R"({"打开": "Open", "撤销": "Undo", "多行\n文本": "Multi-line\ntext"})")
        << QByteArray(R"({"撤销": "Revoke", "云端%1": "Cloud \"%1\""})") << true << QString()
        << QByteArray(R"({"多行\n文本":"Multi-line\ntext","打开":"Open","撤销":"Undo","生成 ":"Generate "})")
        << QByteArray(R"({"云端%1":"Cloud \"%1\"","多行\n文本":"Multi-line\ntext","打开":"Open","撤销":"Revoke",)"
                      R"("生成 ":"Generate "})");
    QTest::newRow("empty fragments") << QByteArray("{}") << QByteArray(" { } ") << QByteArray("{}") << true << QString()
                                     << QByteArray("{}") << QByteArray("{}");
    QTest::newRow("two English texts in one catalogue")
        << QByteArray(R"({"撤销": "Undo"})") << QByteArray(R"({"撤销": "Revert"})") << QByteArray("{}") << false
        << "already \"Undo\"" << QByteArray() << QByteArray();
    // A QJsonObject keeps one value per key and would hide this duplicate, so the tool has to
    // notice it while reading.
    QTest::newRow("key twice in one file")
        << QByteArray(R"({"撤销": "Undo", "撤销": "Revert"})") << QByteArray("{}") << QByteArray("{}") << false
        << "already \"Undo\"" << QByteArray() << QByteArray();
    QTest::newRow("Chinese in English") << QByteArray(R"({"打开": "Open 文件"})") << QByteArray("{}")
                                        << QByteArray("{}") << false << "holds Chinese" << QByteArray() << QByteArray();
    QTest::newRow("placeholders differ") << QByteArray("{}") << QByteArray("{}")
                                         << QByteArray(R"({"已选择%1个，共%2个": "%1 selected"})") << false
                                         << "key has %1 %2, English has %1" << QByteArray() << QByteArray();
    QTest::newRow("empty English") << QByteArray(R"({"打开": ""})") << QByteArray("{}") << QByteArray("{}") << false
                                   << "empty" << QByteArray() << QByteArray();
    QTest::newRow("not a string") << QByteArray(R"({"打开": 1})") << QByteArray("{}") << QByteArray("{}") << false
                                  << "not a string" << QByteArray() << QByteArray();
    // The raw string ends at the first )" and so leaves the fragment without its closing brace.
    QTest::newRow("broken JSON") << QByteArray(R"({"打开": "Open")") << QByteArray("{}") << QByteArray("{}") << false
                                 << "expected" << QByteArray() << QByteArray();
}

void TestCatalogueTool::merge()
{
    QFETCH(QByteArray, workbenchA);
    QFETCH(QByteArray, workbenchB);
    QFETCH(QByteArray, cloud);
    QFETCH(bool, ok);
    QFETCH(QString, errorPart);
    QFETCH(QByteArray, workbenchOut);
    QFETCH(QByteArray, cloudOut);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    write(dir.filePath("a.json"), workbenchA);
    write(dir.filePath("b.json"), workbenchB);
    write(dir.filePath("cloud.json"), cloud);

    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/orvane_catalogue_tool"),
               {"merge", "--workbench-out", dir.filePath("workbench_zh_en.json"), "--cloud-out",
                dir.filePath("cloud_ui_zh_en.json"), "--workbench", dir.filePath("a.json"), dir.filePath("b.json"),
                "--cloud", dir.filePath("cloud.json")});
    // False if the tool could not start or runs longer than a minute; the exit code below means
    // something only once the process has ended.
    QVERIFY(tool.waitForFinished(60000));
    const QString errors = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode() == 0, ok);
    if (!ok) {
        QVERIFY2(errors.contains(errorPart), qPrintable(errors));
        // Holds for a bad cloud entry too, as in the placeholder row: no workbench file may be
        // left although its own fragments were fine.
        QVERIFY(!QFile::exists(dir.filePath("workbench_zh_en.json")));
        return;
    }
    // Parsing and writing again drops the tool's whitespace and sorts the keys, so the rows
    // compare content, not layout. A missing output turns into a text that matches no row.
    auto compact = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("unreadable");
        return QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Compact);
    };
    QCOMPARE(compact(dir.filePath("workbench_zh_en.json")), workbenchOut);
    QCOMPARE(compact(dir.filePath("cloud_ui_zh_en.json")), cloudOut);
}

ORVANE_TEST_GUILESS_MAIN(TestCatalogueTool)
#include "tst_catalogue_tool.moc"
