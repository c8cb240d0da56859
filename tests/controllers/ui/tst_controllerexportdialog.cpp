// The protocol export dialog: refusal before the dialog, the plan and remembered settings it
// shows, writing through the directory chooser, the new-version question, failures and what the
// settings keep, in Chinese and English.
#include "controllers/ui/ControllerExportDialog.h"

#include "../OutputFixtures.h"
#include "i18n/UiLanguage.h"
#include "jobs/ui/JobProgressDialog.h"
#include "support/MessageBoxAnswers.h"
#include "support/SettingsSandbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <optional>

using namespace orvane;
using namespace orvane::fixtures;
using testing::MessageBoxAnswers;

namespace {

// While alive, hands the export dialog to `onShown` once it is open (the callback accepts or
// rejects it) and remembers that it was shown.
class ExportDialogDriver : public QObject {
public:
    // Has to be constructed before showControllerExportDialog is called, because that call returns
    // after the dialog has closed; the timer started here keeps firing while the dialog is open.
    explicit ExportDialogDriver(std::function<void(QDialog*)> onShown)
        : m_onShown(std::move(onShown))
    {
        // Polls the active modal widget every 5 ms instead of connecting to the dialog, which the
        // code under test creates itself and does not hand out.
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // Message boxes and the progress dialog can be modal too, so the object name picks out
            // the export dialog. The property marks a dialog already handled, as the timer goes on
            // ticking while it is open.
            if (!dialog || dialog->objectName() != QLatin1String("controllerExportDialog") ||
                dialog->property("testDriven").toBool())
                return;
            // Set before the callback runs: if the callback enters an event loop, a further tick
            // finds the mark and does not drive the same dialog twice.
            dialog->setProperty("testDriven", true);
            ++shown;
            m_onShown(dialog);
        });
        m_timer.start(5);
    }

    // Counts dialogs, not ticks, because the mark is kept on each dialog. Tests compare it with 0
    // to show that nothing opened and with 1 to show that the callback ran.
    int shown = 0;

private:
    // Must accept or reject the dialog it is given, otherwise the call that opened the dialog does
    // not return.
    std::function<void(QDialog*)> m_onShown;
    QTimer m_timer;
};

// Finds a child widget by object name and type, so renaming a widget in the dialog breaks these
// tests at run time, not at compile time.
template<typename T>
T* field(QDialog* dialog, const char* name)
{
    auto* widget = dialog->findChild<T*>(QString::fromLatin1(name));
    // qFatal ends the run with the widget's name. QVERIFY cannot be used here, since it leaves the
    // function with a plain return and this one returns a pointer.
    if (!widget)
        qFatal("missing widget %s", name);
    return widget;
}

// Sets the folder name and clicks the export button.
std::function<void(QDialog*)> exportInto(const QString& folder)
{
    // Captures the name by value: the returned function runs later, from the driver's timer, when
    // the caller's temporary string may be gone.
    return [folder](QDialog* dialog) {
        // On an editable combo box this replaces the edit text, so names that are not in its list
        // can be entered as well.
        field<QComboBox>(dialog, "controllerExportFolder")->setCurrentText(folder);
        QTest::mouseClick(field<QPushButton>(dialog, "exportControllerButton"), Qt::LeftButton);
    };
}

// A VQ-PX-1 with three lamps, an empty VQ-PX-8, and one effect "Show" of two frames.
ProjectDocument wiredProject()
{
    // The 3 is the lamp count and the 2 the frame count; the plan text "2 frames" and the file
    // size checked in writesAndRemembers depend on them.
    ProjectDocument document = singleControllerProject(QStringLiteral("vq-px-1"), QStringLiteral("WS2811"), 3, 2);
    // Stays without lamps on purpose: it takes number 2 in the plan as VQ-PX-8-2 but yields no
    // file, which is why the success text counts one file for two controllers.
    document.mutableControllers().push_back(catalogController(QStringLiteral("vq-px-8"), QStringLiteral("WS2811")));
    document.effects.front().name = "Show";
    return document;
}

