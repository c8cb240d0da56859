// Catalogue lookups in both directions, placeholder patterns, catalogue loading problems and the
// translator of Qt's own texts.
#include "i18n/CatalogueTranslator.h"
#include "i18n/UiCatalogue.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/UiTextPlace.h"
#include "support/SourceTree.h"

#include <QFile>
#include <QtTest>

using namespace orvane;

// Follows interface texts through exact entries, placeholder patterns and line-by-line lookup, in
// both directions and for the two places a text can be shown in. Some tests ask the shipped
// catalogues through translateUiText() and uiText(); others fill a CatalogueDirection by hand or
// load small files from the test data. Problems and unanswered texts gather in one set read by
// missingUiTexts(), which no test clears, so tests look for certain records or compare its size
// before and after. The language flag is shared as well: tests that switch it to English set
// Chinese again at their end.
class TestUiTextLookup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shippedCataloguesAreResources();
    void lookup_data();
    void lookup();
    void placedLookup_data();
    void placedLookup();
    void placeDependentTextsAreKnown();
    void patternShape_data();
    void patternShape();
    void patternLookup_data();
    void patternLookup();
    void emptyOrMismatchedEntries();
    void loadingProblems_data();
    void loadingProblems();
    void cloudWindowsHoldOnlyTheirOwnTexts();
    void uiTextFollowsLanguage();
    void uiTextOfAPlace();
    void concurrentLookups();
    void catalogueTranslator();
};

// Qt Test runs this function before the others, so the set of missing texts can hold nothing yet
// but problems of the shipped catalogues. The lookup comes first because it needs those catalogues
// built; reading the set before it could miss their problems.
void TestUiTextLookup::initTestCase()
{
    // Building the shipped catalogues must not report a single problem.
    QCOMPARE(translateUiText(QStringLiteral("打开"), true), QStringLiteral("Open"));
    QVERIFY2(missingUiTexts().isEmpty(), qPrintable(QStringList(missingUiTexts().values()).join(u'|')));
}

