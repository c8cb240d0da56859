// Which renderers get the work done ahead for a software driver: Mesa's rasterizers do, a GPU's
// driver and other software renderers do not.
#include "app/canvas/SoftwareDriverTuning.h"

#include <QTest>

using namespace orvane;

// Feeds renderer names straight into neededFor(), so no OpenGL context or application object is
// needed.
class TestSoftwareDriverTuning : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decidesByRenderer_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("needed");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        // The name must match whatever its letter case.
        QTest::newRow("llvmpipe, other case") << QByteArray("LLVMpipe (LLVM 19.1.0, 128 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        // Contains llvmpipe but does not start with it, so a search anywhere in the text would
        // wrongly say yes.
        QTest::newRow("virtual machine's, host on llvmpipe")
            << QByteArray("virgl (llvmpipe (LLVM 15.0.6, 256 bits))") << false;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        // LLVM alone decides nothing: this GPU driver names it, and so does the VMware row below.
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)") << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
        QTest::newRow("zink on a GPU") << QByteArray("zink Vulkan 1.3(NVIDIA GeForce GTX 1080 (NVIDIA_PROPRIETARY))")
                                       << false;
        QTest::newRow("VMware's software renderer") << QByteArray("SVGA3D; build: RELEASE; LLVM;") << false;
        // An empty name counts as no software driver, so no work is done ahead for it.
        QTest::newRow("empty") << QByteArray() << false;
    }
    void decidesByRenderer()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, needed);
        QCOMPARE(SoftwareDriverTuning::neededFor(renderer), needed);
    }
};

ORVANE_TEST_APPLESS_MAIN(TestSoftwareDriverTuning)
#include "tst_softwaredrivertuning.moc"
