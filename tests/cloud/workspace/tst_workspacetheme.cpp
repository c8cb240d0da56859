// The workspace themes: their colours, the fallback for unknown keys and the filled style sheet.
#include "cloud/workspace/CloudWorkspaceTheme.h"

#include <QFuture>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent/QtConcurrent>

using namespace orvane;

// Checks the workspace themes from the table outwards: the entries and their order, the lookup by
// key with its fallback, then the style sheet and palette built from a theme. The lookup is tested
// by address as well as by value, since it hands out references into one shared table. A theme
// does not hold its on-accent colour; that is looked up by the same key and passed to the sheet
// and palette functions beside the theme. The last slot asks for the table from several threads
// and expects the same object.
class TestWorkspaceTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The index column ties each key to its position, so reordering the table fails here even if
    // no colour changes.
    void themesInBoxOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("bg");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QString>("soft");
        QTest::addColumn<QString>("onAccent");
        QTest::newRow("company") << 0 << "company"
                                 << "#f3f6fb"
                                 << "#233344"
                                 << "#426b96"
                                 << "#e5edf7"
                                 << "#ffffff";
        QTest::newRow("forest") << 1 << "forest"
                                << "#f3f6f2"
                                << "#293a2e"
                                << "#486b55"
                                << "#e4ede2"
                                << "#ffffff";
        QTest::newRow("blue") << 2 << "blue"
                              << "#eff5fa"
                              << "#283e50"
                              << "#527fa0"
                              << "#deedf5"
                              << "#ffffff";
        QTest::newRow("graphite") << 3 << "graphite"
                                  << "#f2f3f5"
                                  << "#303842"
                                  << "#626e7b"
                                  << "#e4e7eb"
                                  << "#ffffff";
        // The only row whose on-accent colour is not white; a lookup that always answered
        // "#ffffff" would pass the other four.
        QTest::newRow("dark") << 4 << "dark"
                              << "#212121"
                              << "#e8e8e8"
                              << "#1686ed"
                              << "#373737"
                              << "#17212d";
    }

    void themesInBoxOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(QString, bg);
        QFETCH(QString, text);
        QFETCH(QString, accent);
        QFETCH(QString, soft);
        QFETCH(QString, onAccent);
        const auto& themes = cloudWorkspaceThemes();
        // The count is checked first, so a theme added to the table needs a row here and a new
        // number.
        QCOMPARE(themes.size(), std::size_t(5));
        QCOMPARE(themes.at(index).key, key);
        const CloudWorkspaceTheme& theme = cloudWorkspaceTheme(key);
        // Compares addresses: the lookup must return the table's own entry, not an equal copy.
        QCOMPARE(&theme, &themes.at(index).theme);
        QCOMPARE(theme.bg, bg);
        QCOMPARE(theme.text, text);
        QCOMPARE(theme.accent, accent);
        QCOMPARE(theme.soft, soft);
        QCOMPARE(cloudWorkspaceOnAccent(key), onAccent);

        // Static, so the pattern is compiled once for all rows. It accepts only "#" and six
        // lower-case hex digits, and also covers surface, field, border and muted, which the rows
        // do not spell out.
        static const QRegularExpression colour(QStringLiteral("^#[0-9a-f]{6}$"));
        for (const QString& c :
             {theme.bg, theme.surface, theme.field, theme.border, theme.text, theme.muted, theme.accent, theme.soft})
            QVERIFY2(colour.match(c).hasMatch(), qPrintable(c));
    }

    void unknownKeysFallBackToCompany_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("unknown") << "pink";
        // If case were ignored, this row would find the dark theme and the on-accent colour
        // "#17212d" in place of white.
        QTest::newRow("case differs") << "Dark";
        QTest::newRow("empty") << "";
    }

    void unknownKeysFallBackToCompany()
    {
        QFETCH(QString, key);
        // The fallback is the first table entry itself, so moving "company" from the front would
        // change what unknown keys show.
        QCOMPARE(&cloudWorkspaceTheme(key), &cloudWorkspaceThemes().front().theme);
        QCOMPARE(cloudWorkspaceOnAccent(key), QStringLiteral("#ffffff"));
    }

    void styleSheetIsFilledCompletely_data()
    {
        QTest::addColumn<QString>("key");
        // Rows come from the table itself, so a new theme is covered without an edit here.
        for (const auto& entry : cloudWorkspaceThemes())
            QTest::newRow(qPrintable(entry.key)) << entry.key;
    }

    void styleSheetIsFilledCompletely()
    {
        QFETCH(QString, key);
        const CloudWorkspaceTheme& theme = cloudWorkspaceTheme(key);
        const QString onAccent = cloudWorkspaceOnAccent(key);
        const QString sheet = cloudWorkspaceStyleSheet(theme, onAccent);
        // Placeholders in the sheet start with "$"; one left over means a name that was never
        // replaced.
        QVERIFY(!sheet.contains(QLatin1Char('$')));
        QVERIFY(sheet.startsWith(
            QStringLiteral("QWidget { background:%1; color:%2; font-size:13px; }").arg(theme.bg, theme.text)));
        // The primary button text is the on-accent colour, not the accent ("$onAccent" is no "$accent").
        QVERIFY(sheet.contains(QStringLiteral("QPushButton[primary=\"true\"] { background:%1; color:%2; "
                                              "font-weight:600; border-color:%1; }")
                                   .arg(theme.accent, onAccent)));
        // Border and field are both used in this one rule, so swapping the two values would show.
        QVERIFY(sheet.contains(QStringLiteral("QListWidget#cloudNavigation { border:0; border-right:1px solid %1; "
                                              "background:%2; outline:0; }")
                                   .arg(theme.border, theme.field)));
        // Only the start of the rule is matched; further declarations may follow the colour.
        QVERIFY(sheet.contains(QStringLiteral("QLabel#CloudMuted, QLabel#cloudStatus { color:%1;").arg(theme.muted)));
        // The presence colour is a literal and the same in every theme, unlike the values around
        // it.
        QVERIFY(sheet.contains(QStringLiteral("QLabel#CloudFriendPresence[online=\"true\"] { color:#31cd8d; }")));
        // Together with the check of the first rule, this pins both ends of the sheet, so a rule
        // appended after the scroll bar's fails here.
        QVERIFY(sheet.endsWith(QStringLiteral("QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { "
                                              "height:0; }")));
    }

    void paletteCarriesTheRoles()
    {
        const CloudWorkspaceTheme& theme = cloudWorkspaceTheme(QStringLiteral("forest"));
        const QPalette palette = cloudWorkspacePalette(theme, QStringLiteral("#ffffff"));
        // QPalette keeps separate colours per group. Disabled and inactive widgets are expected to
        // look like active ones, so each role must be set for all three.
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(palette.color(group, QPalette::Window), QColor(theme.bg));
            QCOMPARE(palette.color(group, QPalette::WindowText), QColor(theme.text));
            QCOMPARE(palette.color(group, QPalette::Text), QColor(theme.text));
            QCOMPARE(palette.color(group, QPalette::ButtonText), QColor(theme.text));
            QCOMPARE(palette.color(group, QPalette::Base), QColor(theme.surface));
            QCOMPARE(palette.color(group, QPalette::Button), QColor(theme.surface));
            QCOMPARE(palette.color(group, QPalette::AlternateBase), QColor(theme.field));
            QCOMPARE(palette.color(group, QPalette::Mid), QColor(theme.border));
            QCOMPARE(palette.color(group, QPalette::Highlight), QColor(theme.accent));
            // This colour comes from the second argument and not from the theme.
            QCOMPARE(palette.color(group, QPalette::HighlightedText), QColor(QStringLiteral("#ffffff")));
        }
    }

    void tableIsBuiltOnceAcrossThreads()
    {
        // A pool of its own gives eight threads whatever the machine's core count. Its destructor
        // waits for running tasks, so an early return from a failed comparison leaves none behind.
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        QList<QFuture<const void*>> futures;
        // Sixteen calls on eight threads let several overlap; each returns only the table's
        // address, which stays valid after the task ends.
        for (int i = 0; i < 16; ++i)
            futures << QtConcurrent::run(&pool, [] { return static_cast<const void*>(&cloudWorkspaceThemes()); });
        const void* first = &cloudWorkspaceThemes();
        // result() blocks until that task has finished, so no separate wait is needed.
        for (auto& future : futures)
            QCOMPARE(future.result(), first);
    }
};

ORVANE_TEST_MAIN(TestWorkspaceTheme)
#include "tst_workspacetheme.moc"
