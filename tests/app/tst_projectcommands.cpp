// The main window's project commands through their actions and buttons, with scripted file
// dialogs and answered message boxes: a project saved as .vqx opens as the same document in a
// new window, names follow the suffix rules, replacements are confirmed, the legacy export
// leaves the session alone, the grid respects its limit.
#include "app/MainWindow.h"
#include "app/commands/ProjectFileNames.h"
#include "app/workbench/Workbench.h"
#include "support/FileBytes.h"
#include "support/GlDriverPin.h"
#include "support/SettingsSandbox.h"
#include "support/StatusLineText.h"
#include "tst_sharedwindow_support.h"
#include "tst_projectcommands_support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace orvane;
using testing::MessageBoxAnswers;
using testing::ScriptedFileDialogs;
using testing::ScriptedFileDialogsScope;

namespace {

// A window of its own beside the shared one, for a project opened in a new window.
std::unique_ptr<MainWindow> newWindow()
{
    // The cases compare status lines, box titles and labels with literal Chinese texts, so a
    // window in another language would fail them. The caller owns the window, which goes away with
    // the returned pointer.
    auto window = testing::chineseMainWindow();
    window->show();
    return window;
}

// Finds the action by its object name and runs it. The cases check files, status texts and boxes
// right after this returns, so dialog and box answers must be queued before the call. A missing
// action fails the running test, but QVERIFY2 returns from this helper only, and the caller goes
// on.
void trigger(MainWindow& window, const char* actionName)
{
    auto* action = window.findChild<QAction*>(QString::fromLatin1(actionName));
    QVERIFY2(action, actionName);
    action->trigger();
}

// Two lines of lamps in three colours, an effect with three captured frames of different
// durations and an empty effect.
void buildProject(ProjectSession& session)
{
    // The document ends up with 2 × 5 = 10 lamps, and other cases rely on that number: the status
    // texts, the point counts and the lamp grid rows all expect 10. Change the loops here and
    // those expectations must change with them.
    QString error;
    // The edit goes through the session, not straight into the document, and the result tells
    // whether it was accepted. Returning no message from the lambda lets the edit stand.
    const bool edited = session.editDocument(
        QStringLiteral("lines"),
        [](ProjectDocument& document) -> std::optional<std::string> {
            for (int l = 0; l < 2; ++l) {
                LightGraph line;
                line.id = std::uint32_t(l + 1);
                line.name = "L" + std::to_string(l + 1);
                line.layerId = "lamps-default";
                for (int i = 0; i < 5; ++i) {
                    LightPoint point;
                    // Lamp ids restart at 1 in each line, so ids 1 to 5 occur twice in the
                    // document and a lamp is told apart only together with its line.
                    point.id = PointId(i + 1);
                    point.x = 10.0 * i;
                    point.y = 25.0 * l;
                    point.radius = 2.5;
                    // Colours follow from the position: lamp i = 3 of line l = 1 gets red 150,
                    // green 100, blue 7. The largest red is 50 × 4 = 200; with more than six lamps
                    // in a line the cast to eight bits would wrap, as 50 × 6 = 300 becomes 44.
                    point.color = Color{std::uint8_t(50 * i), std::uint8_t(l * 100), 7, 255, 0};
                    line.points.push_back(point);
                }
                document.mutableGraphs().push_back(line);
            }
            return std::nullopt;
        },
        &error);
    QVERIFY2(edited, qPrintable(error));
    QVERIFY2(session.addEffect(QStringLiteral("Wave"), &error), qPrintable(error));
    // Index 0 is "Wave", the first effect of the project. Its frames last 40, 50 and 60 ms, so a
    // frame lost, swapped or given another's duration shows up in the descriptions.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(session.captureFrame(0, 40 + 10 * i, &error), qPrintable(error));
    QVERIFY2(session.addEffect(QStringLiteral("Empty"), &error), qPrintable(error));
}

// What a user sees of a document: lamps with positions and colours, effects with frames.
QStringList describe(const ProjectDocument& document)
{
    // Two documents count as equal in these tests when their lists match, and a failed comparison
    // points at the first line that differs. Lamp ids, layers and the last two colour components
    // are left out, so a difference in those goes unnoticed here.
    QStringList lines;
    for (const LightGraph& graph : *document.graphs) {
        lines << QStringLiteral("line %1 %2").arg(graph.id).arg(QString::fromStdString(graph.name));
        for (const LightPoint& p : graph.points)
            lines << QStringLiteral(" lamp %1,%2 r%3 rgb %4 %5 %6")
                         .arg(p.x)
                         .arg(p.y)
                         .arg(p.radius)
                         .arg(p.color.r)
                         .arg(p.color.g)
                         .arg(p.color.b);
    }
    for (const EffectRecord& effect : document.effects) {
        lines << QStringLiteral("effect %1").arg(QString::fromStdString(effect.name));
        for (const AnimationFrame& frame : effect.frames) {
            QString colors;
            // The read can come back empty. The frame then still gets its line with the duration
            // but without colours, which makes the comparison fail against a frame whose colours
            // could be read.
            if (const ColorRead read = frame.colors.colors())
                for (const Color& c : *read)
                    colors += QStringLiteral("%1.%2.%3 ").arg(c.r).arg(c.g).arg(c.b);
            lines << QStringLiteral(" frame %1 ms: %2").arg(frame.durationMs).arg(colors);
        }
    }
    return lines;
}

// A legacy copy of a saved project whose embedded native document no longer matches: it opens
// from the legacy fields and says so in an import notice.
QString legacyCopyWithNotice(MainWindow& window, ScriptedFileDialogs& files, const QString& folder)
{
    // The name already ends in .vq, so the export keeps it as chosen and the file can be read back
    // under this same path. Any other suffix would have .vq appended.
    const QString path = folder + QStringLiteral("/noted.vq");
    files.answers = {path};
    window.findChild<QAction*>(QStringLiteral("actionExportLegacyProject"))->trigger();
    QJsonObject root = QJsonDocument::fromJson(testing::fileBytes(path)).object();
    // Inserting under an existing key replaces its value, so the native document is gone while the
    // legacy fields stay as exported. The word "stale" is what importNotices later looks for in
    // the notice.
    root.insert(QStringLiteral("QtNative"), QJsonObject{{QStringLiteral("stale"), true}});
    testing::writeFileBytes(path, QJsonDocument(root).toJson());
    return path;
}

} // namespace

