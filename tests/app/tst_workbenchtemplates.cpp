// Work-area template commands: the export dialog with its derived height, the files and the edit
// it makes, loading a mapping file, and their refusals; driven through action codes 180 to 182.
#include "support/GlDriverPin.h"
#include "support/WorkbenchWindowFixture.h"
#include "app/MainWindow.h"
#include "app/workbench/Workbench.h"
#include "effects/SamplingTemplate.h"
#include "session/ProjectSession.h"
#include "tst_projectcommands_support.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace orvane;
using namespace orvane::testing;

namespace {

// Lamps whose bounds run from (0, 0) to (200, 100).
std::optional<std::string> addLamps(ProjectDocument& document)
{
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    // With a radius of 1 the outer lamps give the bounds: 1 - 1 = 0 and 199 + 1 = 200 across, 1 -
    // 1 = 0 and 99 + 1 = 100 down. The third lamp lies inside and does not widen them.
    const double xs[] = {1, 199, 60};
    const double ys[] = {1, 99, 30};
    for (int i = 0; i < 3; ++i) {
        LightPoint point;
        point.id = PointId(i + 1);
        point.lampId = PointId(i + 1);
        point.x = xs[i];
        point.y = ys[i];
        point.radius = 1;
        line.points.push_back(point);
    }
    document.mutableGraphs().push_back(line);
    return std::nullopt;
}

// Acts once on the template dialog when it becomes modal.
class DialogAnswer : public QObject {
public:
    // Must be created before the command that opens the dialog: a modal dialog blocks its caller,
    // and this timer fires from the event loop the dialog runs meanwhile.
    explicit DialogAnswer(std::function<void(QDialog&)> act)
        : m_act(std::move(act))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Null until a modal widget is up. Those ticks, and ticks during another modal widget
            // such as a message box, are skipped, and the timer tries again 5 ms later.
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QLatin1String("TemplateExportDialog") || m_done)
                return;
            // Set before acting, so a tick that arrives while the action is still running cannot
            // start it a second time. The timer keeps ticking afterwards, but has no further
            // effect.
            m_done = true;
            m_act(*dialog);
        });
        m_timer.start(5);
    }

private:
    std::function<void(QDialog&)> m_act;
    QTimer m_timer;
    bool m_done = false;
};

QSpinBox* box(QDialog& dialog, const char* name)
{
    return dialog.findChild<QSpinBox*>(QLatin1String(name));
}

// Clicks the real button, so the dialog closes by its own accept or reject handling.
void press(QDialog& dialog, QDialogButtonBox::StandardButton button)
{
    dialog.findChild<QDialogButtonBox*>()->button(button)->click();
}

} // namespace