void TestUiTextLookup::shippedCataloguesAreResources()
{
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/workbench_zh_en.json")));
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/cloud_ui_zh_en.json")));
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/qtbase_zh_CN.qm")));
    registerCloudUiResources(); // a second registration changes nothing
    QVERIFY(QFile::exists(QStringLiteral(":/orvane/cloud_ui_zh_en.json")));

    // The cloud catalogue holds every work-area key again.
    auto read = [](const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const QJsonObject workbench = read(QStringLiteral(":/orvane/workbench_zh_en.json"));
    const QJsonObject cloud = read(QStringLiteral(":/orvane/cloud_ui_zh_en.json"));
    // An unreadable or invalid file gives an empty object, and the loop below would then pass
    // without checking a single key.
    QVERIFY(!workbench.isEmpty());
    for (auto it = workbench.begin(); it != workbench.end(); ++it)
        QVERIFY2(cloud.contains(it.key()), qPrintable(it.key()));
    // One key, two meanings: merging the work-area keys into the cloud catalogue must not
    // overwrite the English the cloud windows have of their own.
    QCOMPARE(workbench.value(QStringLiteral("撤销")).toString(), QStringLiteral("Undo"));
    QCOMPARE(cloud.value(QStringLiteral("撤销")).toString(), QStringLiteral("Revoke"));
}

// The rows rest on the shipped catalogues, so rewording an entry there can change an expected text
// here. No place is passed, which gives the work area's English.
void TestUiTextLookup::lookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("records"); // texts the lookup records; empty: records nothing

    const QStringList none;
    QTest::newRow("empty to English") << QString() << true << QString() << none;
    QTest::newRow("empty to Chinese") << QString() << false << QString() << none;
    QTest::newRow("exact") << "打开" << true << "Open" << none;
    // Texts the cloud windows show otherwise keep the work area's English here.
    QTest::newRow("work area: undo") << "撤销" << true << "Undo" << none;
    QTest::newRow("work area: exit") << "退出" << true << "Exit" << none;
    QTest::newRow("work area: fit") << "适合画布" << true << "Fit view" << none;
    // Keys are not trimmed. 生成 with a trailing blank is known, while 生成 alone in the next row is
    // not: it comes back unchanged and is recorded.
    QTest::newRow("key with trailing blank") << "生成 " << true << "Generate " << none;
    QTest::newRow("blank-less key is another key") << "生成" << true << "生成" << QStringList{"生成"};
    // The text also fits the shorter pattern "%1 帧", which would leave "花样 3 · 120 frames". The
    // pattern with more literal text has to be tried first: 8 characters against 2.
    QTest::newRow("longest literal wins") << "花样 3 · 120 帧" << true << "Effect 3 · 120 frames" << none;
    QTest::newRow("short pattern") << "7 帧" << true << "7 frames" << none;
    QTest::newRow("printf key is exact") << "花样 %d · %d 帧" << true << "Effect %d · %d frames" << none;
    // With a single literal character this key makes no pattern and is found only as itself. That
    // is why 12帧 in the next row stays Chinese and is recorded.
    QTest::newRow("placeholder key is exact") << "%1%2帧" << true << "%1%2 frames" << none;
    QTest::newRow("one literal character: no pattern") << "12帧" << true << "12帧" << QStringList{"12帧"};
    // In some messages a captured text is looked up in its turn, here 打开. If that fails, as in the
    // next row, the capture stays as it is and is recorded by itself, not the whole message.
    QTest::newRow("translated placeholder") << "视频导出失败：打开" << true << "Video export failed: Open" << none;
    QTest::newRow("translated placeholder unknown")
        << "视频导出失败：磁盘已满" << true << "Video export failed: 磁盘已满" << QStringList{"磁盘已满"};
    QTest::newRow("second placeholder translated")
        << "已复制5个灯点；打开，可整体撤销。" << true << "Copied 5 lamps; Open. Undo the entire operation." << none;
    QTest::newRow("two translated placeholders")
        << "打开完成：5节点，新增2节点；撤销，可整体撤销。" << true
        << "Open finished: 5 nodes, 2 new nodes; Undo. Undo the entire operation." << none;
    QTest::newRow("first placeholder translated")
        << "适合画布 · 已选择3个节点" << true << "Fit view · 3 nodes selected" << none;
    QTest::newRow("untranslated placeholder stays")
        << "已复制2节点，位移X=1、Y=2；12 frames，可撤销。" << true
        << "Copied 2 nodes, offset X=1, Y=2; 12 frames. Can be undone." << none;
    // Lines are looked up one by one, so a known line is translated even beside an unknown one.
    // The blank line is kept, and the record names the unknown line alone.
    QTest::newRow("multi-line") << "打开\n未知的一行\n\n撤销" << true << "Open\n未知的一行\n\nUndo"
                                << QStringList{"未知的一行"};
    // The placeholder at the end must stop at the line break. If it took the rest of the text, 撤销
    // would be swallowed as part of the path and stay Chinese.
    QTest::newRow("trailing placeholder before another message")
        << "已导出 Rarovo 兼容工程：/a.vq\n撤销" << true << "Exported Rarovo-compatible project: /a.vq\nUndo" << none;
    // 第一行 is the capture of a placeholder that is not looked up again, so it is not recorded. 第二行
    // is a line of its own, unknown, and therefore is.
    QTest::newRow("trailing placeholder over raw lines")
        << "已导出 Rarovo 兼容工程：第一行\n第二行" << true << "Exported Rarovo-compatible project: 第一行\n第二行"
        << QStringList{"第二行"};
    QTest::newRow("multi-line to Chinese") << "Open\nExit\n" << false << "开启\n退出\n" << none;
    QTest::newRow("already English") << "Open" << true << "Open" << none;
    QTest::newRow("already Chinese") << "打开" << false << "打开" << none;
    QTest::newRow("already English by pattern") << "12 frames" << true << "12 frames" << none;
    // In the rows of this table an unanswered text is recorded only if it holds Chinese and
    // English was asked for; unknown English, bare digits and Chinese wanted in Chinese pass
    // silently.
    QTest::newRow("unknown English") << "Nothing like this" << true << "Nothing like this" << none;
    QTest::newRow("digits only") << "12345" << true << "12345" << none;
    QTest::newRow("unknown Chinese to Chinese") << "无此文本" << false << "无此文本" << none;
    QTest::newRow("unknown Chinese to English") << "无此文本" << true << "无此文本" << QStringList{"无此文本"};
    // 开启 and 打开 share the English Open. The way back can give just one of them and keeps the first
    // in key order: 开 (U+5F00) sorts before 打 (U+6253).
    QTest::newRow("shared English gives first key") << "Open" << false << "开启" << none;
    QTest::newRow("to Chinese") << "Undo" << false << "撤销" << none;
    // Revoke is known only to the cloud windows, so a lookup without a place leaves it alone.
    // placedLookup_data() has the same text with the place given, where it becomes 撤销.
    QTest::newRow("the cloud windows' English is theirs") << "Revoke" << false << "Revoke" << none;
    QTest::newRow("pattern to Chinese") << "Effect 3 · 120 frames" << false << "花样 3 · 120 帧" << none;
    // The English of "%1 帧" and of "%1%2帧" both fit, and both have 7 literal characters, so length
    // cannot decide. The first key wins, as a blank sorts before a percent sign; the other would
    // give 12帧.
    QTest::newRow("first key in order wins the pattern") << "12 frames" << false << "12 帧" << none;
    QTest::newRow("translated placeholder to Chinese")
        << "Video export failed: Open" << false << "视频导出失败：开启" << none;
    QTest::newRow("second placeholder to Chinese")
        << "Copied 5 lamps; Exit. Undo the entire operation." << false << "已复制5个灯点；退出，可整体撤销。" << none;
    // Errors the media and animation code raises in English reach a Chinese interface in Chinese.
    QTest::newRow("English error to Chinese") << "Animation no longer exists." << false << "动画已不存在。" << none;
    QTest::newRow("English error with a name to Chinese") << "Image media is offline or exceeds the pixel limit: a.png"
                                                          << false << "图片素材离线或超出像素上限：a.png" << none;
    QTest::newRow("split refusal to Chinese") << "Trimmed keyframe exceeds the supported time range." << false
                                              << "裁剪后的关键帧超出支持的时间范围。" << none;
}