// Settings are redirected once, before the first window is opened, since windows read and write
// the remembered folder. Cases that need a window begin with startInWindow and then script their
// file dialogs and message boxes; the scripted answers live in local scopes, so none is left over
// for the next case.
class TestProjectCommands : public QObject, testing::SharedWorkbenchWindow {
    Q_OBJECT

    // Settings of this process alone: other test processes remember their folders too.
    QTemporaryDir settingsFolder;

    // The commands' cases share one window, opened by the first of them; the file-name cases
    // need none.
    bool startInWindow()
    {
        // Checks that fail inside the call return from it alone and would let the case run on with
        // an unusable window. Asking QTest for the failure afterwards turns it into a result that
        // the caller's QVERIFY can stop at.
        freshProject();
        return !QTest::currentTestFailed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An invalid temporary folder has no usable path, so this has to hold before the settings
        // are pointed at it.
        QVERIFY(settingsFolder.isValid());
        testing::useSettingsFolder(settingsFolder.path());
        // Shows that the redirected settings start empty: a folder remembered by an earlier run
        // would change where the dialogs of the cases below start.
        QVERIFY(!QSettings().contains(QStringLiteral("paths/lastProjectDirectory")));
    }

    // A folder is remembered on a worker: written before the next case sets its own.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(10000); }

