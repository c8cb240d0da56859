// The person and folder glyphs draw their outlines inside their box and leave their insides open.
// Linked without the application library, as the cloud panels that reuse them are.
#include "cloud/client/ui/LineGlyphs.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace orvane;

class TestLineGlyphs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void glyphsDrawInTheirBox()
    {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::white, 1));
            drawFolderGlyph(painter);
        }
        QVERIFY(qAlpha(image.pixel(3, 12)) > 0);  // left side
        QVERIFY(qAlpha(image.pixel(15, 8)) > 0);  // top of the body
        QCOMPARE(qAlpha(image.pixel(12, 13)), 0); // open inside
        QCOMPARE(qAlpha(image.pixel(22, 2)), 0);

        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::white, 1));
            drawPersonGlyph(painter, 12, 10);
        }
        QVERIFY(qAlpha(image.pixel(9, 10)) > 0);  // head's left side
        QVERIFY(qAlpha(image.pixel(12, 13)) > 0); // top of the shoulders
        QCOMPARE(qAlpha(image.pixel(12, 10)), 0); // inside the head
        // Only the upper half of the shoulder ellipse: nothing at its bottom.
        QCOMPARE(qAlpha(image.pixel(12, 21)), 0);
    }
};

ORVANE_TEST_MAIN(TestLineGlyphs)
#include "tst_lineglyphs.moc"