void TestUiTextLookup::lookup()
{
    QFETCH(QString, text);
    QFETCH(bool, english);
    QFETCH(QString, expected);
    QFETCH(QStringList, records);

    const qsizetype before = missingUiTexts().size();
    QCOMPARE(translateUiText(text, english), expected);
    QCOMPARE(translateUiText(text, english), expected); // repeated: recorded once
    const QSet<QString> after = missingUiTexts();
    if (records.isEmpty()) {
        QCOMPARE(after.size(), before);
    } else {
        for (const QString& record : records)
            QVERIFY2(after.contains(record), qPrintable(record));
        // An upper bound, since an expected text may already have been in the set. Anything
        // recorded beyond the expected texts still fails the row.
        QVERIFY(after.size() <= before + records.size());
    }
}

void TestUiTextLookup::placedLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    QTest::addColumn<UiTextPlace>("place");
    QTest::addColumn<QString>("expected");

    const UiTextPlace work = UiTextPlace::WorkArea;
    const UiTextPlace cloud = UiTextPlace::CloudWindows;
    // The texts both catalogues give English of their own: each place shows its own.
    QTest::newRow("undo beside the canvas") << "撤销" << true << work << "Undo";
    QTest::newRow("revoke in the cloud windows") << "撤销" << true << cloud << "Revoke";
    QTest::newRow("exit from the File menu") << "退出" << true << work << "Exit";
    QTest::newRow("sign out in the cloud windows") << "退出" << true << cloud << "Sign out";
    QTest::newRow("fit view in the work area") << "适合画布" << true << work << "Fit view";
    QTest::newRow("fit to canvas in the cloud windows") << "适合画布" << true << cloud << "Fit to canvas";
    QTest::newRow("sync badge of the work area") << "同步暂停" << true << work << "Sync paused";
    QTest::newRow("sync state in the cloud windows") << "同步暂停" << true << cloud << "Synchronization paused";
    // Everything else is alike in both places.
    QTest::newRow("shared text in the cloud windows") << "打开" << true << cloud << "Open";
    QTest::newRow("cloud text in the work area") << "退出账号" << true << work << "Sign out";
    QTest::newRow("pattern in the cloud windows") << "花样 3 · 120 帧" << true << cloud << "Effect 3 · 120 frames";
    // The place has to reach the lookup of the single lines: 打开 comes from the shared texts, 撤销
    // from the cloud windows' own.
    QTest::newRow("lines in the cloud windows") << "打开\n撤销" << true << cloud << "Open\nRevoke";
    // The way back from English in the cloud windows knows their own Revoke and, in the next row,
    // still the work area's Undo; both lead to the same key.
    QTest::newRow("own English to Chinese") << "Revoke" << false << cloud << "撤销";
    QTest::newRow("work area's English to Chinese there") << "Undo" << false << cloud << "撤销";
    QTest::newRow("already English there") << "Revoke" << true << cloud << "Revoke";
    QTest::newRow("already Chinese there") << "撤销" << false << cloud << "撤销";
}