    // Each row gives a chosen name and what both rules make of it. For a project the last suffix
    // is replaced by .vqx unless it is .vqx already; for a legacy export .vq is appended unless
    // the name ends in it. Capitals count as the same suffix and are kept.
    void projectNames_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("legacy");
        QTest::newRow("no suffix") << "/d/show"
                                   << "/d/show.vqx"
                                   << "/d/show.vq";
        QTest::newRow("other suffix") << "/d/show.txt"
                                      << "/d/show.vqx"
                                      << "/d/show.txt.vq";
        // Only ".json" is cut for the project, so "show.final" survives. The legacy rule cuts
        // nothing and gives "show.final.json.vq".
        QTest::newRow("last suffix only") << "/d/show.final.json"
                                          << "/d/show.final.vqx"
                                          << "/d/show.final.json.vq";
        QTest::newRow("upper case kept") << "/d/SHOW.VQX"
                                         << "/d/SHOW.VQX"
                                         << "/d/SHOW.VQX.vq";
        // The dot belongs to the folder, not to the file name. Cutting at the last dot of the
        // whole path would give "/d/v1.vqx", a file in another folder.
        QTest::newRow("dotted folder") << "/d/v1.2/show"
                                       << "/d/v1.2/show.vqx"
                                       << "/d/v1.2/show.vq";
        QTest::newRow("legacy in capitals") << "/d/old.VQ"
                                            << "/d/old.vqx"
                                            << "/d/old.VQ";
        QTest::newRow("relative") << "show.bak"
                                  << "show.vqx"
                                  << "show.bak.vq";
    }

    void projectNames()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, project);
        QFETCH(QString, legacy);
        QCOMPARE(projectFilePathForChoice(chosen), project);
        QCOMPARE(legacyProjectPathForChoice(chosen), legacy);
    }

    // Build, save as .vqx, open in a new window: the same document; then a legacy copy that
    // opens as the same document too and leaves the saving window's state alone.
    void endToEnd()
    {
        QTemporaryDir dir;
        ScriptedFileDialogsScope files;
        // The dialog is answered with "show" without a suffix, so finding this file also proves
        // that the suffix was added on the way from the dialog to the disk.
        const QString vqx = dir.filePath(QStringLiteral("show.vqx"));
        QStringList original;
        {
            QVERIFY(startInWindow());
            MainWindow* first = window.get();
            buildProject(first->projectSession());
            // Taken before the save, so that the later comparisons are with what was built and not
            // with what a save may have made of it.
            original = describe(first->projectSession().document());
            files.dialogs->answers = {dir.filePath(QStringLiteral("show"))};
            trigger(*first, "actionSaveAs");
            QVERIFY(QFileInfo::exists(vqx));
            QCOMPARE(first->projectSession().savePath(), vqx);
            QVERIFY(!first->projectSession().isDirty());
            QCOMPARE(testing::visibleStatusText(first), QStringLiteral("工程已原子保存到 %1").arg(vqx));
            // Remembered on a worker.
            QTRY_COMPARE(QSettings().value(QStringLiteral("paths/lastProjectDirectory")).toString(), dir.path());
        }

        // The first window stays open with its project, so the second has to get everything from
        // the file.
        auto second = newWindow();
        files.dialogs->answers = {vqx};
        trigger(*second, "actionOpen");
        const ProjectSession& opened = second->projectSession();
        QCOMPARE(files.dialogs->requests.last().title, QStringLiteral("打开Orvane工程"));
        // Holds only because the wait above saw the folder written: the worker's write could
        // otherwise come after this dialog had already looked it up.
        QCOMPARE(files.dialogs->requests.last().directory, dir.path());
        QCOMPARE(describe(opened.document()), original);
        QCOMPARE(opened.savePath(), vqx);
        QVERIFY(!opened.isDirty());
        QCOMPARE(testing::visibleStatusText(second.get()), QStringLiteral("工程加载完成：10个灯点"));
        QCOMPARE(second->projectLabel(), QStringLiteral("show.vqx"));

        files.dialogs->answers = {dir.filePath(QStringLiteral("copy.txt"))};
        trigger(*second, "actionExportLegacyProject");
        const QString legacy = dir.filePath(QStringLiteral("copy.txt.vq"));
        QVERIFY(QFileInfo::exists(legacy));
        // The export passes no start folder, although one is remembered by now.
        QCOMPARE(files.dialogs->requests.last().directory, QString());
        QCOMPARE(testing::visibleStatusText(second.get()), QStringLiteral("已导出 Rarovo 兼容工程：%1").arg(legacy));
        // The export wrote copy.txt.vq, yet the session still belongs to show.vqx and counts as
        // saved. Had it taken over the legacy path, the next Save would go to the wrong file.
        QCOMPARE(opened.savePath(), vqx);
        QVERIFY(!opened.isDirty());
        QVERIFY(!second->isWindowModified());

        // An open remembers its folder too.
        QSettings().setValue(QStringLiteral("paths/lastProjectDirectory"), QDir::homePath());
        auto third = newWindow();
        files.dialogs->answers = {legacy};
        trigger(*third, "actionOpen");
        QCOMPARE(describe(third->projectSession().document()), original);
        // The setting was put to the home folder before this open, so the wait can end only when
        // the open itself has stored the project's folder again.
        QTRY_COMPARE(QSettings().value(QStringLiteral("paths/lastProjectDirectory")).toString(), dir.path());
        QVERIFY(third->projectSession().needsSaveAs());
        // A legacy file is never written by a plain Save: it asks for a .vqx name.
        const qsizetype asked = files.dialogs->requests.size();
        // The one scripted answer was used up by the open, so this dialog is cancelled and the
        // save reports false. The request count still shows that it asked.
        QVERIFY(!third->saveProject(false));
        QCOMPARE(files.dialogs->requests.size(), asked + 1);
        QCOMPARE(files.dialogs->requests.last().directory, legacy);
    }

    // Save writes to the file path without asking; a never-saved project asks even for Save,
    // starting in the remembered folder, and a cancelled dialog saves nothing.
    void saveAsksOnlyWhenNeeded()
    {
        QTemporaryDir dir;
        // Set before the window asks for anything, because the first dialog of a project without a
        // path is expected to start here.
        QSettings().setValue(QStringLiteral("paths/lastProjectDirectory"), dir.path());
        ScriptedFileDialogsScope files;
        QVERIFY(startInWindow());
        buildProject(window->projectSession());

        QVERIFY(!window->saveProject(false)); // the scripted dialog cancels
        QCOMPARE(files.dialogs->requests.size(), 1);
        QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("保存Orvane工程"));
        QCOMPARE(files.dialogs->requests[0].filter, QStringLiteral("Orvane工程 (*.vqx)"));
        QCOMPARE(files.dialogs->requests[0].directory, dir.path());
        // Nothing may be left in the folder after a cancel, not even a temporary or empty file.
        QVERIFY(QDir(dir.path()).isEmpty());

        // A suffix in capitals is accepted as it is, so the path stays "a.VQX" and no second name
        // check is needed; the last comparison of this case expects the same spelling.
        files.dialogs->answers = {dir.filePath(QStringLiteral("a.VQX"))};
        QVERIFY(window->saveProject(false));
        QString error;
        QVERIFY(window->projectSession().addEffect(QStringLiteral("More"), &error));
        QVERIFY(window->saveProject(false));
        // Three saves have run but only two asked: the cancelled one and the one that got a name.
        // The third, after the added effect, went straight to the known path.
        QCOMPARE(files.dialogs->requests.size(), 2);
        QVERIFY(!window->projectSession().isDirty());

        // Save As starts at the project's own path.
        QVERIFY(!window->saveProject(true));
        QCOMPARE(files.dialogs->requests.last().directory, dir.filePath(QStringLiteral("a.VQX")));
    }

    // A folder is remembered only once a project was written or read there, and a remembered
    // folder no dialog can list safely gives way to the home folder.
    void rememberedFolder_data()
    {
        // An "@" in a target stands for the case's temporary folder, which is not known yet when
        // the rows are made.
        QTest::addColumn<QString>("target");
        QTest::newRow("kernel folder") << "/proc/show.vqx";
        QTest::newRow("missing folder") << "@/no-folder/show.vqx";
    }

    void rememberedFolder()
    {
        QFETCH(QString, target);
        QTemporaryDir dir;
        const QString key = QStringLiteral("paths/lastProjectDirectory");
        QSettings().setValue(key, dir.path());
        ScriptedFileDialogsScope files;
        QVERIFY(startInWindow());
        buildProject(window->projectSession());
        {
            // The Ok closes the failure box. The inner scope ends this set of answers before the
            // next one is made for the open below.
            MessageBoxAnswers boxes({QMessageBox::Ok});
            files.dialogs->answers = {QString(target).replace(QStringLiteral("@"), dir.path())};
            QVERIFY(!window->saveProject(true));
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("保存失败"));
        }
        // The target's folder was chosen but nothing could be written there, so the folder set at
        // the start must still be the remembered one.
        QCOMPARE(QSettings().value(key).toString(), dir.path());

        // A folder left behind by an older run: the next dialogs start at home.
        QSettings().setValue(key, QStringLiteral("/proc"));
        {
            // The project built above was never saved, so the open first asks about it. Discard
            // lets it go on to the file dialog, which has no answer left and is cancelled.
            MessageBoxAnswers boxes({QMessageBox::Discard});
            trigger(*window, "actionOpen");
        }
        QCOMPARE(files.dialogs->requests.last().title, QStringLiteral("打开Orvane工程"));
        QCOMPARE(files.dialogs->requests.last().directory, QDir::homePath());
        // Called on the session, this replaces the project without the prompt that the window's
        // command would show, so the Save below needs only a file dialog.
        window->projectSession().newProject();
        QVERIFY(!window->saveProject(false));
        QCOMPARE(files.dialogs->requests.last().title, QStringLiteral("保存Orvane工程"));
        QCOMPARE(files.dialogs->requests.last().directory, QDir::homePath());
        // The cases share one settings folder, so a key left at /proc would reach the ones that
        // follow.
        QSettings().remove(key);
    }

    // Only a name the suffix rule changed is confirmed once more before it is replaced.
    void replacementOfARenamedTarget_data()
    {
        // In the answer column NoButton means that no box may appear, and the question is then
        // empty. The %1 in the question is filled with the full target path when the case runs, as
        // the temporary folder differs per run.
        QTest::addColumn<bool>("legacyExport");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QString>("question");
        const QString vqxText = QStringLiteral("目标 .vqx 工程已存在：\n%1\n\n是否覆盖？");
        const QString vqText = QStringLiteral("目标 .vq 工程已存在：\n%1\n\n是否覆盖？");
        QTest::newRow("save as, renamed, No") << false << "show.txt"
                                              << "show.vqx" << int(QMessageBox::No) << false << vqxText;
        QTest::newRow("save as, renamed, Yes") << false << "show.txt"
                                               << "show.vqx" << int(QMessageBox::Yes) << true << vqxText;
        QTest::newRow("save as, same name") << false << "show.vqx"
                                            << "show.vqx" << int(QMessageBox::NoButton) << true << QString();
        QTest::newRow("export, appended, No") << true << "old.txt"
                                              << "old.txt.vq" << int(QMessageBox::No) << false << vqText;
        QTest::newRow("export, appended, Yes") << true << "old.txt"
                                               << "old.txt.vq" << int(QMessageBox::Yes) << true << vqText;
        QTest::newRow("export, same name") << true << "old.vq"
                                           << "old.vq" << int(QMessageBox::NoButton) << true << QString();
    }

    void replacementOfARenamedTarget()
    {
        QFETCH(bool, legacyExport);
        QFETCH(QString, chosen);
        QFETCH(QString, target);
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        QFETCH(QString, question);
        QTemporaryDir dir;
        const QString targetPath = dir.filePath(target);
        const QByteArray previous("previous file");
        // The existing file lies under the name the suffix rule produces, not under the chosen
        // one: for "show.txt" it is show.vqx, which a file dialog would not have warned about.
        QVERIFY(testing::writeFileBytes(targetPath, previous));
        ScriptedFileDialogsScope files;
        files.dialogs->answers = {dir.filePath(chosen)};
        QVERIFY(startInWindow());
        buildProject(window->projectSession());
        std::deque<QMessageBox::StandardButton> answers;
        // With an empty queue there is nothing to answer a box with, which suits the rows that
        // expect none.
        if (answer != QMessageBox::NoButton)
            answers.push_back(QMessageBox::StandardButton(answer));
        MessageBoxAnswers boxes(answers);

        trigger(*window, legacyExport ? "actionExportLegacyProject" : "actionSaveAs");

        QCOMPARE(testing::fileBytes(targetPath) != previous, replaced);
        // The name as typed must not appear on the disk beside the corrected one. Where both are
        // the same the file exists of course, hence the second half.
        QVERIFY(!QFileInfo::exists(dir.filePath(chosen)) || chosen == target);
        QCOMPARE(boxes.seen.size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            QCOMPARE(boxes.seen[0].title, QStringLiteral("确认覆盖"));
            QCOMPARE(boxes.seen[0].text, question.arg(targetPath));
            // No is the default, so pressing Enter by reflex keeps the existing file.
            QCOMPARE(boxes.seen[0].defaultButton, QMessageBox::No);
        }
        // An export leaves the built project unsaved even when it replaced its target. A Save As
        // clears the mark only if it wrote: answering No for show.vqx leaves the project dirty,
        // answering Yes does not.
        QCOMPARE(window->projectSession().isDirty(), legacyExport || !replaced);
    }

    // Every failure is shown in its box and leaves the project as it was.
    void failuresAreShown()
    {
        QTemporaryDir dir;
        ScriptedFileDialogsScope files;
        QVERIFY(startInWindow());
        buildProject(window->projectSession());
        const QStringList before = describe(window->projectSession().document());
        {
            // Cancel in the unsaved-changes prompt: no file is asked for.
            MessageBoxAnswers boxes({QMessageBox::Cancel});
            trigger(*window, "actionOpen");
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("工程尚未保存"));
            QCOMPARE(files.dialogs->requests.size(), 0);
        }
        {
            MessageBoxAnswers boxes({QMessageBox::Ok});
            files.dialogs->answers = {dir.filePath(QStringLiteral("no-folder/x.vqx"))};
            QVERIFY(!window->saveProject(true));
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("保存失败"));
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Critical);
        }
        {
            MessageBoxAnswers boxes({QMessageBox::Ok});
            files.dialogs->answers = {dir.filePath(QStringLiteral("no-folder/x.vq"))};
            trigger(*window, "actionExportLegacyProject");
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("导出失败"));
            // A failed export is only a warning, as the project itself is untouched by it; failed
            // saves and opens are shown as critical.
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        }
        {
            // Discard the changes, then fail to open a file that is no project.
            QVERIFY(testing::writeFileBytes(dir.filePath(QStringLiteral("junk.vqx")), "not a project"));
            // The answers are used in order: Discard for the unsaved changes, then Ok for the
            // failure box. With only one of them the second box would have no answer.
            MessageBoxAnswers boxes({QMessageBox::Discard, QMessageBox::Ok});
            files.dialogs->answers = {dir.filePath(QStringLiteral("junk.vqx"))};
            trigger(*window, "actionOpen");
            QCOMPARE(boxes.seen.size(), 2);
            QCOMPARE(boxes.seen[1].title, QStringLiteral("打开失败"));
            QCOMPARE(boxes.seen[1].icon, QMessageBox::Critical);
        }
        // Discard alone must not drop the project: it may go only once another file has been read.
        // After the failed open the lamps and effects are still there and still count as unsaved.
        QCOMPARE(describe(window->projectSession().document()), before);
        QVERIFY(window->projectSession().isDirty());
    }

    void lampGrid_data()
    {
        QTest::addColumn<bool>("withLamps");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("lamps");
        QTest::newRow("empty project, no question") << false << 3 << 4 << int(QMessageBox::NoButton) << QString() << 12;
        // 2000 × 1001 = 2002000 lamps, just past the limit of 2000000, so the request is refused
        // and the empty project keeps its 0 lamps.
        QTest::newRow("over the limit") << false << 2000 << 1001 << int(QMessageBox::Ok)
                                        << QStringLiteral("请求了2002000个灯点，当前安全上限为2000000。") << 0;
        QTest::newRow("replacement declined") << true << 3 << 4 << int(QMessageBox::No)
                                              << QStringLiteral("生成新网格会替换当前灯点和图形，是否继续？") << 10;
        // The new grid takes the place of the old lamps: 3 × 4 = 12 are expected, not 10 + 12 =
        // 22.
        QTest::newRow("replacement accepted") << true << 3 << 4 << int(QMessageBox::Yes)
                                              << QStringLiteral("生成新网格会替换当前灯点和图形，是否继续？") << 12;
    }

    void lampGrid()
    {
        QFETCH(bool, withLamps);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, answer);
        QFETCH(QString, box);
        QFETCH(int, lamps);
        QVERIFY(startInWindow());
        if (withLamps)
            buildProject(window->projectSession());
        // Starts from the window's own settings and changes just the two counts, so the other grid
        // values stay whatever the window uses.
        MainWindow::LampGridSettings grid = window->lampGridSettings();
        grid.rows = rows;
        grid.columns = columns;
        window->setLampGridSettings(grid);
        std::deque<QMessageBox::StandardButton> answers;
        if (answer != QMessageBox::NoButton)
            answers.push_back(QMessageBox::StandardButton(answer));
        MessageBoxAnswers boxes(answers);
        window->generateLampGrid();
        QCOMPARE(boxes.seen.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QCOMPARE(boxes.seen[0].text, box);
        QCOMPARE(int(window->projectSession().document().pointCount()), lamps);
        // True only for the rows that generate a grid: 12 = 3 × 4. The refused row has 0 against
        // 2002000 and the declined one 10 against 12, so no success text is expected there.
        if (lamps == rows * columns)
            QCOMPARE(testing::visibleStatusText(window.get()), QStringLiteral("已生成%1个灯点。").arg(lamps));
    }

    // A downloaded cloud project opens as a copy: design mode, no file path, marked for Save As,
    // its notes in the details of one box.
    void cloudProjectCopy()
    {
        QTemporaryDir dir;
        ScriptedFileDialogsScope files;
        const QString path = dir.filePath(QStringLiteral("cloud.vqx"));
        QVERIFY(startInWindow());
        buildProject(session());
        files.dialogs->answers = {path};
        QVERIFY(window->saveProject(true));
        QVERIFY(startInWindow()); // the saved project is closed before its copy opens
        // Leaves design mode first; otherwise the check for mode 0 after the open would pass
        // without any switch having happened.
        window->workArea()->setWorkspaceMode(2);
        QVERIFY(window->workArea()->openProjectFile(path));
        QCOMPARE(window->workArea()->workspaceMode(), 0);
        QVERIFY(window->projectSession().savePath().isEmpty()); // no plain Save target
        QVERIFY(window->projectSession().needsSaveAs());
        QCOMPARE(testing::visibleStatusText(window.get()),
                 QStringLiteral("已打开云端工程副本：10 个灯点。保存时请选择本地位置。"));
        QCOMPARE(window->projectLabel(), QStringLiteral("cloud.vqx（需另存为 VQ）"));

        // The copy counts as unsaved: the prompt comes first.
        MessageBoxAnswers boxes({QMessageBox::Discard, QMessageBox::Ok});
        // The file does not exist, so the open fails after the prompt was answered with Discard.
        // The copy opened before has to survive that, still marked for Save As.
        QVERIFY(!window->workArea()->openProjectFile(dir.filePath(QStringLiteral("gone.vqx"))));
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].title, QStringLiteral("打开云端工程失败"));
        QVERIFY(window->projectSession().needsSaveAs());
    }

    // Import notices follow a successful open: a warning box for Open, one information box with
    // the notes as details for a cloud copy.
    void importNotices()
    {
        QTemporaryDir dir;
        ScriptedFileDialogsScope files;
        QString path;
        QVERIFY(startInWindow());
        buildProject(session());
        path = legacyCopyWithNotice(*window, *files.dialogs, dir.path());
        {
            // The window that made the legacy copy still holds unsaved lamps. A fresh project
            // keeps the unsaved-changes prompt away, so the notice is the only box and takes the
            // only answer.
            QVERIFY(startInWindow());
            MessageBoxAnswers boxes({QMessageBox::Ok});
            files.dialogs->answers = {path};
            trigger(*window, "actionOpen");
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("工程导入提示"));
            QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
            QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("stale")), qPrintable(boxes.seen[0].text));
            // All ten lamps came through although the native part was unusable, which shows that
            // the legacy fields alone were enough.
            QCOMPARE(window->projectSession().document().pointCount(), std::uint64_t(10));
            QCOMPARE(testing::visibleStatusText(window.get()), QStringLiteral("工程加载完成：10个灯点"));
        }
        QVERIFY(startInWindow());
        MessageBoxAnswers boxes({QMessageBox::Ok});
        QVERIFY(window->workArea()->openProjectFile(path));
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
        // Only the beginning is compared, since the number of notes follows it.
        QVERIFY(boxes.seen[0].text.startsWith(QStringLiteral("工程已载入，有 ")));
        QVERIFY(boxes.seen[0].detailedText.contains(QStringLiteral("stale")));
    }

    // Save and close closes only after a save that left nothing unsaved; never a second prompt.
    void saveAndClose()
    {
        QTemporaryDir dir;
        ScriptedFileDialogsScope files;
        QVERIFY(startInWindow());
        buildProject(window->projectSession());
        {
            MessageBoxAnswers boxes; // the file dialog cancels: nothing is saved, nothing asked
            Q_EMIT window->workArea()->saveAndCloseRequested();
            QVERIFY(window->isVisible());
            QCOMPARE(boxes.seen.size(), 0);
        }
        files.dialogs->answers = {dir.filePath(QStringLiteral("closing.vqx"))};
        MessageBoxAnswers boxes;
        Q_EMIT window->workArea()->saveAndCloseRequested();
        // The window hides without a question because the save has left nothing unsaved by the
        // time it closes.
        QVERIFY(!window->isVisible());
        QCOMPARE(boxes.seen.size(), 0);
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("closing.vqx"))));
    }

    // Save As detaches the project from its cloud copy; a plain Save keeps the binding.
    void saveAsClearsTheCloudBinding()
    {
        QTemporaryDir dir;
        ScriptedFileDialogsScope files;
        QVERIFY(startInWindow());
        ProjectSession& session = window->projectSession();
        buildProject(session);
        files.dialogs->answers = {dir.filePath(QStringLiteral("bound.vqx"))};
        QVERIFY(window->saveProject(true));
        const CloudBinding binding{QStringLiteral("https://cloud.example#7"), QStringLiteral("asset-1"),
                                   QStringLiteral("Show")};
        QString error;
        // The edits on both sides of the cloud save matter: the first makes a revision newer than
        // the file for the cloud to hold, the second gives the plain Save something to write while
        // the binding is in place.
        QVERIFY(session.addEffect(QStringLiteral("More"), &error));
        QVERIFY(session.markSavedToCloud(binding, session.revision()));
        QVERIFY(session.addEffect(QStringLiteral("Again"), &error));
        QVERIFY(window->saveProject(false));
        QCOMPARE(session.cloudBinding(), binding);
        files.dialogs->answers = {dir.filePath(QStringLiteral("local.vqx"))};
        QVERIFY(window->saveProject(true));
        QVERIFY(!session.cloudBinding().isBound());
        QCOMPARE(session.savePath(), dir.filePath(QStringLiteral("local.vqx")));
    }

    void historyTrimmedNotice()
    {
        QVERIFY(startInWindow());
        // The signal is sent by hand, as reaching the real limit would take gigabytes of frames.
        // This checks only what the window makes of it: the 3 sent here is the 3 in the text.
        Q_EMIT window->projectSession().historyTrimmed(3);
        QCOMPARE(testing::visibleStatusText(window.get()),
                 QStringLiteral("撤销历史达到额外帧数据 10 GiB 上限，已清理最旧的 3 步。"));
    }

    void newProjectAfterDiscard()
    {
        QVERIFY(startInWindow());
        buildProject(window->projectSession());
        // One answer for one prompt: the built project is unsaved, so New asks first and clears
        // the lamps only after Discard.
        MessageBoxAnswers boxes({QMessageBox::Discard});
        trigger(*window, "actionNew");
        QCOMPARE(window->projectSession().document().pointCount(), std::uint64_t(0));
        QVERIFY(!window->projectSession().isDirty());
        QCOMPARE(testing::visibleStatusText(window.get()), QStringLiteral("已创建新工程。"));
    }
};

ORVANE_TEST_MAIN(TestProjectCommands)
#include "tst_projectcommands.moc"
