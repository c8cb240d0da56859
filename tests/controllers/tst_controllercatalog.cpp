// The controller catalog: the shipped resource, every refusal of the loader, chip lookups and
// records made from the catalog.
#include "controllers/ControllerCatalog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using namespace orvane;

namespace {

// The :/ prefix names a Qt resource, so the tests that use it need the catalog compiled into the
// program.
const QString ShippedCatalog = QStringLiteral(":/orvane/controller_catalog.xml");

// Builds one model element. The values go in unescaped, which rows with broken input use: "1<b/>"
// as the port count puts an element inside a field. extra becomes the last child and carries an
// optional field or a second copy of an earlier one.
QString model(const QString& deviceId, const QString& name, const QString& ports, const QString& perPort,
              const QString& extra = {})
{
    // Passing the strings to one arg() call replaces the places in a single pass, so a percent
    // sign inside a value isn't taken for another place.
    return QStringLiteral("<DEV_S device_id=\"%1\"><dev_name>%2</dev_name><portn>%3</portn><portmax>%4</portmax>%5"
                          "</DEV_S>")
        .arg(deviceId, name, ports, perPort, extra);
}

// deviceId ties the chip to the model with the same id. code fills controllerID, while cchip stays
// 1, so tests tell two entries apart by code or name.
QString chip(const QString& deviceId, const QString& name, const QString& code = QStringLiteral("13"),
             const QString& extra = {})
{
    return QStringLiteral("<ff_chip_s ff_id=\"1\"><controllerID>%3</controllerID><cchip>1</cchip>"
                          "<pinlvclassnum>0</pinlvclassnum><ic_id>1</ic_id><device_id>%1</device_id>"
                          "<ic_name>%2</ic_name><p_id>1</p_id>%4</ff_chip_s>")
        .arg(deviceId, name, code, extra);
}

// Wraps models and chips into a whole catalog. prolog stands between the XML declaration and the
// root element, which is where XML allows a DOCTYPE.
QString catalogXml(const QString& models, const QString& chips = {}, const QString& prolog = {})
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>%1<Controoer company=\"test\">"
                          "<DEV name=\"d\">%2</DEV><Port/><IC_Company/><IC/><ff_chip>%3</ff_chip></Controoer>")
        .arg(prolog, models, chips);
}

// A model without faults for rows whose fault lies elsewhere, so that a refusal can be put down to
// the chip or the prolog.
const QString ValidModel =
    model(QStringLiteral("2"), QStringLiteral("VQ-PX-1"), QStringLiteral("1"), QStringLiteral("2048"));