// Each test gets a new window and an empty temporary directory, runs a command through execute(),
// and judges it by what it leaves behind: files, the sampling profile, the undo stack, the status
// text and message boxes. Answers for modal dialogs have to be in place before execute() is
// called.
class TestWorkbenchTemplates : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;

    Workbench& work() { return *window->workArea(); }
    ProjectSession& session() { return window->projectSession(); }
    QString statusText() { return window->findChild<QLabel*>(QStringLiteral("WorkbenchStatus"))->text(); }

    void addLampsToProject()
    {
        QString error;
        QVERIFY2(session().editDocument(QStringLiteral("lamps"), addLamps, &error), qPrintable(error));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        window = testing::chineseMainWindow();
        QVERIFY(testing::showExposed(*window));
    }

    void cleanup()
    {
        // The window goes first, so nothing in it still uses the directory when that is removed.
        window.reset();
        dir.reset();
    }

    void exportWithoutLampsWarns()
    {
        // No DialogAnswer is set up, because the refusal must come before the template dialog
        // opens.
        MessageBoxAnswers boxes;
        work().execute(ActionCode::ExportTemplate);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Orvane"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("请先布灯或导入有效的灯点图。"));
    }

    void exportDerivesTheHeightAndAppliesTheProfile()
    {
        addLampsToProject();
        ScriptedFileDialogsScope files;
        // The answer has no extension on purpose. The export adds it, giving Hall.bmp, and derives
        // the configuration name Hallbmpconfig.json from that.
        files.dialogs->answers << dir->filePath(QStringLiteral("Hall"));
        QList<int> heights;
        DialogAnswer answer([&heights](QDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("导出底图"));
            // The height cannot be typed in. It follows from the width, the margin and the lamps'
            // 2:1 bounds.
            QVERIFY(!box(dialog, "TemplatePixelHeight")->isEnabled());
            heights << box(dialog, "TemplatePixelHeight")->value();
            box(dialog, "TemplateMargin")->setValue(24);
            heights << box(dialog, "TemplatePixelHeight")->value();
            box(dialog, "TemplatePixelWidth")->setValue(400);
            heights << box(dialog, "TemplatePixelHeight")->value();
            press(dialog, QDialogButtonBox::Ok);
        });
        // Taken after the lamps were added, so only the export's own edit is counted.
        const std::size_t undoDepth = session().undoStack().size();
        work().execute(ActionCode::ExportTemplate);
        // The margin is taken off both sides before scaling and added back afterwards. For width
        // 400 and margin 24: 400 - 48 = 352, halved to 176, plus 48 gives 224. The first two
        // values fit a starting width of 2048, with 1024 at no margin and 2000 / 2 + 48 = 1048 at
        // 24.
        QCOMPARE(heights, (QList<int>{1024, 1048, 224}));
        QCOMPARE(files.dialogs->requests.size(), 1);
        QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("导出底图"));
        QCOMPARE(files.dialogs->requests[0].filter, QStringLiteral("底图 (*.bmp)"));
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("Hall.bmp"))));
        QVERIFY(QFile::exists(dir->filePath(QStringLiteral("Hallbmpconfig.json"))));

        const SamplingProfile& profile = session().document().samplingProfile;
        QVERIFY(profile.enabled);
        // Checked before the mapping is dereferenced below, since a profile can be without one.
        QVERIFY(profile.templateMapping);
        QCOMPARE(profile.templateMapping->pixelWidth, 400);
        QCOMPARE(profile.templateMapping->pixelHeight, 224);
        // One undoable step (each step moves the revision once per change signal).
        QCOMPARE(session().undoStack().size(), undoDepth + 1);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("导出底图"));
        QCOMPARE(statusText(), QStringLiteral("底图与映射配置已保存，采集将使用此映射。"));

        // The next export starts from the stored mapping's width, under the reference title.
        int startWidth = 0;
        QString title;
        // The first answer object is still alive and ticking, but it has already acted, so only
        // this one handles the second dialog.
        DialogAnswer second([&](QDialog& dialog) {
            startWidth = box(dialog, "TemplatePixelWidth")->value();
            title = dialog.windowTitle();
            press(dialog, QDialogButtonBox::Cancel);
        });
        work().execute(ActionCode::ExportReference);
        QCOMPARE(startWidth, 400);
        QCOMPARE(title, QStringLiteral("导出参照"));
        // Cancelling must not add a step to the one the first export made.
        QCOMPARE(session().undoStack().size(), undoDepth + 1);
    }

    void exportFailureIsShown()
    {
        addLampsToProject();
        ScriptedFileDialogsScope files;
        // The subdirectory "gone" is never created, so the save fails although the dialog itself
        // is accepted.
        files.dialogs->answers << dir->filePath(QStringLiteral("gone/Hall.BMP"));
        DialogAnswer answer([](QDialog& dialog) { press(dialog, QDialogButtonBox::Ok); });
        MessageBoxAnswers boxes;
        // An unchanged revision at the end shows that a failed save does not apply the profile to
        // the project.
        const std::uint64_t revision = session().revision();
        work().execute(ActionCode::ExportTemplate);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text, QStringLiteral("底图保存失败，请检查目标目录和磁盘空间。"));
        QCOMPARE(session().revision(), revision);
    }

    void loadingAMappingFile()
    {
        addLampsToProject();
        const QString bitmap = dir->filePath(QStringLiteral("Hall.bmp"));
        QString error;
        // Calls the export function directly instead of the command, so the files exist but the
        // project does not have the profile yet. The returned value is what loading must
        // reproduce.
        const std::optional<SamplingProfile> exported =
            exportSamplingTemplate(session().document(), bitmap, QSize(400, 200), 0, &error, false);
        QVERIFY2(exported, qPrintable(error));

        ScriptedFileDialogsScope files;
        // Used up in order by the three load commands below: the valid configuration, a file that
        // does not exist, and a cancelled dialog.
        files.dialogs->answers << templateConfigurationPath(bitmap) << dir->filePath(QStringLiteral("missing.json"))
                               << QString();
        work().execute(ActionCode::LoadMapping);
        QCOMPARE(files.dialogs->requests[0].title, QStringLiteral("载入映射配置"));
        QCOMPARE(files.dialogs->requests[0].filter, QStringLiteral("映射配置 (*.json)"));
        // Compares the whole profile, so a field lost on the way through the file would show here.
        QCOMPARE(session().document().samplingProfile, *exported);
        QCOMPARE(session().undoStack().back().label, QStringLiteral("载入映射配置"));
        QCOMPARE(statusText(), QStringLiteral("映射配置已载入，采集将按底图对应灯点取色。"));

        // A file that cannot be read is reported in the interface language; nothing changes.
        work().setInterfaceLanguage(true);
        const std::uint64_t revision = session().revision();
        MessageBoxAnswers boxes;
        work().execute(ActionCode::LoadMapping);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].text,
                 QStringLiteral("Cannot read the mapping file. Check its size, location and permissions."));
        // Cancelling the file dialog does nothing.
        work().execute(ActionCode::LoadMapping);
        // The list keeps growing over both commands, so a count still at 1 means that cancelling
        // showed no message.
        QCOMPARE(boxes.seen.size(), 1);
        // The revision was taken after the successful load, so this covers the unreadable file and
        // the cancelled dialog together.
        QCOMPARE(session().revision(), revision);
    }
};

ORVANE_TEST_MAIN(TestWorkbenchTemplates)
#include "tst_workbenchtemplates.moc"
