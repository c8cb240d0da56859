// Cost of interface text lookups and of a language switch over many bound widgets, each beside a
// baseline: a bare hash lookup, and writing the same texts into the widgets directly.
#include "i18n/UiCatalogue.h"
#include "i18n/UiLanguage.h"
#include "i18n/UiText.h"
#include "i18n/ui/UiTextBindings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;

namespace {

// Times text lookups that hit, match a pattern or miss, then a language switch over a window of
// 5,000 widgets. The lookups run beside a plain QHash, and the switch beside a loop that sets the
// texts itself. BoundWindow builds the same widgets for both sides and differs only in whether
// they are bound. The language is shared by the whole process, so main() sets it before any run
// and the switch benchmark puts it back when done.
constexpr int switchWidgets = 5000;

void BM_BaselineHashLookup(benchmark::State& state)
{
    // Holds the same key that BM_CatalogueHit looks up, so both hash and compare the same text.
    const QHash<QString, QString> hash{{QStringLiteral("撤销"), QStringLiteral("Revoke")}};
    const QString text = QStringLiteral("撤销");
    for (auto _ : state)
        benchmark::DoNotOptimize(hash.value(text));
}
BENCHMARK(BM_BaselineHashLookup);

void BM_CatalogueHit(benchmark::State& state)
{
    const QString text = QStringLiteral("撤销");
    for (auto _ : state)
        benchmark::DoNotOptimize(translateUiText(text, true));
}
BENCHMARK(BM_CatalogueHit);

void BM_PlaceholderPatternHit(benchmark::State& state)
{
    const QString text = QStringLiteral("花样 3 · 120 帧");
    for (auto _ : state)
        benchmark::DoNotOptimize(translateUiText(text, true));
}
BENCHMARK(BM_PlaceholderPatternHit);

void BM_Miss(benchmark::State& state)
{
    const QString text = QStringLiteral("Nothing translates this text");
    for (auto _ : state)
        benchmark::DoNotOptimize(translateUiText(text, true));
}
BENCHMARK(BM_Miss);

// A miss against catalogues of full size (about 245 patterns a direction): two exact lookups and
// two full pattern scans.
void BM_MissFullSizePatterns(benchmark::State& state)
{
    UiCatalogue catalogue;
    for (int i = 0; i < 245; ++i) {
        // The number keeps all 245 keys distinct, so no entry repeats another. For i = 0 the value
        // is "Group 0: %1 of %2 items processed", and the second call adds the same pair with key
        // and value swapped.
        const QString number = QString::number(i);
        const QString key = QStringLiteral("第") + number + QStringLiteral("组：已处理%1项，共%2项");
        const QString value = QStringLiteral("Group ") + number + QStringLiteral(": %1 of %2 items processed");
        addCatalogueEntry(catalogue.chineseToEnglish, key, value, true, key);
        addCatalogueEntry(catalogue.englishToChinese, value, key, false, key);
    }
    const QString text = QStringLiteral("Nothing translates this text");
    for (auto _ : state) {
        // One iteration covers both directions, so the reported time is that of two lookups.
        benchmark::DoNotOptimize(lookupUiCatalogue(text, catalogue.chineseToEnglish));
        benchmark::DoNotOptimize(lookupUiCatalogue(text, catalogue.englishToChinese));
    }
}
BENCHMARK(BM_MissFullSizePatterns);

// Owns its widgets through the window: addWidget() gives each one the window as parent, so the
// lists hold plain pointers that are valid only while the window lives. The window is not shown,
// which keeps painting out of the times.
struct BoundWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QList<QLabel*> labels;
    QList<QPushButton*> buttons;
    QList<QLineEdit*> edits;

    explicit BoundWindow(bool bind)
    {
        auto* layout = new QVBoxLayout(window.get());
        const char* sources[] = {"打开", "撤销", "退出", "适合画布"};
        for (int i = 0; i < switchWidgets; ++i) {
            const QString source = QString::fromUtf8(sources[i % 4]);
            // Three kinds against four texts, so every kind meets every text and the pattern
            // repeats after 12 widgets. 5,000 widgets make 1,667 labels, 1,667 buttons and 1,666
            // edits.
            switch (i % 3) {
            case 0: {
                auto* label = new QLabel;
                if (bind)
                    bindUiText(label, source, "text");
                labels.append(label);
                layout->addWidget(label);
                break;
            }
            case 1: {
                auto* button = new QPushButton;
                // A button carries two bindings, so the window has 5,000 + 1,667 = 6,667 in all.
                // BM_BaselineSetTexts5000Widgets has to write the same properties to stay
                // comparable.
                if (bind) {
                    bindUiText(button, source, "text");
                    bindUiText(button, source, "toolTip");
                }
                buttons.append(button);
                layout->addWidget(button);
                break;
            }
            default: {
                auto* edit = new QLineEdit;
                if (bind)
                    bindUiText(edit, source, "placeholderText");
                edits.append(edit);
                layout->addWidget(edit);
                break;
            }
            }
        }
    }
};

void BM_LanguageSwitch5000BoundWidgets(benchmark::State& state)
{
    BoundWindow bound(true);
    // Matches the language set in main(), so the first pass is already a real change and each
    // later one flips it again.
    bool english = false;
    for (auto _ : state) {
        english = !english;
        setUiLanguage(english);
    }
    // An odd number of passes ends in English: three give true, false, true. Without this reset
    // the next run would begin by switching to the language already set.
    setUiLanguage(false);
    state.counters["widgets"] = switchWidgets;
}
BENCHMARK(BM_LanguageSwitch5000BoundWidgets)->Unit(benchmark::kMillisecond);

void BM_BaselineSetTexts5000Widgets(benchmark::State& state)
{
    BoundWindow plain(false);
    const QString chinese = QStringLiteral("打开"), english = QStringLiteral("Open");
    bool toEnglish = false;
    for (auto _ : state) {
        // Alternates the text because setters such as QLabel::setText() return early when it is
        // unchanged.
        toEnglish = !toEnglish;
        const QString& text = toEnglish ? english : chinese;
        for (QLabel* label : plain.labels)
            label->setText(text);
        for (QPushButton* button : plain.buttons) {
            button->setText(text);
            button->setToolTip(text);
        }
        for (QLineEdit* edit : plain.edits)
            edit->setPlaceholderText(text);
    }
    state.counters["widgets"] = switchWidgets;
}
BENCHMARK(BM_BaselineSetTexts5000Widgets)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Falls back to offscreen only when neither variable is set, so a platform chosen by the
    // caller is kept. It has to happen before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUiLanguage(false); // builds the catalogues and installs the translator before timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