// Owns a temporary directory that is removed with the object, so the object has to live until the
// catalog has been loaded from the returned path.
class CatalogFiles {
public:
    QString write(const QByteArray& bytes)
    {
        // The counter gives each call its own name, so one object can write several catalogs
        // without overwriting an earlier one.
        const QString path = m_dir.filePath(QStringLiteral("catalog%1.xml").arg(m_count++));
        QFile file(path);
        // QVERIFY can't stand here, because it returns without a value and this method returns a
        // string. A failed write ends the whole run instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the catalog fixture");
        // The QFile is destroyed on return, which flushes and closes it before the caller opens
        // the path.
        return path;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The loader doesn't throw: a refused file comes back as a catalog with an errorText and empty
// lists, whereas createController() throws std::invalid_argument for a bad selection. The tests go
// from the shipped resource through small written catalogs with one fault or special case each to
// lookups and new records. Model ids and the chip part of profile ids are normalised names, in
// lower case and without blanks, and many expected values rest on that.
class TestControllerCatalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shippedResource()
    {
        const ControllerCatalog catalog = ControllerCatalog::load(ShippedCatalog);
        QVERIFY2(catalog.errorText.isEmpty(), qPrintable(catalog.errorText));
        QFile resource(ShippedCatalog);
        QVERIFY(resource.open(QIODevice::ReadOnly));
        // The revision is a hash of the raw bytes, so changing even a blank in the resource
        // changes it.
        QCOMPARE(catalog.revision, sha256Of(resource.readAll()));

        QStringList names;
        // Each model becomes one string such as 2:VQ-PX-1:1x2048:0, made of device id, name,
        // ports, lamps per port and total. A single comparison then covers the values, the order
        // and the number of models.
        for (const ControllerModel& m : catalog.models)
            names << QStringLiteral("%1:%2:%3x%4:%5")
                         .arg(m.deviceId)
                         .arg(m.modelName)
                         .arg(m.portCount)
                         .arg(m.maxPixelsPerPort)
                         .arg(m.maxPixelsTotal);
        QCOMPARE(names, (QStringList{"1:VQ-UC-1:1x1024:0", "2:VQ-PX-1:1x2048:0", "5:VQ-PX-8:8x1024:0",
                                     "6:VQ-PX-8W:8x1024:0", "7:VQ-RV-1:1x2048:0", "8:VQ-PX-16:16x1024:0"}));
        QCOMPARE(catalog.models[3].modelId, QStringLiteral("vq-px-8w"));

        // This includes the profiles one model takes over from another: 11 + 11 + 24 + 26 + 1 + 3
        // = 76, so no chip lies outside the counts per model below.
        QCOMPARE(catalog.chips.size(), 76);
        const QList<std::pair<QString, int>> perModel{{"vq-uc-1", 11},  {"vq-px-1", 11}, {"vq-px-8", 24},
                                                      {"vq-px-8w", 26}, {"vq-rv-1", 1},  {"vq-px-16", 3}};
        for (const auto& [modelId, count] : perModel)
            QCOMPARE(catalog.chipsForModel(modelId).size(), count);
        for (const ControllerChip& c : catalog.chips)
            QCOMPARE(c.timingClass, 0);
    }

    void shippedProfiles_data()
    {
        QTest::addColumn<QString>("modelId");
        // The position is a zero-based place in the list from chipsForModel(), so reordering chips
        // in the catalog breaks these rows even when their values stay the same.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("profileId");
        QTest::addColumn<QString>("chipName");
        QTest::addColumn<int>("controllerCode");
        QTest::addColumn<int>("chipCode");
        QTest::newRow("px-1 first") << "vq-px-1" << 0 << "vq-px-1/ldp6803/legacy"
                                    << "LDP6803" << 9 << 9;
        QTest::newRow("px-1 ws2811") << "vq-px-1" << 4 << "vq-px-1/ws2811/legacy"
                                     << "WS2811" << 13 << 2;
        QTest::newRow("px-1 last") << "vq-px-1" << 10 << "vq-px-1/tm1812/legacy"
                                   << "TM1812" << 32 << 6;
        // Place, name and codes equal those of the ws2811 row of px-1; just the model part of the
        // profile id differs.
        QTest::newRow("uc-1 inherits in order") << "vq-uc-1" << 4 << "vq-uc-1/ws2811/legacy"
                                                << "WS2811" << 13 << 2;
        // The blank disappears from the profile id but stays in the chip name.
        QTest::newRow("px-8 blank in name") << "vq-px-8" << 1 << "vq-px-8/dmx512st/legacy"
                                            << "DMX512 ST" << 154 << 1;
        QTest::newRow("px-8 tm1913") << "vq-px-8" << 17 << "vq-px-8/tm1913/legacy"
                                     << "TM1913" << 32 << 11;
        QTest::newRow("px-8w own third") << "vq-px-8w" << 2 << "vq-px-8w/kxrsl9837b/legacy"
                                         << "KXRSL9837B" << 157 << 1;
        QTest::newRow("px-8w shared last") << "vq-px-8w" << 25 << "vq-px-8w/sm512/legacy"
                                           << "SM512" << 154 << 2;
        // WS2811 has chip code 0 here and 2 on px-1: the codes belong to the pair of model and
        // chip, not to the chip name.
        QTest::newRow("rv-1 only") << "vq-rv-1" << 0 << "vq-rv-1/ws2811/legacy"
                                   << "WS2811" << 13 << 0;
        QTest::newRow("px-16 mt1836e") << "vq-px-16" << 1 << "vq-px-16/mt1836e/legacy"
                                       << "MT1836E" << 56 << 1;
    }

    void shippedProfiles()
    {
        QFETCH(QString, modelId);
        QFETCH(int, position);
        QFETCH(QString, profileId);
        QFETCH(QString, chipName);
        QFETCH(int, controllerCode);
        QFETCH(int, chipCode);
        const ControllerCatalog catalog = ControllerCatalog::load(ShippedCatalog);
        // at() needs a position below the model's chip count, so a row must stay within the counts
        // checked in shippedResource().
        const ControllerChip c = catalog.chipsForModel(modelId).at(position);
        QCOMPARE(c.profileId, profileId);
        QCOMPARE(c.modelId, modelId);
        QCOMPARE(c.chipName, chipName);
        QCOMPARE(c.controllerCode, controllerCode);
        QCOMPARE(c.chipCode, chipCode);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("expected");
        // Each row holds one fault, because the loader reports a single text and a second fault
        // could hide the one meant.
        const QString px8 = model("5", "VQ-PX-8", "8", "1024");
        QTest::newRow("dtd") << catalogXml(ValidModel, {}, "<!DOCTYPE Controoer [<!ENTITY a \"b\">]>")
                             << "控制器目录不允许DTD。";
        // The second portn has the same value as the first and is refused all the same: the
        // repetition counts, not a contradiction.
        QTest::newRow("field twice") << catalogXml(model("2", "A", "1", "10", "<portn>1</portn>"))
                                     << "控制器目录包含重复字段。";
        QTest::newRow("chip field twice")
            << catalogXml(ValidModel, chip("2", "X", "1", "<cchip>2</cchip>")) << "控制器目录包含重复字段。";
        // Blanks alone count as no name, since names are trimmed.
        QTest::newRow("model without name") << catalogXml(model("2", "  ", "1", "10")) << "控制器型号不能为空。";
        QTest::newRow("ports above 16") << catalogXml(model("2", "A", "17", "10")) << "控制器目录包含无效数字。";
        QTest::newRow("negative per port") << catalogXml(model("2", "A", "1", "-1")) << "控制器目录包含无效数字。";
        QTest::newRow("fraction") << catalogXml(model("2", "A", "1.5", "10")) << "控制器目录包含无效数字。";
        QTest::newRow("device id above 65535")
            << catalogXml(model("65536", "A", "1", "10")) << "控制器目录包含无效数字。";
        QTest::newRow("total above limit")
            << catalogXml(model("2", "A", "1", "10", "<totalmax>1048561</totalmax>")) << "控制器目录包含无效数字。";
        QTest::newRow("chip code above 255")
            << catalogXml(ValidModel, chip("2", "X", "256")) << "控制器目录包含无效数字。";
        // A missing device id is reported as an invalid number and not as a chip of an unknown
        // controller.
        QTest::newRow("chip without device")
            << catalogXml(ValidModel, "<ff_chip_s><ic_name>X</ic_name></ff_chip_s>") << "控制器目录包含无效数字。";
        // Cutting 5 characters breaks the closing tag of the root element.
        QTest::newRow("malformed") << catalogXml(ValidModel).chopped(5) << "控制器目录XML无效。";
        QTest::newRow("element inside field") << catalogXml(model("2", "A", "1<b/>", "10")) << "控制器目录XML无效。";
        // The XML is well formed here, but a catalog without models gets the same text as a broken
        // one.
        QTest::newRow("no model") << catalogXml({}) << "控制器目录XML无效。";
        // 0 passes the number check that turns away 17 and -1, and is stopped by the check of the
        // capacity; hence the different text.
        QTest::newRow("zero ports") << catalogXml(model("2", "A", "0", "10")) << "控制器目录容量或设备标识无效。";
        QTest::newRow("zero per port") << catalogXml(model("2", "A", "1", "0")) << "控制器目录容量或设备标识无效。";
        // The names differ, so the shared device id 2 alone causes the refusal. Chips refer to
        // their model by that id, which has to be unique.
        QTest::newRow("device id twice") << catalogXml(ValidModel + model("2", "B", "1", "10"))
                                         << "控制器目录容量或设备标识无效。";
        QTest::newRow("chip of unknown model")
            << catalogXml(ValidModel, chip("9", "X")) << "芯片配置引用不存在的控制器。";
        QTest::newRow("chip without name") << catalogXml(ValidModel, chip("2", " ")) << "芯片配置缺少名称。";
        // Both names normalise to ws2811 and would give the profile id vq-px-8/ws2811/legacy
        // twice.
        QTest::newRow("same chip after normalising")
            << catalogXml(px8, chip("5", "WS2811") + chip("5", "ws 2811")) << "控制器目录包含重复型号芯片组合。";
    }

    void refusals()
    {
        QFETCH(QString, xml);
        QFETCH(QString, expected);
        CatalogFiles files;
        const QByteArray bytes = xml.toUtf8();
        const ControllerCatalog catalog = ControllerCatalog::load(files.write(bytes));
        QCOMPARE(catalog.errorText, expected);
        // In the chip rows the model itself is valid, but a refused catalog must not hand out even
        // the part that could be read.
        QVERIFY(catalog.models.isEmpty());
        QVERIFY(catalog.chips.isEmpty());
        QCOMPARE(catalog.revision, sha256Of(bytes)); // kept from before parsing
    }

    void missingResource()
    {
        const ControllerCatalog catalog = ControllerCatalog::load(QStringLiteral(":/orvane/no-such-catalog.xml"));
        QCOMPARE(catalog.errorText, QStringLiteral("控制器目录缺失或尺寸异常。"));
        // There were no bytes to hash, so the revision stays empty here, unlike in refusals().
        QVERIFY(catalog.revision.isEmpty());
        QVERIFY(catalog.models.isEmpty());
    }

    void sizeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exactly 1 MiB") << 1048576 << true;
        QTest::newRow("one byte more") << 1048577 << false;
    }

