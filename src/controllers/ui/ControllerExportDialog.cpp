// The export dialog of the protocol files and the flow around it.
#include "controllers/ui/ControllerExportDialog.h"

#include "controllers/ControllerOutput.h"
#include "controllers/ControllerOutputPlan.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"
#include "jobs/ui/ProgressJob.h"
#include "jobs/ui/StaleCaptureWarning.h"
#include "model/ProjectDocument.h"
#include "platform/DialogStartPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <memory>

namespace orvane {

namespace {

// savedOptions() and saveOptions() share these keys, so changing one loses the value users have
// stored under it. The %1 in the order and maximum keys is the channel index 0 to 3, as in
// controllerOutput/order0.
const QString DirectoryKey = QStringLiteral("controllerOutput/directory");
const QString GammaKey = QStringLiteral("controllerOutput/gamma");
const QString OrderKey = QStringLiteral("controllerOutput/order%1");
const QString MaximumKey = QStringLiteral("controllerOutput/maximum%1");
const QString InvertKey = QStringLiteral("controllerOutput/invert");
const QString ParentKey = QStringLiteral("controllerOutput/parent");

// The chooser used unless another one is set. It returns an empty string when the user cancels,
// which showControllerExportDialog() takes as the signal to stop.
QString platformDirectory(QWidget* parent, const QString& title, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

// One chooser for the whole process, created on first use. It is returned by reference so that
// setExportDirectoryChooser() can replace it in place.
ExportDirectoryChooser& directoryChooser()
{
    static ExportDirectoryChooser chooser = platformDirectory;
    return chooser;
}

// A source text of a message (thrown or returned) in the current interface language.
QString shown(const QString& source)
{
    return translateUiText(source, uiLanguageIsEnglish());
}

// The remembered choices, or the defaults of an output never made.
ControllerOutputOptions savedOptions(const QSettings& settings)
{
    // A missing key falls back to the value a default-constructed options object has. For the
    // channels the fallback is order k for channel k and a maximum of 255.
    ControllerOutputOptions options;
    options.outputType = settings.value(DirectoryKey, options.outputType).toString();
    options.gamma = settings.value(GammaKey, options.gamma).toDouble();
    options.invert = settings.value(InvertKey, options.invert).toBool();
    for (int k = 0; k < 4; ++k) {
        // The order is used as an index into a combo of four entries, so a stored 7 becomes 3 and
        // a stored -1 becomes 0. Gamma and the maxima are not limited here; the ranges of their
        // spin boxes do that in optionForm().
        options.channelOrder[std::size_t(k)] = std::clamp(settings.value(OrderKey.arg(k), k).toInt(), 0, 3);
        options.channelMaximum[std::size_t(k)] = settings.value(MaximumKey.arg(k), 255).toInt();
    }
    return options;
}

// Called only after files have been written, so a cancelled or failed export leaves the remembered
// choices as they were. The parent is the directory the user picked, without the delivery folder
// inside it, and becomes the start of the next pick.
void saveOptions(QSettings& settings, const ControllerOutputOptions& options, const QString& parentDirectory)
{
    settings.setValue(ParentKey, parentDirectory);
    settings.setValue(DirectoryKey, options.outputType);
    settings.setValue(GammaKey, options.gamma);
    settings.setValue(InvertKey, options.invert);
    for (int k = 0; k < 4; ++k) {
        settings.setValue(OrderKey.arg(k), options.channelOrder[std::size_t(k)]);
        settings.setValue(MaximumKey.arg(k), options.channelMaximum[std::size_t(k)]);
    }
}

// The widgets the options are read back from.
struct OptionFields {
    // None of these pointers owns its widget. optionForm() must have set all of them before
    // options() is called, and the dialog that holds the widgets must still exist.
    QComboBox* folder = nullptr;
    QDoubleSpinBox* gamma = nullptr;
    QComboBox* order[4] = {};
    QSpinBox* maximum[4] = {};
    QCheckBox* invert = nullptr;

    ControllerOutputOptions options() const
    {
        ControllerOutputOptions result;
        // The combo is editable, so this can be any typed text and not just a listed name. Blanks
        // around it are cut: " ZR " becomes "ZR".
        result.outputType = folder->currentText().trimmed();
        result.gamma = gamma->value();
        result.invert = invert->isChecked();
        for (std::size_t k = 0; k < 4; ++k) {
            // The index is the stored value: 0 to 3 for R, G, B and W in the order optionForm()
            // adds them. Reordering those items would change the meaning of saved settings.
            result.channelOrder[k] = order[k]->currentIndex();
            result.channelMaximum[k] = maximum[k]->value();
        }
        return result;
    }
};

// Shows what an export would write: one row per controller and below it one row per effect. The
// tree is created without a parent and gets one when askOptions() adds it to the layout.
QTreeWidget* planTree(const ProjectDocument& document, const std::vector<ControllerOutputPlan>& plans)
{
    auto* tree = new QTreeWidget;
    tree->setObjectName(QStringLiteral("controllerExportPlan"));
    tree->setColumnCount(2);
    tree->setProperty("orvaneUiHeaders", QStringList{QStringLiteral("控制器 / 效果文件"), QStringLiteral("输出内容")});
    applyUiTextBindings(tree);
    for (const ControllerOutputPlan& plan : plans) {
        auto* controller = new QTreeWidgetItem(tree);
        controller->setText(0, plan.folderName);
        // A controller without lamps keeps its row, so the list stays complete, but gets no file
        // rows below it.
        if (!plan.hasLamps()) {
            setTreeItemUiText(controller, 1, QStringLiteral("未接线，保留台号并跳过"));
            continue;
        }
        setTreeItemUiText(
            controller, 1,
            QStringLiteral("%1 个端口，每端口补齐至 %2 点").arg(plan.portLampIndexes.size()).arg(plan.slotsPerPort));
        // Files are named by the position of the effect in the project, so the third effect is
        // 2.bin under every wired controller. Reordering the effects changes which file holds
        // which effect.
        for (std::size_t i = 0; i < document.effects.size(); ++i) {
            const EffectRecord& effect = document.effects[i];
            auto* file = new QTreeWidgetItem(controller);
            file->setText(0, QString::number(i) + QStringLiteral(".bin"));
            setTreeItemUiText(
                file, 1,
                QStringLiteral("%1 · %2 帧").arg(QString::fromStdString(effect.name)).arg(effect.frames.size()));
        }
    }
    tree->expandAll();
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return tree;
}

// Creates the option widgets with the saved values and records them in `fields` for reading back
// later. The caller places the returned form in a layout.
QFormLayout* optionForm(const ControllerOutputOptions& saved, OptionFields& fields)
{
    auto* form = new QFormLayout;
    fields.folder = new QComboBox;
    fields.folder->setObjectName(QStringLiteral("controllerExportFolder"));
    fields.folder->setEditable(true);
    fields.folder->addItems({QStringLiteral("VQKA"), QStringLiteral("ZR"), QStringLiteral("JK"), QStringLiteral("XW")});
    // The combo has to be editable before this call. That lets a saved folder name outside the
    // four listed ones appear as typed text, where a fixed list would ignore it.
    fields.folder->setCurrentText(saved.outputType);
    addUiFormRow(form, QStringLiteral("交付文件夹"), fields.folder);

    fields.gamma = new QDoubleSpinBox;
    fields.gamma->setObjectName(QStringLiteral("controllerExportGamma"));
    // The range is set before the value so that a saved gamma outside it is pulled in: 0 becomes
    // 0.1 and 5 becomes 3.0.
    fields.gamma->setRange(0.1, 3.0);
    fields.gamma->setDecimals(1);
    fields.gamma->setSingleStep(0.1);
    fields.gamma->setValue(saved.gamma);
    addUiFormRow(form, QStringLiteral("Gamma"), fields.gamma);

    for (int k = 0; k < 4; ++k) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* order = new QComboBox;
        order->setObjectName(QStringLiteral("controllerExportOrder%1").arg(k));
        order->addItems({QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("W")});
        order->setCurrentIndex(saved.channelOrder[std::size_t(k)]);
        auto* caption = new QLabel;
        bindUiText(caption, QStringLiteral("上限"), "text");
        auto* maximum = new QSpinBox;
        maximum->setObjectName(QStringLiteral("controllerExportMaximum%1").arg(k));
        // Must come before setValue(): a new QSpinBox ends at 99, so a saved maximum of 255 would
        // be cut to 99.
        maximum->setRange(0, 255);
        maximum->setValue(saved.channelMaximum[std::size_t(k)]);
        layout->addWidget(order);
        layout->addWidget(caption);
        layout->addWidget(maximum);
        fields.order[k] = order;
        fields.maximum[k] = maximum;
        addUiFormRow(form, QStringLiteral("通道 %1").arg(k + 1), row);
    }

    fields.invert = new QCheckBox;
    fields.invert->setObjectName(QStringLiteral("controllerExportInvert"));
    bindUiText(fields.invert, QStringLiteral("极性反相"), "text");
    fields.invert->setChecked(saved.invert);
    form->addRow(fields.invert);
    return form;
}

// Runs the dialog; the chosen options when accepted.
std::optional<ControllerOutputOptions> askOptions(QWidget* parent, const ProjectDocument& document,
                                                  const std::vector<ControllerOutputPlan>& plans,
                                                  const ControllerOutputOptions& saved)
{
    // Lives on the stack and owns the widgets added to its layout, so they are all destroyed when
    // this function returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("controllerExportDialog"));
    bindUiText(&dialog, QStringLiteral("生成控制器协议文件"), "windowTitle");
    dialog.resize(650, 620);
    auto* layout = new QVBoxLayout(&dialog);

    auto* note = new QLabel;
    note->setWordWrap(true);
    bindUiText(
        note,
        QStringLiteral("一次生成所有已接线控制器的全部效果。每台控制器一个文件夹，效果按顺序保存为 0.bin、1.bin……"),
        "text");
    layout->addWidget(note);
    layout->addWidget(planTree(document, plans), 1);

    OptionFields fields;
    layout->addLayout(optionForm(saved, fields));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* exportButton = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    exportButton->setObjectName(QStringLiteral("exportControllerButton"));
    bindUiText(exportButton, QStringLiteral("选择目录并生成…"), "text");
    // Accepting only confirms the options. The directory is chosen and the files are written
    // afterwards by showControllerExportDialog().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Read while the dialog still exists. It is hidden after exec(), but its widgets keep their
    // values.
    return fields.options();
}

} // namespace

ExportDirectoryChooser setExportDirectoryChooser(ExportDirectoryChooser chooser)
{
    // An empty chooser restores the platform dialog, so the stored one can always be called.
    if (!chooser)
        chooser = platformDirectory;
    // The swap leaves the former chooser in the parameter. Returning it lets the caller put it
    // back later.
    std::swap(directoryChooser(), chooser);
    return chooser;
}

// Runs the export as a chain of steps, each of which can end it: stale capture check, plan,
// options, directory, confirmation for an existing folder, then the writing job. Nothing is
// written before the last step. All effects are exported, so the effect index is not used.
void showControllerExportDialog(QWidget* parent, const ProjectDocument& document, int /*effectIndex*/)
{
    if (!confirmStaleCapturesForExport(parent, document, -1))
        return;
    std::vector<ControllerOutputPlan> plans;
    try {
        // Planned before the dialog opens because its tree lists the plans. A project that cannot
        // be planned gets the reason as a warning and no dialog.
        plans = planControllerOutput(document);
    } catch (const std::exception& error) {
        QMessageBox::warning(parent, uiText("暂时无法输出"), shown(QString::fromUtf8(error.what())));
        return;
    }

    QSettings settings;
    const std::optional<ControllerOutputOptions> options = askOptions(parent, document, plans, savedOptions(settings));
    if (!options)
        return;
    const QString directory = directoryChooser()(parent, uiText("选择协议交付目录"),
                                                 usableFolderPickerStart(settings.value(ParentKey).toString()));
    if (directory.isEmpty())
        return;

    // exists() follows links and is false for a link whose target is gone, hence the separate
    // isSymLink() test. Such a link also occupies the name and needs the user's consent.
    const QFileInfo target(QDir(directory).filePath(options->outputType));
    if (target.exists() || target.isSymLink()) {
        const auto answer = QMessageBox::question(parent, uiText("生成新版本"),
                                                  uiText("已有交付目录将保留为上一版备份，是否生成新版本？"),
                                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }

    // The job writes its own copy: the project may change while the files are written.
    const auto copy = std::make_shared<const ProjectDocument>(document);
    // Taken out of the optional so that the job can capture it by value. The lambda holds only its
    // own copies and refers to neither `document` nor the closed dialog.
    const ControllerOutputOptions chosen = *options;
    ProgressJobOptions progress;
    // The progress range is counted in frames over all planned controllers, not in files.
    progress.maximum = controllerOutputFrameTotal(document, plans);
    const TaskResult<ControllerOutputResult> job = runProgressJob<ControllerOutputResult>(
        parent, uiText("正在生成全部控制器和效果"), progress, [copy, chosen, directory](GenerationControl& control) {
            return writeControllerOutput(directory, *copy, chosen, control);
        });
    const ControllerOutputResult& result = job.value;
    // A cancelled job ends without a message and before the options are saved.
    if (result.canceled)
        return;
    // An export that reports no error but wrote no file also counts as failed. The text from the
    // writer takes precedence, and the job's own error is used only when the writer gave none.
    if (!result.errorText.isEmpty() || !job.error.isEmpty() || result.fileCount == 0) {
        const QString error = result.errorText.isEmpty() ? job.error : result.errorText;
        QMessageBox::warning(parent, uiText("输出失败"), shown(error));
        return;
    }

    saveOptions(settings, chosen, directory);
    // The path is filled in last, and the backup text below gets its own arg() before it is
    // appended. A percent sign followed by a digit in a folder name is therefore not mistaken for
    // a placeholder.
    QString message = uiText("已生成 %1 个协议文件：\n%2").arg(result.fileCount).arg(result.outputPath);
    // Empty when no earlier version was kept, and then the message leaves this part out.
    if (!result.previousPath.isEmpty())
        message += uiText("\n\n上一版保留于：\n%1").arg(result.previousPath);
    QMessageBox::information(parent, uiText("输出完成"), message);
}

} // namespace orvane