void TestUiTextLookup::placedLookup()
{
    QFETCH(QString, text);
    QFETCH(bool, english);
    QFETCH(UiTextPlace, place);
    QFETCH(QString, expected);

    const qsizetype before = missingUiTexts().size();
    QCOMPARE(translateUiText(text, english, place), expected);
    // These rows expect an answer or a text already in the wanted language, so none of them may
    // add a record.
    QCOMPARE(missingUiTexts().size(), before);
}

// A cloud entry that gives a work-area text other English makes that text show two meanings, one
// per place: only the texts that truly mean something else in the cloud windows may do so.
void TestUiTextLookup::placeDependentTextsAreKnown()
{
    // This table holds just the entries whose cloud English differs from the work area's, not the
    // whole cloud catalogue. A new difference fails the comparison below until it is added to the
    // list on purpose.
    const QHash<QString, QString>& cloudOwn = builtInUiCatalogue().cloudChineseToEnglish.exact;
    QStringList sources = cloudOwn.keys();
    // A QHash returns its keys in no fixed order; sorting makes the comparison repeatable.
    sources.sort();
    QCOMPARE(sources, (QStringList{"同步暂停", "撤销", "退出", "适合画布"}));
    QVERIFY(builtInUiCatalogue().cloudChineseToEnglish.patterns.isEmpty());
}

void TestUiTextLookup::patternShape_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hasPattern");
    QTest::addColumn<QList<qint32>>("captureOrder");
    QTest::addColumn<qint64>("literalLength");

    // literalLength counts the source characters outside the placeholders: "花样 " has 3, " · " has
    // 3 and " 帧" has 2, together 8.
    QTest::newRow("two placeholders") << "花样 %1 · %2 帧"
                                      << "Effect %1 · %2 frames" << true << QList<qint32>{1, 2} << qint64(8);
    // Two literal characters are enough for a pattern; the next row has one and gets none, so its
    // last two columns are not compared.
    QTest::newRow("literal of two") << "%1 帧"
                                    << "%1 frames" << true << QList<qint32>{1} << qint64(2);
    QTest::newRow("literal of one") << "%1%2帧"
                                    << "%1%2 frames" << false << QList<qint32>{} << qint64(0);
    // The entry of the row above, turned round: " frames" has 7 literal characters, so the same
    // pair can have a pattern in one direction and none in the other.
    QTest::newRow("English side") << "%1%2 frames"
                                  << "%1%2帧" << true << QList<qint32>{1, 2} << qint64(7);
    QTest::newRow("printf is plain text") << "花样 %d · %d 帧"
                                          << "Effect %d · %d frames" << false << QList<qint32>{} << qint64(0);
    // A placeholder number takes at most two digits, so %100 reads as %10 and a literal 0. The
    // literals are 共, 0 and 项, which makes 3.
    QTest::newRow("%100 is ten then 0") << "共%100项"
                                        << "%100 items" << true << QList<qint32>{10} << qint64(3);
    // Placeholders start at 1. The two characters of %0 count as literal text, so 比例%0为 gives 5.
    QTest::newRow("%0 is plain text") << "比例%0为%1"
                                      << "ratio %0 is %1" << true << QList<qint32>{1} << qint64(5);
    // captureOrder lists the numbers as they occur in the source, not sorted, which lets a capture
    // find its place in a target with another order.
    QTest::newRow("order of occurrence") << "%2 在 %1 之前"
                                         << "%1 comes after %2" << true << QList<qint32>{2, 1} << qint64(6);
    QTest::newRow("no placeholder") << "打开"
                                    << "Open" << false << QList<qint32>{} << qint64(0);
}

