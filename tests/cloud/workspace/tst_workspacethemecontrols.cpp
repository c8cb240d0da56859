// The controls of the workspace window's dialogs stand out from the background in every theme:
// check-box indicators, the slider and the online card's frame, measured on rendered pixels.
#include "WorkspaceWindowFixture.h"

#include "cloud/workspace/CloudWorkspaceTheme.h"

#include <QCheckBox>
#include <QFrame>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

using namespace orvane;
using namespace orvane::testing;

namespace {

// The largest difference, summed over the three channels, between `colour` and a pixel of `area`.
int strongestContrast(const QImage& image, const QRect& area, const QColor& colour)
{
    int strongest = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            strongest =
                std::max(strongest, std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                                        std::abs(pixel.blue() - colour.blue()));
        }
    return strongest;
}

} // namespace

class TestWorkspaceThemeControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsStandOut_data() { addWorkspaceThemeRows(); }

    void controlsStandOut()
    {
        QFETCH(QString, theme);
        const CloudWorkspaceTheme& colours = cloudWorkspaceTheme(theme);
        const QString onAccent = cloudWorkspaceOnAccent(theme);
        QWidget window;
        window.setPalette(cloudWorkspacePalette(colours, onAccent));
        window.setStyleSheet(cloudWorkspaceStyleSheet(colours, onAccent));
        auto* layout = new QVBoxLayout(&window);
        auto* unchecked = new QCheckBox(QStringLiteral("a"), &window);
        auto* checked = new QCheckBox(QStringLiteral("b"), &window);
        checked->setChecked(true);
        auto* slider = new QSlider(Qt::Horizontal, &window);
        slider->setRange(0, 100);
        slider->setValue(50);
        auto* card = new QFrame(&window);
        card->setObjectName(QStringLiteral("CloudOnlineCard"));
        card->setFixedSize(200, 80);
        for (QWidget* widget : {static_cast<QWidget*>(unchecked), static_cast<QWidget*>(checked),
                                static_cast<QWidget*>(slider), static_cast<QWidget*>(card)})
            layout->addWidget(widget);
        window.resize(300, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        const QColor background(colours.bg);

        // Something of each control differs clearly from the page behind it.
        constexpr int visible = 90;
        for (QCheckBox* box : {unchecked, checked}) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QRect onShot(box->mapTo(&window, indicator.topLeft()), indicator.size());
            QVERIFY2(strongestContrast(shot, onShot, background) >= visible,
                     qPrintable(QStringLiteral("%1 indicator: %2")
                                    .arg(box->isChecked() ? "checked" : "unchecked")
                                    .arg(strongestContrast(shot, onShot, background))));
        }
        const QRect sliderArea(slider->mapTo(&window, QPoint(0, 0)), slider->size());
        QVERIFY2(strongestContrast(shot, sliderArea, background) >= visible,
                 qPrintable(QString::number(strongestContrast(shot, sliderArea, background))));
        // The card is drawn as a card: its face is the surface colour, not the page.
        const QPoint centre = card->mapTo(&window, card->rect().center());
        QCOMPARE(shot.pixelColor(centre), QColor(colours.surface));
    }
};

ORVANE_TEST_MAIN(TestWorkspaceThemeControls)
#include "tst_workspacethemecontrols.moc"