// Frames that take a moment to read, so that the progress dialog is open while they are written.
class SlowSource : public FrameSource {
public:
    explicit SlowSource(std::uint64_t lamps)
        : m_lamps(lamps)
    {}
    // Ignores the frame index and returns a new vector of default colours each time. The 2 ms
    // sleep adds up to about 10 s over the 5000 frames of cancelShowsNothing.
    ColorRead read(std::uint64_t) const override
    {
        QThread::msleep(2);
        return std::make_shared<const std::vector<Color>>(m_lamps);
    }
    // The colours are made up on each read, so there are no bytes to pass to either visitor.
    void visitStoredBytes(const ByteVisitor&) const override {}
    void visitResidentBytes(const ByteVisitor&) const override {}

private:
    std::uint64_t m_lamps;
};

// Opens a new QSettings for each read, so it sees what the dialog stored through its own object. A
// missing key gives an empty string.
QString setting(const char* key)
{
    return QSettings().value(QLatin1String(key)).toString();
}

} // namespace

// QtTest runs initTestCase once and init before every test function and every data row, so each
// row starts with empty settings, an empty output folder and Chinese texts. The directory chooser
// installed at the start serves all of them.
class ControllerExportDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir settingsFolder;
    // Replaced by a new folder in init, so its path differs from row to row and must be read
    // inside the test.
    QTemporaryDir outputs;
    // What the substitute chooser returns. Init points it at the output folder; a test clears it
    // to act as a user who cancels the chooser.
    QString chosenDirectory;
    // Each call adds two entries, so a size of 2 means that the chooser was asked exactly once.
    QStringList chooserCalls; // title and start directory of each call

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(settingsFolder.isValid());
        // Comes before the first init, whose QSettings().clear() empties whatever store the
        // default QSettings points to at that moment.
        testing::useSettingsFolder(settingsFolder.path());
        // Replaces the folder picker for the whole run. The lambda reads chosenDirectory when it
        // is called, so a test may still change the answer after init.
        setExportDirectoryChooser([this](QWidget*, const QString& title, const QString& start) {
            chooserCalls << title << start;
            return chosenDirectory;
        });
    }

    void init()
    {
        // False selects the Chinese texts. An English row leaves the language switched, so it is
        // set back before each test.
        setUiLanguage(false);
        // Several tests check that no key at all was stored, which holds only if nothing is left
        // over from the row before.
        QSettings().clear();
        // Removes the old folder explicitly, so that a failed deletion, for example because a file
        // is still held open, shows up as a test failure.
        QVERIFY(outputs.remove());
        outputs = QTemporaryDir();
        QVERIFY(outputs.isValid());
        // Has to follow the assignment of the new QTemporaryDir, because the new folder has
        // another path.
        chosenDirectory = outputs.path();
        chooserCalls.clear();
    }

    void planRefusalOpensNoDialog_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << false << QStringLiteral("暂时无法输出") << QStringLiteral("工程没有控制器。");
        QTest::newRow("English") << true << QStringLiteral("Cannot export yet")
                                 << QStringLiteral("The project has no controllers.");
    }

    void planRefusalOpensNoDialog()
    {
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, text);
        setUiLanguage(english);
        ProjectDocument document = wiredProject();
        // Without controllers there is nothing to plan, and this is the refusal whose title and
        // text the rows spell out.
        document.mutableControllers().clear();
        MessageBoxAnswers boxes;
        // Not expected to run. If a dialog did open, it would be closed again and the count below
        // would fail, instead of the test waiting for input.
        ExportDialogDriver driver([](QDialog* dialog) { dialog->reject(); });
        showControllerExportDialog(nullptr, document, 0);
        QCOMPARE(driver.shown, 0);
        // Comparing with a one-element list also proves that there was exactly one message box.
        QCOMPARE(boxes.titles(), QStringList{title});
        QCOMPARE(boxes.texts(), QStringList{text});
        QVERIFY(chooserCalls.isEmpty());
    }

    void dialogShowsPlanAndSavedChoices_data()
    {
        QTest::addColumn<bool>("english");
        // The texts that depend on the language are kept in one list, in the order in which the
        // driver callback collects them.
        QTest::addColumn<QStringList>("texts"); // title, header 0, lamps entry, empty entry, effect entry
        QTest::newRow("Chinese") << false
                                 << QStringList{
                                        QStringLiteral("生成控制器协议文件"), QStringLiteral("控制器 / 效果文件"),
                                        QStringLiteral("1 个端口，每端口补齐至 512 点"),
                                        QStringLiteral("未接线，保留台号并跳过"), QStringLiteral("Show · 2 帧")};
        QTest::newRow("English") << true
                                 << QStringList{QStringLiteral("Generate controller protocol files"),
                                                QStringLiteral("Controller / effect file"),
                                                QStringLiteral("1 ports, each padded to 512 lamps"),
                                                QStringLiteral("Not wired; number kept, skipped"),
                                                QStringLiteral("Show · 2 frames")};
    }

    void dialogShowsPlanAndSavedChoices()
    {
        QFETCH(bool, english);
        QFETCH(QStringList, texts);
        setUiLanguage(english);
        QSettings settings;
        settings.setValue(QStringLiteral("controllerOutput/directory"), QStringLiteral("XW"));
        settings.setValue(QStringLiteral("controllerOutput/gamma"), 2.5);
        // 7 and -2 are stored to check odd values: they come up as W and R below, not as an empty
        // choice.
        settings.setValue(QStringLiteral("controllerOutput/order0"), 7);
        settings.setValue(QStringLiteral("controllerOutput/order1"), -2);
        // Maximum 2 alone is stored; maximum 3 is left out, so that its box shows the default of
        // 255.
        settings.setValue(QStringLiteral("controllerOutput/maximum2"), 100);
        settings.setValue(QStringLiteral("controllerOutput/invert"), true);
        settings.sync();

        // Filled inside the callback and compared after the dialog has closed. The order of the
        // appends must match the column's list.
        QStringList seen;
        ExportDialogDriver driver([&](QDialog* dialog) {
            seen << dialog->windowTitle();
            auto* tree = field<QTreeWidget>(dialog, "controllerExportPlan");
            seen << tree->headerItem()->text(0);
            QCOMPARE(tree->topLevelItemCount(), 2);
            QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("VQ-PX-1-1"));
            seen << tree->topLevelItem(0)->text(1);
            QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("VQ-PX-8-2"));
            seen << tree->topLevelItem(1)->text(1);
            // The controller without lamps has no effect rows below it, as no file will be written
            // for it.
            QCOMPARE(tree->topLevelItem(1)->childCount(), 0);
            QCOMPARE(tree->topLevelItem(0)->childCount(), 1);
            // The file is named by number, while the effect's own name "Show" appears in the
            // second column.
            QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("0.bin"));
            seen << tree->topLevelItem(0)->child(0)->text(1);
            QVERIFY(tree->topLevelItem(0)->isExpanded());
            QCOMPARE(dialog->size(), QSize(650, 620));

            QCOMPARE(field<QComboBox>(dialog, "controllerExportFolder")->currentText(), QStringLiteral("XW"));
            QVERIFY(field<QComboBox>(dialog, "controllerExportFolder")->isEditable());
            QCOMPARE(field<QDoubleSpinBox>(dialog, "controllerExportGamma")->value(), 2.5);
            QCOMPARE(field<QComboBox>(dialog, "controllerExportOrder0")->currentText(), QStringLiteral("W"));
            QCOMPARE(field<QComboBox>(dialog, "controllerExportOrder1")->currentText(), QStringLiteral("R"));
            // Nothing was stored for this position, so B is the default, next to the two positions
            // read from the settings.
            QCOMPARE(field<QComboBox>(dialog, "controllerExportOrder2")->currentText(), QStringLiteral("B"));
            QCOMPARE(field<QSpinBox>(dialog, "controllerExportMaximum2")->value(), 100);
            QCOMPARE(field<QSpinBox>(dialog, "controllerExportMaximum3")->value(), 255);
            QVERIFY(field<QCheckBox>(dialog, "controllerExportInvert")->isChecked());
            dialog->reject();
        });
        MessageBoxAnswers boxes;
        showControllerExportDialog(nullptr, wiredProject(), -1);
        QCOMPARE(driver.shown, 1);
        QCOMPARE(seen, texts);
        // Rejecting the dialog ends the run: no message box, no question for a directory and
        // nothing written.
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(chooserCalls.isEmpty());
        QVERIFY(QDir(outputs.path()).isEmpty());
    }

    // The folder name is trimmed, written into and remembered with the other choices.
    void writesAndRemembers()
    {
        // A parent other than the output folder, so that the chooser's start directory can be told
        // apart from the directory it returns.
        QSettings().setValue(QStringLiteral("controllerOutput/parent"), QDir::tempPath());
        ExportDialogDriver driver([](QDialog* dialog) {
            field<QDoubleSpinBox>(dialog, "controllerExportGamma")->setValue(1.0);
            field<QComboBox>(dialog, "controllerExportOrder0")->setCurrentIndex(2);
            field<QSpinBox>(dialog, "controllerExportMaximum1")->setValue(128);
            field<QCheckBox>(dialog, "controllerExportInvert")->setChecked(true);
            // Calls the function returned by exportInto at once. The blanks around the name are
            // there to be trimmed: the target below is "ZR".
            exportInto(QStringLiteral(" ZR "))(dialog);
        });
        MessageBoxAnswers boxes;
        showControllerExportDialog(nullptr, wiredProject(), 0);
        QCOMPARE(driver.shown, 1);
        QCOMPARE(chooserCalls, (QStringList{QStringLiteral("选择协议交付目录"), QDir::tempPath()}));
        const QString target = QDir(outputs.path()).filePath(QStringLiteral("ZR"));
        QCOMPARE(boxes.titles(), QStringList{QStringLiteral("输出完成")});
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("已生成 1 个协议文件：\n%1").arg(target)});
        // 512 bytes plus 1536 for each of the two frames gives 3584. The 1536 are three bytes for
        // each of 512 lamps: the port is padded although just three lamps are wired.
        QCOMPARE(QFileInfo(target + QStringLiteral("/VQ-PX-1-1/0.bin")).size(), qint64(512 + 2 * 1536));

        QCOMPARE(setting("controllerOutput/directory"), QStringLiteral("ZR"));
        // The stored parent has moved from the temporary folder to the directory returned by the
        // chooser, and is where the next export starts.
        QCOMPARE(setting("controllerOutput/parent"), outputs.path());
        QCOMPARE(QSettings().value(QStringLiteral("controllerOutput/gamma")).toDouble(), 1.0);
        QCOMPARE(QSettings().value(QStringLiteral("controllerOutput/order0")).toInt(), 2);
        // Order 1 and maximum 0 were not touched in the dialog; they are stored all the same, with
        // their defaults 1 and 255.
        QCOMPARE(QSettings().value(QStringLiteral("controllerOutput/order1")).toInt(), 1);
        QCOMPARE(QSettings().value(QStringLiteral("controllerOutput/maximum1")).toInt(), 128);
        QCOMPARE(QSettings().value(QStringLiteral("controllerOutput/maximum0")).toInt(), 255);
        QVERIFY(QSettings().value(QStringLiteral("controllerOutput/invert")).toBool());
    }

    // The folder picker never opens in a remembered folder it cannot list safely or that is gone.
    void rememberedFolderIsCheckedFirst_data()
    {
        QTest::addColumn<QString>("remembered"); // "@" stands for the outputs folder
        QTest::addColumn<QString>("start");      // "~" stands for the home folder
        QTest::newRow("usable") << "@"
                                << "@";
        // Neither "gone" nor "deeper" exists, so the start climbs two levels to the nearest folder
        // that does.
        QTest::newRow("gone") << "@/gone/deeper"
                              << "@";
        // For this and the next two rows the folder may well exist, yet the start is the home
        // folder, not a parent directory.
        QTest::newRow("kernel folder") << "/proc"
                                       << "~";
        QTest::newRow("process folder") << "/proc/self/fd"
                                        << "~";
        QTest::newRow("system folder") << "/sys/kernel"
                                       << "~";
    }

    void rememberedFolderIsCheckedFirst()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, start);
        // Takes the path by value because QString::replace changes the string in place. The real
        // paths are known only at run time, hence the placeholders in the rows.
        const auto resolved = [this](QString path) {
            return path.replace(QStringLiteral("@"), outputs.path()).replace(QStringLiteral("~"), QDir::homePath());
        };
        QSettings().setValue(QStringLiteral("controllerOutput/parent"), resolved(remembered));
        // With no directory chosen the export stops right after the chooser, so the row tests the
        // start directory and writes nothing.
        chosenDirectory.clear();
        ExportDialogDriver driver(exportInto(QStringLiteral("VQKA")));
        MessageBoxAnswers boxes;
        showControllerExportDialog(nullptr, wiredProject(), 0);
        QCOMPARE(chooserCalls, (QStringList{QStringLiteral("选择协议交付目录"), resolved(start)}));
        QVERIFY(boxes.seen.isEmpty());
    }

    void existingTarget_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("No") << int(QMessageBox::No) << false;
        // NoButton stands for a box closed without an answer, which must count as a refusal, like
        // No.
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false;
    }

    void existingTarget()
    {
        QFETCH(int, answer);
        QFETCH(bool, written);
        const QString target = QDir(outputs.path()).filePath(QStringLiteral("VQKA"));
        // An empty folder of that name is enough to raise the question; being empty, it also shows
        // whether a refused export wrote into it.
        QVERIFY(QDir().mkdir(target));
        ExportDialogDriver driver(exportInto(QStringLiteral("VQKA")));
        // The one scripted answer is for the new-version question; only the Yes row goes on to a
        // second box, the success message.
        MessageBoxAnswers boxes({QMessageBox::StandardButton(answer)});
        showControllerExportDialog(nullptr, wiredProject(), 0);
        QCOMPARE(boxes.seen.front().title, QStringLiteral("生成新版本"));
        QCOMPARE(boxes.seen.front().text, QStringLiteral("已有交付目录将保留为上一版备份，是否生成新版本？"));
        QCOMPARE(boxes.seen.front().buttons, QMessageBox::Yes | QMessageBox::No);
        if (!written) {
            QCOMPARE(boxes.seen.size(), 1);
            QVERIFY(QDir(target).isEmpty());
            // The listing shows more than an untouched target: no backup and no half-written
            // folder is left beside it.
            QCOMPARE(QDir(outputs.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"VQKA"});
            QVERIFY(QSettings().allKeys().isEmpty());
            return;
        }
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen[1].title, QStringLiteral("输出完成"));
        // The backup is the old folder under a new name. The wildcard leaves its ending open, and
        // the name found here goes into the expected message.
        const QStringList previous =
            QDir(outputs.path()).entryList({QStringLiteral("VQKA.previous-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(previous.size(), 1);
        QCOMPARE(boxes.seen[1].text, QStringLiteral("已生成 1 个协议文件：\n%1\n\n上一版保留于：\n%2")
                                         .arg(target, QDir(outputs.path()).filePath(previous.front())));
        QVERIFY(QFileInfo::exists(target + QStringLiteral("/VQ-PX-1-1/0.bin")));
    }

    void failureKeepsSettings_data()
    {
        QTest::addColumn<bool>("english");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << false << QStringLiteral("输出失败")
                                 << QStringLiteral("输出类型必须是有效的文件夹名。");
        QTest::newRow("English") << true << QStringLiteral("Export failed")
                                 << QStringLiteral("The output type must be a valid folder name.");
    }

    // The dialog and the chooser take any name; the writer refuses it.
    void failureKeepsSettings()
    {
        QFETCH(bool, english);
        QFETCH(QString, title);
        QFETCH(QString, text);
        setUiLanguage(english);
        // A known earlier value, so that the check at the end can tell "kept" from "overwritten
        // with A:B".
        QSettings().setValue(QStringLiteral("controllerOutput/directory"), QStringLiteral("JK"));
        ExportDialogDriver driver(exportInto(QStringLiteral("A:B")));
        MessageBoxAnswers boxes;
        showControllerExportDialog(nullptr, wiredProject(), 0);
        // One call of the chooser: the bad name got through the dialog and was refused after the
        // directory had been chosen.
        QCOMPARE(chooserCalls.size(), 2);
        QCOMPARE(boxes.titles(), QStringList{title});
        QCOMPARE(boxes.texts(), QStringList{text});
        QCOMPARE(setting("controllerOutput/directory"), QStringLiteral("JK"));
        // Not even the chosen directory is stored; compare writesAndRemembers, where a successful
        // export stores both keys.
        QVERIFY(!QSettings().contains(QStringLiteral("controllerOutput/parent")));
        QVERIFY(QDir(outputs.path()).isEmpty());
    }

    // Cancelling the progress shows nothing, publishes nothing and keeps the settings.
    void cancelShowsNothing()
    {
        ProjectDocument document = wiredProject();
        auto source = std::make_shared<SlowSource>(3);
        auto& frames = document.effects.front().frames;
        // The two quick frames go and the effect stays, so the plan is still valid while writing
        // takes long enough to be cancelled.
        frames.clear();
        for (std::uint64_t i = 0; i < 5000; ++i)
            frames.push_back(testing::sourceFrame(source, i, 40, 3));
        QString progressTitle;
        QTimer canceler;
        // Works beside the export dialog's driver: both poll the active modal widget, this one by
        // type and the driver by object name, so neither reacts to the other's dialog.
        QObject::connect(&canceler, &QTimer::timeout, [&] {
            auto* progress = qobject_cast<JobProgressDialog*>(QApplication::activeModalWidget());
            // A title already noted means that the button was clicked, so later ticks do nothing
            // while the job winds down.
            if (!progress || !progressTitle.isEmpty())
                return;
            progressTitle = progress->windowTitle();
            // Takes the first push button found, without a name; the test relies on that being the
            // one that cancels.
            progress->findChild<QPushButton*>()->click();
        });
        canceler.start(5);
        ExportDialogDriver driver(exportInto(QStringLiteral("VQKA")));
        MessageBoxAnswers boxes;
        showControllerExportDialog(nullptr, document, 0);
        QCOMPARE(progressTitle, QStringLiteral("正在生成全部控制器和效果"));
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(QSettings().allKeys().isEmpty());
        QVERIFY(QDir(outputs.path()).isEmpty());
    }

    void noDirectoryChosen()
    {
        chosenDirectory.clear();
        ExportDialogDriver driver(exportInto(QStringLiteral("VQKA")));
        MessageBoxAnswers boxes;
        showControllerExportDialog(nullptr, wiredProject(), 0);
        // One call, whose empty answer ends the export silently: a cancelled chooser is no failure
        // and stores no settings.
        QCOMPARE(chooserCalls.size(), 2);
        QVERIFY(boxes.seen.isEmpty());
        QVERIFY(QSettings().allKeys().isEmpty());
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would not be linked.
ORVANE_TEST_MAIN(ControllerExportDialogTest)
#include "tst_controllerexportdialog.moc"