void TestUiTextLookup::patternShape()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(bool, hasPattern);
    QFETCH(QList<qint32>, captureOrder);
    QFETCH(qint64, literalLength);

    CatalogueDirection direction;
    addCatalogueEntry(direction, source, target, true, source);
    // The source is also stored as plain text, whether or not it makes a pattern; a key with
    // placeholders can therefore be looked up as itself.
    QCOMPARE(direction.exact.value(source), target);
    QCOMPARE(direction.patterns.size(), hasPattern ? 1 : 0);
    if (hasPattern) {
        const CataloguePattern& pattern = direction.patterns.first();
        QCOMPARE(pattern.captureOrder, captureOrder);
        QCOMPARE(pattern.literalLength, literalLength);
        QCOMPARE(pattern.target, target);
        QVERIFY(pattern.toEnglish);
        QVERIFY(pattern.translatedPlaceholders.isEmpty());
    }
}

// The rows run against the five patterns patternLookup() adds, not the shipped catalogues. 甲, 乙
// and 丙 merely stand for captured text.
void TestUiTextLookup::patternLookup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // A placeholder that occurs twice must capture the same text both times. In the next row 甲 and
    // 乙 differ, so this pattern fails and the search goes on to the following one.
    QTest::newRow("repeated placeholder, same text") << "甲、甲 相同"
                                                     << "甲 twice";
    QTest::newRow("repeated placeholder, different texts: next pattern") << "甲、乙 相同"
                                                                         << "甲 then 乙";
    QTest::newRow("reordered placeholders") << "乙 在 甲 之前"
                                            << "甲 comes after 乙";
    QTest::newRow("capture spans lines") << "第一行\n第二行 在 甲 之前"
                                         << "甲 comes after 第一行\n第二行";
    // The first capture ends at the earliest 在, so %2 is 甲 and %1 takes the rest, 乙 在 丙.
    QTest::newRow("lazy capture") << "甲 在 乙 在 丙 之前"
                                  << "乙 在 丙 comes after 甲";
    QTest::newRow("regex characters are literal") << "a+b 在 (c) 之前"
                                                  << "(c) comes after a+b";
    // Captures go into the target in a single pass. Filling in one placeholder after another could
    // replace the %1 or %2 that came in with a capture.
    QTest::newRow("captured placeholder text is not expanded") << "%1 在 %2 之前"
                                                               << "%2 comes after %1";
    // The last capture runs up to the closing literal at the end of the text, so the colon between
    // 乙 and 丙 belongs to it.
    QTest::newRow("later literal inside the last capture") << "甲：乙：丙：完成"
                                                           << "甲 / 乙：丙 done";
    // The pattern needs a colon after %1 and another before 完成. The text has one colon, which
    // cannot serve as both, so nothing matches and the text stays.
    QTest::newRow("literal found only inside the tail") << "甲：完成"
                                                        << "甲：完成";
    // Nothing separates the two placeholders, so the first takes as little as possible, which is
    // an empty text, and the second takes 甲乙.
    QTest::newRow("adjacent placeholders, shortest first") << "甲乙 项"
                                                           << "[] [甲乙]";
    QTest::newRow("no match") << "甲乙"
                              << "甲乙";
}