    void sizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        // Padded with a comment after the root element to the wanted size.
        QByteArray bytes = catalogXml(ValidModel).toUtf8() + "<!--";
        // The 3 is the length of the closing -->. Padding with x keeps a double hyphen, which XML
        // forbids inside a comment, out of the text.
        bytes += QByteArray(size - bytes.size() - 3, 'x') + "-->";
        QCOMPARE(bytes.size(), size);
        CatalogFiles files;
        const ControllerCatalog catalog = ControllerCatalog::load(files.write(bytes));
        QCOMPARE(catalog.errorText.isEmpty(), accepted);
        QCOMPARE(catalog.models.size(), accepted ? 1 : 0);
        // A file that is too large is expected without a revision, whereas one refused for its
        // content keeps it.
        QCOMPARE(catalog.revision.isEmpty(), !accepted);
    }

    void modelFields_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("deviceId");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("modelId");
        // model() writes 3 as the attribute and the child says 9. The loader has to take 3 and
        // must not treat the pair as a repeated field.
        QTest::newRow("attribute wins over child")
            << model("3", "VQ-PX-1", "1", "10", "<device_id>9</device_id>") << 3 << 0 << "vq-px-1";
        // Written by hand because model() sets the attribute each time. The child's 9 is then
        // used.
        QTest::newRow("child when no attribute")
            << "<DEV_S><device_id>9</device_id><dev_name>A</dev_name><portn>1</portn><portmax>5</portmax></DEV_S>" << 9
            << 0 << "a";
        // A total of 0 gives the same result as leaving the field out, as the rows without
        // totalmax show.
        QTest::newRow("total zero") << model("2", "A", "1", "10", "<totalmax>0</totalmax>") << 2 << 0 << "a";
        // Blanks around a number are accepted. The total of 15 may also lie below the 2 x 10 lamps
        // of the ports.
        QTest::newRow("total set") << model("2", "A", "2", "10", "<totalmax> 15 </totalmax>") << 2 << 15 << "a";
        QTest::newRow("name normalised") << model("2", "  DMX Box 8 ", "1", "10") << 2 << 0 << "dmxbox8";
    }

    void modelFields()
    {
        QFETCH(QString, xml);
        QFETCH(int, deviceId);
        QFETCH(int, total);
        QFETCH(QString, modelId);
        CatalogFiles files;
        const ControllerCatalog catalog = ControllerCatalog::load(files.write(catalogXml(xml).toUtf8()));
        QVERIFY2(catalog.errorText.isEmpty(), qPrintable(catalog.errorText));
        QCOMPARE(catalog.models.size(), 1);
        QCOMPARE(catalog.models[0].deviceId, deviceId);
        QCOMPARE(catalog.models[0].maxPixelsTotal, total);
        QCOMPARE(catalog.models[0].modelId, modelId);
        // A name equal to its own trimmed form has no blanks at its ends; blanks inside it may
        // stay.
        QCOMPARE(catalog.models[0].modelName, catalog.models[0].modelName.trimmed());
    }

    void sameChipOnTwoModels()
    {
        CatalogFiles files;
        // Both chips normalise to ws2811 but belong to devices 5 and 8. The check for duplicates
        // has to look at model and chip together, so this catalog is valid.
        const QString xml = catalogXml(model("5", "VQ-PX-8", "8", "1024") + model("8", "VQ-PX-16", "16", "1024"),
                                       chip("5", "WS2811") + chip("8", "WS 2811"));
        const ControllerCatalog catalog = ControllerCatalog::load(files.write(xml.toUtf8()));
        QVERIFY2(catalog.errorText.isEmpty(), qPrintable(catalog.errorText));
        QCOMPARE(catalog.chips.size(), 2);
        QCOMPARE(catalog.chips[1].profileId, QStringLiteral("vq-px-16/ws2811/legacy"));
        // The name keeps the spelling of the catalog, blank included, although the profile id
        // drops it.
        QCOMPARE(catalog.chips[1].chipName, QStringLiteral("WS 2811"));
    }

    void inheritedProfilesSkipOwnOnes()
    {
        // The UC model lists one chip itself; the inherited copy of that chip is skipped.
        CatalogFiles files;
        // The own chip stands between the two chips of VQ-PX-1 and has code 99 instead of 13, so
        // the result shows which copy of WS2811 was kept. The UC list has to be its own ws2811
        // first and then the inherited SK6812.
        const QString xml = catalogXml(model("1", "VQ-UC-1", "1", "1024") + ValidModel,
                                       chip("2", "WS2811") + chip("1", "ws2811", "99") + chip("2", "SK6812"));
        const ControllerCatalog catalog = ControllerCatalog::load(files.write(xml.toUtf8()));
        QVERIFY2(catalog.errorText.isEmpty(), qPrintable(catalog.errorText));
        const QList<ControllerChip> uc = catalog.chipsForModel(QStringLiteral("vq-uc-1"));
        QCOMPARE(uc.size(), 2);
        QCOMPARE(uc[0].controllerCode, 99);
        // The inherited entry carries the id of the UC model, so it can be selected for that model
        // like an own one.
        QCOMPARE(uc[1].profileId, QStringLiteral("vq-uc-1/sk6812/legacy"));
    }

    void chipsForModelIsExact()
    {
        const ControllerCatalog catalog = ControllerCatalog::load(ShippedCatalog);
        // The lookup takes the normalised id as it is: the model name in capitals finds nothing,
        // and neither does an empty id.
        QVERIFY(catalog.chipsForModel(QStringLiteral("VQ-PX-1")).isEmpty());
        QVERIFY(catalog.chipsForModel(QString()).isEmpty());
    }

    void createController()
    {
        const ControllerCatalog catalog = ControllerCatalog::load(ShippedCatalog);
        const ControllerRecord record =
            catalog.createController(QStringLiteral("vq-px-8w"), QStringLiteral("vq-px-8w/tm1914/legacy"));
        // 36 characters are a UUID without braces: 32 hex digits and 4 hyphens.
        QCOMPARE(record.key.size(), std::size_t(36));
        QCOMPARE(QString::fromStdString(record.key), QString::fromStdString(record.key).toLower());
        QVERIFY(record.key.find('{') == std::string::npos);
        QCOMPARE(record.modelId, std::string("vq-px-8w"));
        QCOMPARE(record.modelName, std::string("VQ-PX-8W"));
        QCOMPARE(record.profileId, std::string("vq-px-8w/tm1914/legacy"));
        QCOMPARE(record.chipName, std::string("TM1914"));
        QCOMPARE(QString::fromStdString(record.catalogRevision), catalog.revision);
        QCOMPARE(record.controllerCode, 158);
        QCOMPARE(record.chipCode, 0);
        QCOMPARE(record.portCount, 8);
        QCOMPARE(record.maxPixelsPerPort, 1024);
        QCOMPARE(record.maxPixelsTotal, 0);
        // One route per port is there from the start, so wiring code can index the routes by port
        // at once.
        QCOMPARE(record.portRoutes.size(), std::size_t(8));
        QVERIFY(record.portLampLimits.empty());

        const ControllerRecord second =
            catalog.createController(QStringLiteral("vq-px-8w"), QStringLiteral("vq-px-8w/tm1914/legacy"));
        // The same selection gives a new key each time, because the key tells controllers of one
        // project apart even when model and chip are equal.
        QVERIFY(second.key != record.key);
    }

    void createControllerRefuses_data()
    {
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<QString>("profileId");
        // Both ids are in the catalog, but the profile belongs to vq-px-1. The pair has to match,
        // not just each half.
        QTest::newRow("profile of another model") << "vq-px-8"
                                                  << "vq-px-1/ws2811/legacy";
        QTest::newRow("unknown model") << "vq-zz"
                                       << "vq-px-1/ws2811/legacy";
        QTest::newRow("empty selection") << ""
                                         << "";
        // The profile would fit, but the model is given by its name; the id is not normalised for
        // the caller.
        QTest::newRow("model name instead of id") << "VQ-PX-1"
                                                  << "vq-px-1/ws2811/legacy";
    }

    void createControllerRefuses()
    {
        QFETCH(QString, modelId);
        QFETCH(QString, profileId);
        const ControllerCatalog catalog = ControllerCatalog::load(ShippedCatalog);
        try {
            catalog.createController(modelId, profileId);
            // QFAIL records the failure and returns from the test, so a selection that is accepted
            // can't pass unnoticed.
            QFAIL("no refusal");
        } catch (const std::invalid_argument& error) {
            // One text covers an unknown model, a profile of another model and an empty selection.
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("请选择目录中的型号与芯片组合。"));
        }
    }
};

// The test class has Q_OBJECT and lives in this .cpp, so its generated .moc file has to be
// included after it.
ORVANE_TEST_GUILESS_MAIN(TestControllerCatalog)
#include "tst_controllercatalog.moc"
