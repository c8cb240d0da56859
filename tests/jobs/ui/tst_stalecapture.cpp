// Export check of captured effects: layout changes refuse, changed sources ask, the rest passes.
#include "jobs/ui/StaleCaptureWarning.h"
#include "i18n/UiLanguage.h"
#include "model/AnimationCanvasMapping.h"
#include "model/ProjectDocument.h"
#include "support/MessageBoxAnswers.h"

#include <QTest>

#include <functional>

using namespace orvane;
using orvane::testing::MessageBoxAnswers;

namespace {

using Setup = std::function<void(ProjectDocument&)>;

// Both texts must match the message boxes word for word. The question is followed by an empty line
// and then the names of the stale effects, one on each line.
const char* const LayoutText = "灯位或采样边界已改变，请重新采集对应效果后输出。";
const char* const QuestionText = "以下效果的动画来源已修改或删除，现有结果尚未重新采集。是否使用保留的旧结果输出？";

// A document with three lamps and compositions "a" (revision 4) and "b" (revision 2).
ProjectDocument baseDocument()
{
    // The rows below rely on these numbers: a capture of "a" at revision 4 or of "b" at revision 2
    // is current, and any other revision is stale. The lamps stand at x 0, 10 and 20.
    ProjectDocument document;
    LightGraph line;
    line.id = 1;
    line.layerId = "lamps-default";
    for (int i = 0; i < 3; ++i) {
        LightPoint lamp;
        lamp.id = PointId(i + 1);
        lamp.lampId = std::uint64_t(i + 1);
        lamp.x = 10.0 * i;
        lamp.y = 5;
        lamp.radius = 2;
        line.points.push_back(lamp);
    }
    document.mutableGraphs() = {line};
    AnimationComposition a;
    a.id = "a";
    a.revision = 4;
    AnimationComposition b;
    b.id = "b";
    b.revision = 2;
    document.mutableAnimationAuthoring().compositions = {a, b};
    return document;
}

// Has no animationSource, so the export check has nothing to compare for it.
EffectRecord plainEffect(const char* name)
{
    EffectRecord effect;
    effect.name = name;
    return effect;
}

// An effect captured from `composition` at `revision` for the document's current layout.
Setup captured(const char* name, const char* composition, std::uint64_t revision)
{
    // The work is done when the step runs, not when the table row is built. The names are kept as
    // plain pointers, which is enough for the string literals passed here.
    return [=](ProjectDocument& document) {
        EffectRecord effect = plainEffect(name);
        AnimationCaptureSource source;
        source.compositionId = composition;
        source.revision = revision;
        // Taken from the document as it is at this step, so the order of steps matters: a lamp
        // moved afterwards makes the capture outdated, one moved before does not.
        source.mappingSignature = computeAnimationCanvasMapping(document).signature;
        effect.animationSource = source;
        document.effects.push_back(effect);
    };
}

Setup plain(const char* name)
{
    return [=](ProjectDocument& document) { document.effects.push_back(plainEffect(name)); };
}

// Moves the first lamp: every capture made before now has another layout's signature.
Setup moveLamp()
{
    return [](ProjectDocument& document) { document.mutableGraphs()[0].points[0].x += 1; };
}

// A grid step of 0 with sampling enabled leaves the document without a valid canvas mapping. The
// check reports that only when there is a capture to compare.
Setup breakMapping()
{
    return [](ProjectDocument& document) {
        document.samplingProfile.enabled = true;
        document.samplingProfile.gridStep = 0;
    };
}

} // namespace

// Lets QList<Setup> be a column of the test table. The macro has to stand outside any namespace
// and before the first use of the type in addColumn.
Q_DECLARE_METATYPE(Setup)

class TestStaleCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // `setup` holds the steps applied in order to a fresh base document. An effectIndex of -1
    // checks the whole document, another value just that effect. `answer` is the button given to
    // the question, with NoButton for none, and `boxes` lists the texts expected, in order.
    void verdicts_data()
    {
        QTest::addColumn<QList<Setup>>("setup");
        QTest::addColumn<int>("effectIndex");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QStringList>("boxes");

        const QString question = QString::fromUtf8(QuestionText);
        const QString layout = QString::fromUtf8(LayoutText);
        const int none = QMessageBox::NoButton;

        // The broken mapping does no harm here: without a capture it must not even be computed, or
        // a warning would appear.
        QTest::newRow("no captures, mapping never computed")
            << QList<Setup>{plain("x"), breakMapping()} << -1 << none << true << QStringList{};
        QTest::newRow("current capture") << QList<Setup>{captured("cur", "a", 4)} << -1 << none << true
                                         << QStringList{};
        QTest::newRow("changed revision, Yes") << QList<Setup>{captured("old", "a", 3)} << -1 << int(QMessageBox::Yes)
                                               << true << QStringList{question + "\n\nold"};
        QTest::newRow("changed revision, Cancel")
            << QList<Setup>{captured("old", "a", 3)} << -1 << int(QMessageBox::Cancel) << false
            << QStringList{question + "\n\nold"};
        // No answer is prepared, so the question is dismissed, and that must count as a refusal
        // just as Cancel does.
        QTest::newRow("question escaped")
            << QList<Setup>{captured("old", "a", 3)} << -1 << none << false << QStringList{question + "\n\nold"};
        // "gone" names a composition the document lacks and "old" has revision 1 where "b" is at
        // 2. "cur" matches "b" and is left out of the list.
        QTest::newRow("deleted composition and changed revision listed in order")
            << QList<Setup>{captured("gone", "zz", 1), captured("cur", "b", 2), captured("old", "b", 1)} << -1
            << int(QMessageBox::Yes) << true << QStringList{question + "\n\ngone\nold"};
        // The first two effects alone would only lead to the question. The third has the current
        // revision but an altered signature, and its refusal must win although it comes last, so
        // all effects are looked at before anything is asked. The added step indexes effects[2]
        // and so must follow the three captures.
        QTest::newRow("layout change after stale effects refuses without asking")
            << QList<Setup>{captured("s1", "a", 1), captured("s2", "zz", 1), captured("late", "a", 4),
                            [](ProjectDocument& d) { d.effects[2].animationSource->mappingSignature += "x"; }}
            << -1 << none << false << QStringList{layout};
        QTest::newRow("moved lamp refuses the capture made before")
            << QList<Setup>{captured("cur", "a", 4), moveLamp()} << -1 << none << false << QStringList{layout};
        QTest::newRow("selected effect without capture passes although others are stale")
            << QList<Setup>{captured("old", "a", 1), plain("p")} << 1 << none << true << QStringList{};
        // Index 1 is "old2"; "old1" is just as stale but must not be named.
        QTest::newRow("selected stale effect asks about it alone")
            << QList<Setup>{captured("old1", "a", 1), captured("old2", "a", 2)} << 1 << int(QMessageBox::Yes) << true
            << QStringList{question + "\n\nold2"};
        QTest::newRow("index past the end checks nothing")
            << QList<Setup>{captured("old", "a", 1)} << 5 << none << true << QStringList{};
        // The capture comes first so that its signature is taken while the mapping still works.
        // The failure then shows as a warning with the error's own text, and the export is
        // refused.
        QTest::newRow("unmappable document with a capture")
            << QList<Setup>{captured("cur", "a", 4), breakMapping()} << -1 << none << false
            << QStringList{QStringLiteral("Invalid animation canvas mapping.")};
    }

    void verdicts()
    {
        QFETCH(QList<Setup>, setup);
        QFETCH(int, effectIndex);
        QFETCH(int, answer);
        QFETCH(bool, allowed);
        QFETCH(QStringList, boxes);

        ProjectDocument document = baseDocument();
        for (const Setup& step : setup)
            step(document);
        std::deque<QMessageBox::StandardButton> answers;
        if (answer != QMessageBox::NoButton)
            answers.push_back(QMessageBox::StandardButton(answer));
        // Must exist before the check runs, since it answers the boxes and records them in `seen`.
        MessageBoxAnswers boxesSeen(answers);

        QCOMPARE(confirmStaleCapturesForExport(nullptr, document, effectIndex), allowed);
        QStringList texts;
        for (const auto& box : boxesSeen.seen) {
            texts.append(box.text);
            QCOMPARE(box.title, QStringLiteral("Orvane"));
            // Cancel as the default keeps a stray Enter from exporting old results.
            if (box.icon == QMessageBox::Question)
                QCOMPARE(box.defaultButton, QMessageBox::Cancel);
            else
                QCOMPARE(box.icon, QMessageBox::Warning);
        }
        // Compares the whole list, so a box too many, a missing one or a wrong order fails as
        // well. An empty list proves that nothing was shown.
        QCOMPARE(texts, boxes);
    }

    // The language outlives this case, and a failing QVERIFY or QCOMPARE returns at once. Results
    // are therefore collected first and checked only after the language has been set back, so that
    // a failure cannot leave later cases in English.
    void englishTexts()
    {
        setUiLanguage(true);
        ProjectDocument document = baseDocument();
        captured("old", "a", 1)(document);
        auto boxes = std::make_unique<MessageBoxAnswers>(std::deque{QMessageBox::Cancel});
        const bool allowed = confirmStaleCapturesForExport(nullptr, document, -1);
        // Copied, because the object holding the list is replaced below.
        const QList<orvane::testing::SeenBox> questionBoxes = boxes->seen;
        // The capture is now outdated in both ways, by revision (1 against 4) and by layout. Only
        // the layout refusal may appear, hence the single box expected.
        moveLamp()(document);
        boxes = std::make_unique<MessageBoxAnswers>();
        const bool layoutAllowed = confirmStaleCapturesForExport(nullptr, document, -1);
        const QList<orvane::testing::SeenBox> layoutBoxes = boxes->seen;
        setUiLanguage(false);

        QVERIFY(!allowed);
        QVERIFY(!layoutAllowed);
        QCOMPARE(questionBoxes.size(), 1);
        QCOMPARE(questionBoxes[0].text,
                 QStringLiteral("These effects have changed or missing animation sources and have not been "
                                "recaptured. Export the retained old results?\n\nold"));
        QCOMPARE(layoutBoxes.size(), 1);
        QCOMPARE(layoutBoxes[0].text,
                 QStringLiteral("Light positions or sampling bounds changed. Recapture the affected effect "
                                "before exporting."));
    }
};

ORVANE_TEST_MAIN(TestStaleCapture)
#include "tst_stalecapture.moc"