void TestUiTextLookup::patternLookup()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    CatalogueDirection direction;
    const auto add = [&](const QString& source, const QString& target) {
        addCatalogueEntry(direction, source, target, true, source);
    };
    // The first two patterns have 4 literal characters each, and 甲、甲 相同 fits both. Their order of
    // adding decides: with the second one first, the answer would be 甲 then 甲.
    add(QStringLiteral("%1、%1 相同"), QStringLiteral("%1 twice"));
    add(QStringLiteral("%1、%2 相同"), QStringLiteral("%1 then %2"));
    add(QStringLiteral("%2 在 %1 之前"), QStringLiteral("%1 comes after %2"));
    add(QStringLiteral("%1：%2：完成"), QStringLiteral("%1 / %2 done"));
    add(QStringLiteral("%1%2 项"), QStringLiteral("[%1] [%2]"));
    QCOMPARE(lookupUiCatalogue(text, direction), expected);
}

void TestUiTextLookup::emptyOrMismatchedEntries()
{
    CatalogueDirection direction;
    // An empty source or an empty target adds no entry. Both cases leave the same record, which
    // does not name the entry.
    addCatalogueEntry(direction, QString(), QStringLiteral("Nothing"), true, QString());
    addCatalogueEntry(direction, QStringLiteral("空"), QString(), true, QStringLiteral("空"));
    QVERIFY(direction.exact.isEmpty());
    QVERIFY(missingUiTexts().contains(QStringLiteral("Empty UI catalogue entry")));

    // The target has no room for what %1 captures, so the entry makes no pattern. It still answers
    // for its own literal text, and the mismatch is recorded with the source.
    addCatalogueEntry(direction, QStringLiteral("保存%1"), QStringLiteral("Save"), true, QStringLiteral("保存%1"));
    QCOMPARE(direction.exact.value(QStringLiteral("保存%1")), QStringLiteral("Save"));
    QVERIFY(direction.patterns.isEmpty());
    QVERIFY(missingUiTexts().contains(QStringLiteral("Placeholder mismatch: 保存%1")));

    // The first text added for a source stays.
    addCatalogueEntry(direction, QStringLiteral("Open"), QStringLiteral("开启"), false, QStringLiteral("开启"));
    addCatalogueEntry(direction, QStringLiteral("Open"), QStringLiteral("打开"), false, QStringLiteral("打开"));
    QCOMPARE(direction.exact.value(QStringLiteral("Open")), QStringLiteral("开启"));
}

