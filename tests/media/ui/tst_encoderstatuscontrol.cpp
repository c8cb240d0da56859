// Video controls disabled, with the reason as tip, when the encoder probe answers that video
// cannot be written, whether the answer came before the control was made or after.
#include "media/VideoEncoderStatus.h"
#include "media/ui/EncoderStatusControl.h"

#include <QPushButton>
#include <QTest>

using namespace orvane;

class TestEncoderStatusControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlFollowsTheAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("answeredFirst");
        QTest::newRow("cannot write, answered first") << QStringLiteral("没有 H.264 编码器") << true;
        QTest::newRow("cannot write, answered later") << QStringLiteral("没有 H.264 编码器") << false;
        QTest::newRow("can write") << QString() << false;
    }

    void controlFollowsTheAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, answeredFirst);
        VideoEncoderStatus status(nullptr, [answer] { return answer; });
        if (answeredFirst)
            QCOMPARE(status.error(), answer);
        QPushButton control(QStringLiteral("导出视频"));
        followEncoderStatus(&status, &control);
        if (!answeredFirst) {
            QVERIFY(control.isEnabled()); // usable until an answer says otherwise
            status.start();
            QTRY_VERIFY(status.isAnswered());
        }
        QCOMPARE(control.isEnabled(), answer.isEmpty());
        QCOMPARE(control.toolTip(), answer);
    }
};

ORVANE_TEST_MAIN(TestEncoderStatusControl)
#include "tst_encoderstatuscontrol.moc"