void TestUiTextLookup::loadingProblems_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("records");

    const QString data = orvane::testing::sourcePath(QStringLiteral("tests/i18n/data/"));
    const QString good = data + "workbench_good.json";
    // Files are read in list order and a later one replaces the English of a key it repeats, here
    // Save by Store. Keys it lacks keep their earlier text, as the next row shows.
    QTest::newRow("later file replaces") << QStringList{good, data + "cloud_ui_override.json"} << "保存"
                                         << "Store" << QStringList{};
    QTest::newRow("earlier texts kept") << QStringList{good, data + "cloud_ui_override.json"} << "删除"
                                        << "Delete" << QStringList{};
    QTest::newRow("missing cloud catalogue is recorded")
        << QStringList{good, data + "cloud_ui_absent.json"} << "保存"
        << "Save" << QStringList{"Cannot load UI catalogue: " + data + "cloud_ui_absent.json"};
    QTest::newRow("missing work-area catalogue is not") << QStringList{data + "workbench_absent.json", good} << "保存"
                                                        << "Save" << QStringList{};
    // A file that cannot be parsed is recorded and passed over; the file after it still loads and
    // answers the probe.
    QTest::newRow("invalid JSON") << QStringList{data + "invalid.json", good} << "保存"
                                  << "Save" << QStringList{"Invalid UI catalogue: " + data + "invalid.json"};
    QTest::newRow("top level not an object") << QStringList{good, data + "array.json"} << "保存"
                                             << "Save" << QStringList{"Invalid UI catalogue: " + data + "array.json"};
    // One bad value costs its own entry, not the file: 复制 from the same file is still found. The
    // next row shows the same for an empty value.
    QTest::newRow("value not a string") << QStringList{data + "nonstring.json"} << "复制"
                                        << "Copy" << QStringList{"Invalid UI translation: 数字"};
    QTest::newRow("empty value") << QStringList{data + "empty_value.json"} << "复制"
                                 << "Copy" << QStringList{"Empty UI catalogue entry"};
    // The entry is added once per direction and each records its own source, first 保存%1, then
    // Save. The probe is still answered, by the exact entry.
    QTest::newRow("placeholder mismatch, both directions")
        << QStringList{data + "mismatch.json"} << "保存%1"
        << "Save" << QStringList{"Placeholder mismatch: 保存%1", "Placeholder mismatch: Save"};
    // The probe comes back unchanged and unrecorded: lookupUiCatalogue() does not note unanswered
    // texts itself, unlike translateUiText().
    QTest::newRow("no catalogue at all") << QStringList{} << "保存"
                                         << "保存" << QStringList{};
}

void TestUiTextLookup::loadingProblems()
{
    QFETCH(QStringList, files);
    QFETCH(QString, probe);
    QFETCH(QString, expected);
    QFETCH(QStringList, records);

    // Taken before the load, because loading is the step that records problems.
    const qsizetype before = missingUiTexts().size();
    const UiCatalogue catalogue = loadUiCatalogues(files);
    QCOMPARE(lookupUiCatalogue(probe, catalogue.chineseToEnglish), expected);
    const QSet<QString> after = missingUiTexts();
    for (const QString& record : records)
        QVERIFY2(after.contains(record), qPrintable(record));
    // The size is compared just for rows that expect no problem; elsewhere a record may already be
    // in the set from an earlier row or test.
    if (records.isEmpty())
        QCOMPARE(after.size(), before);
}

void TestUiTextLookup::cloudWindowsHoldOnlyTheirOwnTexts()
{
    const QString data = orvane::testing::sourcePath(QStringLiteral("tests/i18n/data/"));
    const QString workArea = data + "workbench_good.json";
    const QString cloud = data + "cloud_ui_override.json";
    // The first list is for the work area, the second for the cloud windows, and in each the later
    // file wins: 保存 becomes Save by the first and Store by the second. What differs between the
    // two goes into the cloud tables.
    const UiCatalogue catalogue = loadUiCatalogues({cloud, workArea}, {workArea, cloud});
    QCOMPARE(lookupUiCatalogue(QStringLiteral("保存"), catalogue.chineseToEnglish), QStringLiteral("Save"));
    QCOMPARE(lookupUiCatalogue(QStringLiteral("删除"), catalogue.chineseToEnglish), QStringLiteral("Delete"));
    // Only the text the cloud windows show otherwise is theirs; the rest they share.
    QCOMPARE(catalogue.cloudChineseToEnglish.exact, (QHash<QString, QString>{{"保存", "Store"}}));
    QCOMPARE(catalogue.cloudEnglishToChinese.exact, (QHash<QString, QString>{{"Store", "保存"}}));
}

void TestUiTextLookup::uiTextFollowsLanguage()
{
    // No widget application here: only the flag changes.
    QCOMPARE(uiText("打开"), QStringLiteral("打开"));
    // A null pointer gives an empty text, so callers may pass one.
    QCOMPARE(uiText(nullptr), QString());
    setUiLanguage(true);
    QVERIFY(uiLanguageIsEnglish());
    QCOMPARE(uiText("打开"), QStringLiteral("Open"));
    QCOMPARE(uiText("花样 3 · 120 帧"), QStringLiteral("Effect 3 · 120 frames"));
    QVERIFY(!installedCatalogueTranslator());
    setUiLanguage(false);
    QCOMPARE(uiText("打开"), QStringLiteral("打开"));
}

void TestUiTextLookup::uiTextOfAPlace()
{
    // Sets the language itself instead of relying on what an earlier test left behind.
    setUiLanguage(false);
    QCOMPARE(uiText("撤销", UiTextPlace::CloudWindows), QStringLiteral("撤销"));
    setUiLanguage(true);
    QCOMPARE(uiText("撤销", UiTextPlace::CloudWindows), QStringLiteral("Revoke"));
    QCOMPARE(uiText("撤销", UiTextPlace::WorkArea), QStringLiteral("Undo"));
    // Without a place, uiText() answers for the work area.
    QCOMPARE(uiText("撤销"), QStringLiteral("Undo"));
    setUiLanguage(false);
}

void TestUiTextLookup::concurrentLookups()
{
    QList<QThread*> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. wrong is
        // captured by reference, which holds because the threads are waited for before this
        // function returns.
        threads.append(QThread::create([&wrong, t] {
            for (int i = 0; i < 500; ++i) {
                // Thread and step number make 2000 different texts, so no two threads ask for the
                // same one and the pattern matching itself runs in parallel.
                const QString text = QStringLiteral("花样 %1 · %2 帧").arg(t).arg(i);
                if (translateUiText(text, true) != QStringLiteral("Effect %1 · %2 frames").arg(t).arg(i))
                    ++wrong;
            }
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        // A QThread must not be destroyed while it runs, and the mismatches are complete only
        // after the last thread has ended.
        thread->wait();
        delete thread;
    }
    QCOMPARE(wrong.load(), 0);
}

void TestUiTextLookup::catalogueTranslator()
{
    CatalogueTranslator translator;
    QVERIFY(!translator.isEmpty());
    // Qt's own Chinese texts are loaded by hand here, as no language switch has installed a
    // translator.
    QVERIFY(translator.qtTranslator().load(QStringLiteral(":/orvane/qtbase_zh_CN.qm")));

    QVERIFY(translator.translate("QPlatformTheme", nullptr).isNull());
    // Chinese: Qt's own translation first, then the catalogues.
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    // The catalogues know no contexts, so an invented one still finds the text; with Chinese
    // chosen, the English source is looked up backwards.
    QCOMPARE(translator.translate("Anything", "Undo"), QStringLiteral("撤销"));
    // The result must be null, not just empty: Qt takes a null text as "no translation" and falls
    // back to the source, while an empty one would be shown as a blank.
    QVERIFY(translator.translate("Anything", "Not in any catalogue").isNull());

    setUiLanguage(true);
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QString()); // Qt keeps its English
    QCOMPARE(translator.translate("Anything", "撤销"), QStringLiteral("Undo"));
    // The translator goes through the patterns too, including the lookup of a captured text.
    QCOMPARE(translator.translate("Anything", "已复制5个灯点；打开，可整体撤销。"),
             QStringLiteral("Copied 5 lamps; Open. Undo the entire operation."));
    // Answers are kept per language: one given in Chinese is never handed out in English, and back.
    QVERIFY(translator.translate("Anything", "Undo").isNull());
    QVERIFY(translator.translate("Anything", "Not in any catalogue").isNull());
    setUiLanguage(false);
    QCOMPARE(translator.translate("Anything", "Undo"), QStringLiteral("撤销"));
    // Already Chinese, so there is nothing to translate, although the same source was answered
    // with Undo while English was chosen.
    QVERIFY(translator.translate("Anything", "撤销").isNull());
    setUiLanguage(true);
    QCOMPARE(translator.translate("Anything", "撤销"), QStringLiteral("Undo"));
    setUiLanguage(false);
}

ORVANE_TEST_GUILESS_MAIN(TestUiTextLookup)
#include "tst_ui_text_lookup.moc"
