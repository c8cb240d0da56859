// Controller records of the project JSON: native and legacy names, refusals, upgrades and routes.
#include "storage/ControllerRecordsJson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace orvane;

namespace {

// A record in native names that the reader accepts as it stands. Tests override, add or remove
// members to reach one rule at a time. It has two ports, so a route table or limit list put beside
// it must have two entries to get past the count checks.
QJsonObject nativeController()
{
    // Routes, port limits and the source number are left out on purpose: nativeDefaults relies on
    // their absence to see what the reader fills in.
    return QJsonObject{
        {"key", "c1"}, {"modelId", "m"}, {"modelName", "Model"}, {"portCount", 2}, {"maxPixelsPerPort", 1000},
    };
}

// Consecutive lamp ids as decimal text, so idArray(3) gives "1", "2", "3". Starting at 1 matters,
// because id 0 is refused as invalid and would hide the capacity error that the long arrays are
// meant to reach.
QJsonArray idArray(int count, int first = 1)
{
    QJsonArray ids;
    for (int i = 0; i < count; ++i)
        ids.append(QString::number(first + i));
    return ids;
}

// A line with one point per lamp, in the order given. Routes derived from a line are expected to
// keep that order.
LightGraph lineWithLamps(int id, std::vector<std::uint64_t> lampIds)
{
    LightGraph graph;
    graph.id = id;
    for (std::uint64_t lampId : lampIds) {
        LightPoint point;
        point.id = lampId;
        point.lampId = lampId;
        graph.points.push_back(point);
    }
    return graph;
}

} // namespace

// Checks readControllerRecords and controllerRecordToJson from JSON to ControllerRecord and back.
// The reader's third argument selects legacy names when true and native names when false; the
// result is an error text, empty on success, and records are appended to the document passed in.
// The tests share no state: each builds its own JSON and starts from a fresh ProjectDocument,
// apart from one that copies its document to keep the lines.
class TestControllerRecordsJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row spoils one rule of an otherwise valid record and names the exact message expected.
    // Several faults share a message, so the row name is what tells them apart when a row fails.
    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("controller");
        QTest::addColumn<QString>("error");
        // Starts from the valid record and applies the listed members. An undefined value removes
        // a member, while QJsonValue::Null stores a null that is present, and the two cases are
        // judged differently by the reader.
        auto with = [](std::initializer_list<std::pair<QString, QJsonValue>> members) {
            QJsonObject object = nativeController();
            for (const auto& [key, value] : members) {
                if (value.isUndefined())
                    object.remove(key);
                else
                    object.insert(key, value);
            }
            return object;
        };
        const QJsonValue absent(QJsonValue::Undefined);
        // Null is refused although a missing number is fine and reads as 0, see nativeDefaults.
        QTest::newRow("source number null")
            << with({{"sourceControllerNumber", QJsonValue::Null}}) << "DXF控制器编号无效。";
        // A fraction is refused here, unlike in chipCode, which nativeMembers expects to be cut to
        // a whole number.
        QTest::newRow("source number fraction") << with({{"sourceControllerNumber", 3.5}}) << "DXF控制器编号无效。";
        QTest::newRow("source number negative") << with({{"sourceControllerNumber", -1}}) << "DXF控制器编号无效。";
        QTest::newRow("source number text") << with({{"sourceControllerNumber", "3"}}) << "DXF控制器编号无效。";
        QTest::newRow("no port count") << with({{"portCount", absent}}) << "控制器端口数量或容量无效。";
        QTest::newRow("17 ports") << with({{"portCount", 17}}) << "控制器端口数量或容量无效。";
        QTest::newRow("zero capacity") << with({{"maxPixelsPerPort", 0}}) << "控制器端口数量或容量无效。";
        QTest::newRow("capacity 65536") << with({{"maxPixelsPerPort", 65536}}) << "控制器端口数量或容量无效。";
        // The list has the right length for two ports; the absent version alone causes the
        // refusal.
        QTest::newRow("limits without version")
            << with({{"portLampLimits", QJsonArray{0, 0}}}) << "端口上限版本或端口数量无效。";
        QTest::newRow("limits version 2") << with({{"portCapacityVersion", 2}, {"portLampLimits", QJsonArray{0, 0}}})
                                          << "端口上限版本或端口数量无效。";
        QTest::newRow("limits null") << with({{"portCapacityVersion", 1}, {"portLampLimits", QJsonValue::Null}})
                                     << "端口上限版本或端口数量无效。";
        // One limit for two ports: the list length must equal portCount.
        QTest::newRow("limits too short")
            << with({{"portCapacityVersion", 1}, {"portLampLimits", QJsonArray{0}}}) << "端口上限版本或端口数量无效。";
        // The bad limit sits on the second port behind a valid 0, so a check of the first entry
        // alone would miss it.
        QTest::newRow("limit 65536") << with({{"portCapacityVersion", 1}, {"portLampLimits", QJsonArray{0, 65536}}})
                                     << "端口灯数上限无效。";
        QTest::newRow("limit fraction") << with({{"portCapacityVersion", 1}, {"portLampLimits", QJsonArray{0.5, 1}}})
                                        << "端口灯数上限无效。";
        QTest::newRow("limit text") << with({{"portCapacityVersion", 1}, {"portLampLimits", QJsonArray{"1", 1}}})
                                    << "端口灯数上限无效。";
        // A value of the wrong type gets the same message as a table with the wrong number of
        // routes.
        QTest::newRow("routes not array")
            << with({{"portRoutes", QJsonObject{}}}) << "控制器物理端口数量与接线表不一致。";
        QTest::newRow("routes wrong count")
            << with({{"portRoutes", QJsonArray{QJsonArray{}}}}) << "控制器物理端口数量与接线表不一致。";
        QTest::newRow("route not array") << with({{"portRoutes", QJsonArray{QJsonArray{}, "1"}}})
                                         << "控制器接线表无效或超过每口容量。";
        // One id more than the 1000 allowed by maxPixelsPerPort; the ids themselves are valid.
        QTest::newRow("route over capacity")
            << with({{"portRoutes", QJsonArray{idArray(1001), QJsonArray{}}}}) << "控制器接线表无效或超过每口容量。";
        QTest::newRow("lamp id zero text")
            << with({{"portRoutes", QJsonArray{QJsonArray{"0"}, QJsonArray{}}}}) << "控制器接线表包含无效LampId。";
        QTest::newRow("lamp id letters") << with({{"portRoutes", QJsonArray{QJsonArray{"abc"}, QJsonArray{}}}})
                                         << "控制器接线表包含无效LampId。";
        // Ids may be JSON numbers as well as text, so the sign has to be checked for numbers too.
        QTest::newRow("lamp id negative")
            << with({{"portRoutes", QJsonArray{QJsonArray{-3}, QJsonArray{}}}}) << "控制器接线表包含无效LampId。";
    }
    void refusals()
    {
        QFETCH(QJsonObject, controller);
        QFETCH(QString, error);
        ProjectDocument document;
        // The valid record goes first so that the size check below can tell two things: what was
        // read earlier is kept, and the faulty record itself is not added.
        QCOMPARE(readControllerRecords(QJsonArray{nativeController(), controller}, document, false), error);
        // Records read before the failure stay in the list; the callers discard the document.
        QCOMPARE(document.controllers->size(), std::size_t(1));
    }

    // A number and an array are tried, one in each naming mode, since the message does not depend
    // on the mode.
    void entryThatIsNotAnObject()
    {
        ProjectDocument document;
        QCOMPARE(readControllerRecords(QJsonArray{7}, document, false), QStringLiteral("控制器记录无效。"));
        QCOMPARE(readControllerRecords(QJsonArray{QJsonArray{}}, document, true), QStringLiteral("控制器记录无效。"));
    }

    // 4096 records are accepted and 4097 refused. On refusal the list is still empty, so the count
    // is checked before any record is stored, unlike the faults in refusals, which leave earlier
    // records behind.
    void capacityOfTheProject()
    {
        QJsonArray controllers;
        for (int i = 0; i < 4096; ++i) {
            QJsonObject controller = nativeController();
            // Distinct keys, so the records differ; the extra one appended later has the key "c1"
            // and clashes with none of them.
            controller.insert("key", QString::number(i));
            controllers.append(controller);
        }
        ProjectDocument document;
        QCOMPARE(readControllerRecords(controllers, document, false), QString());
        QCOMPARE(document.controllers->size(), std::size_t(4096));

        controllers.append(nativeController());
        ProjectDocument refused;
        QCOMPARE(readControllerRecords(controllers, refused, false), QStringLiteral("控制器数量超过工程容量。"));
        QVERIFY(refused.controllers->empty());
    }

    void nativeMembers()
    {
        // The values differ from member to member, so a reader that mixed up two names would fail
        // a comparison below. Some are deliberately odd: portCapacityVersion 1.5 is accepted as
        // version 1, whereas 2 is refused in refusals_data.
        QJsonObject object{
            {"key", "ck"},
            {"modelId", "mid"},
            {"modelName", "名"},
            {"profileId", "pid"},
            {"chipName", "chip"},
            {"catalogRevision", "r7"},
            {"controllerCode", 12},
            {"chipCode", 13.9},
            {"timingClass", 14},
            {"portCount", 2},
            {"maxPixelsPerPort", 1000},
            {"maxPixelsTotal", 3e10},
            {"sourceControllerNumber", 9},
            {"portCapacityVersion", 1.5},
            {"portLampLimits", QJsonArray{0, 500}},
            {"portRoutes", QJsonArray{idArray(1000), QJsonArray{"12", 12}}},
        };
        ProjectDocument document;
        QCOMPARE(readControllerRecords(QJsonArray{object}, document, false), QString());
        const ControllerRecord& record = document.controllers->front();
        QCOMPARE(record.key, std::string("ck"));
        QCOMPARE(record.modelId, std::string("mid"));
        QCOMPARE(QString::fromStdString(record.modelName), QStringLiteral("名"));
        QCOMPARE(record.profileId, std::string("pid"));
        QCOMPARE(record.chipName, std::string("chip"));
        QCOMPARE(record.catalogRevision, std::string("r7"));
        QCOMPARE(record.controllerCode, 12);
        // 13.9 is cut to 13, not rounded to 14.
        QCOMPARE(record.chipCode, 13);
        QCOMPARE(record.timingClass, 14);
        QCOMPARE(record.maxPixelsTotal, 0); // outside the 32-bit range: the default
        QCOMPARE(record.sourceControllerNumber, 9);
        QCOMPARE(record.portLampLimits, (std::vector<std::uint32_t>{0, 500}));
        QCOMPARE(record.portRoutes.size(), std::size_t(2));
        // Port 0 has the limit 0 and still takes 1000 ids: a zero limit means that
        // maxPixelsPerPort applies, not that the port is closed.
        QCOMPARE(record.portRoutes[0].size(), std::size_t(1000));
        // The text "12" and the number 12 give the same id, and the reader keeps the repeated
        // lamp.
        QCOMPARE(record.portRoutes[1], (std::vector<std::uint64_t>{12, 12}));

        // Port 1 is limited to 500 lamps.
        object.insert("portRoutes", QJsonArray{QJsonArray{}, idArray(501)});
        // 501 ids would fit into maxPixelsPerPort of 1000, so this refusal can come only from the
        // port's own limit.
        ProjectDocument refused;
        QCOMPARE(readControllerRecords(QJsonArray{object}, refused, false),
                 QStringLiteral("控制器接线表无效或超过每口容量。"));
    }

    // Optional members that are absent must not cause an error. Missing limits stay an empty list
    // rather than becoming zeros, while missing routes become one empty route per port.
    void nativeDefaults()
    {
        QJsonObject object = nativeController();
        object.insert("key", "");
        ProjectDocument document;
        QCOMPARE(readControllerRecords(QJsonArray{object}, document, false), QString());
        const ControllerRecord& record = document.controllers->front();
        QVERIFY(record.key.empty()); // validation reports it, the reader leaves it
        QCOMPARE(record.sourceControllerNumber, 0);
        QVERIFY(record.portLampLimits.empty());
        QCOMPARE(record.portRoutes, (std::vector<PortRoute>(2)));
    }

    // All rows store a capacity of 1024. It is raised to 2048 for the names VQ-PX-1 and VQ-RV-1
    // with a single port, provided the model id is empty or agrees with the name.
    void capacityUpgrade_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("modelId");
        QTest::addColumn<int>("ports");
        QTest::addColumn<int>("expected");
        // Surrounding spaces do not prevent the match.
        QTest::newRow("px with spaces") << " VQ-PX-1 "
                                        << "" << 1 << 2048;
        // Name and id differ in case and spacing only, which counts as equal.
        QTest::newRow("rv, id equal") << "vq-rv-1"
                                      << " VQ-RV-1" << 1 << 2048;
        // The name alone would qualify; the id that disagrees blocks the upgrade.
        QTest::newRow("other model id") << "VQ-PX-1"
                                        << "vq-px-2" << 1 << 1024;
        QTest::newRow("two ports") << "VQ-PX-1"
                                   << "" << 2 << 1024;
        QTest::newRow("other model") << "VQ-PX-2"
                                     << "" << 1 << 1024;
    }
    void capacityUpgrade()
    {
        QFETCH(QString, modelName);
        QFETCH(QString, modelId);
        QFETCH(int, ports);
        QFETCH(int, expected);
        // Each row runs with legacy and native names, because the upgrade must work the same in
        // both modes.
        for (const bool legacy : {false, true}) {
            const QJsonObject object = legacy ? QJsonObject{{"ControllerKey", "k"},
                                                            {"t_name", modelName},
                                                            {"ModelId", modelId},
                                                            {"port_n", ports},
                                                            {"port_nmax", 1024}}
                                              : QJsonObject{{"key", "k"},
                                                            {"modelName", modelName},
                                                            {"modelId", modelId},
                                                            {"portCount", ports},
                                                            {"maxPixelsPerPort", 1024}};
            ProjectDocument document;
            QList<QString> warnings;
            QCOMPARE(readControllerRecords(QJsonArray{object}, document, legacy, &warnings), QString());
            QCOMPARE(document.controllers->front().maxPixelsPerPort, expected);
            // The warning quotes the name as stored, with its spaces, not the trimmed form used
            // for matching. Rows that stay at 1024 must produce no warning at all.
            const QList<QString> expectedWarnings =
                expected == 2048
                    ? QList<QString>{QStringLiteral("Updated %1 default per-port capacity from 1024 to 2048.")
                                         .arg(modelName)}
                    : QList<QString>{};
            QCOMPARE(warnings, expectedWarnings);
        }
    }

    void legacyMembersAndSkips()
    {
        // Every legacy member the test knows, each with its own value. maxPixelsTotal is spelled
        // the same in both modes. The native key and portCount at the end are decoys: reading them
        // would give "native" and 9 instead of "lk" and 1.
        const QJsonObject full{
            {"ControllerKey", "lk"},
            {"ModelId", "mid"},
            {"t_name", "tn"},
            {"ProfileId", "pid"},
            {"ic", "chip"},
            {"CatalogRevision", "r"},
            {"controllerID", 3},
            {"cchip", 4},
            {"LegacyTimingClass", 5},
            {"port_n", 1},
            {"port_nmax", 100},
            {"maxPixelsTotal", 90},
            {"PortRoutes", QJsonArray{QJsonArray{"5", 6}}},
            // Native names are not read in legacy mode.
            {"key", "native"},
            {"portCount", 9},
        };
        // Each of these two lacks one half of the capacity. In legacy mode either gap skips the
        // record with a warning; in native mode a missing portCount refuses the whole list.
        const QJsonObject noCount{{"ControllerKey", "a"}, {"port_nmax", 10}};
        const QJsonObject noCapacity{{"ControllerKey", "b"}, {"port_n", 1}};
        ProjectDocument document;
        QList<QString> warnings;
        // The complete record stands between the incomplete ones to show that reading goes on
        // after a skip. The number in the warning is not the array position: noCapacity is the
        // third entry but is reported as 2.
        QCOMPARE(readControllerRecords(QJsonArray{noCount, full, noCapacity}, document, true, &warnings), QString());
        QCOMPARE(warnings,
                 (QList<QString>{
                     QStringLiteral("Skipped incomplete Rarovo controller record 1; port capacity is missing."),
                     QStringLiteral("Skipped incomplete Rarovo controller record 2; port capacity is missing.")}));
        QCOMPARE(document.controllers->size(), std::size_t(1));
        const ControllerRecord& record = document.controllers->front();
        QCOMPARE(record.key, std::string("lk"));
        QCOMPARE(record.modelId, std::string("mid"));
        QCOMPARE(record.modelName, std::string("tn"));
        QCOMPARE(record.profileId, std::string("pid"));
        QCOMPARE(record.chipName, std::string("chip"));
        QCOMPARE(record.catalogRevision, std::string("r"));
        QCOMPARE(record.controllerCode, 3);
        QCOMPARE(record.chipCode, 4);
        QCOMPARE(record.timingClass, 5);
        QCOMPARE(record.portCount, 1);
        QCOMPARE(record.maxPixelsPerPort, 100);
        QCOMPARE(record.maxPixelsTotal, 90);
        QCOMPARE(record.portRoutes, (std::vector<PortRoute>{{5, 6}}));

        // Without a warnings list the skips are silent.
        ProjectDocument silent;
        QCOMPARE(readControllerRecords(QJsonArray{noCount}, silent, true), QString());
        QVERIFY(silent.controllers->empty());
    }

    // An empty legacy key is replaced by a generated one, and without a route table port N takes
    // its lamps from the line whose id is in graphidN.
    void legacyKeysAndRoutesFromLines()
    {
        ProjectDocument document;
        // Two lines share the id 5; lamp 99 of the second must not turn up in any route.
        document.mutableGraphs() = {lineWithLamps(4, {40}), lineWithLamps(5, {50, 51, 52}), lineWithLamps(5, {99})};
        QJsonObject object{{"ControllerKey", ""}, {"port_n", 3}, {"port_nmax", 2}, {"graphid0", 5}, {"graphid1", 77}};
        // The same object is read twice so that the generated keys can be compared: each record
        // needs its own.
        QCOMPARE(readControllerRecords(QJsonArray{object, object}, document, true), QString());
        const auto& controllers = *document.controllers;
        // Routes follow the first line with the id, without a capacity check.
        QCOMPARE(controllers[0].portRoutes, (std::vector<PortRoute>{{50, 51, 52}, {}, {}}));
        // A version 4 UUID in lower case without braces, as the fixed 4 in the third group shows.
        const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        for (const ControllerRecord& record : controllers)
            QVERIFY2(uuid.match(QString::fromStdString(record.key)).hasMatch(), record.key.c_str());
        QVERIFY(controllers[0].key != controllers[1].key);

        // A route table, even an empty one, replaces the line lookup.
        object.insert("PortRoutes", QJsonArray{QJsonArray{}, QJsonArray{}, QJsonArray{}});
        // The copy keeps the lines, so port 0 could still find lamps 50 to 52 through graphid0.
        // The controllers must be cleared, because the reader appends and front() would otherwise
        // be an old record.
        ProjectDocument withTable = document;
        withTable.mutableControllers().clear();
        QCOMPARE(readControllerRecords(QJsonArray{object}, withTable, true), QString());
        QCOMPARE(withTable.controllers->front().portRoutes, (std::vector<PortRoute>(3)));
    }

    void writtenRecordReadsBack_data()
    {
        QTest::addColumn<bool>("withLimits");
        QTest::newRow("with limits") << true;
        QTest::newRow("without limits") << false;
    }
    // Writes a record, reads it back in native mode and compares the whole record. A member left
    // at its default here would not reveal that the writer or reader drops it, so new members need
    // a distinct value.
    void writtenRecordReadsBack()
    {
        QFETCH(bool, withLimits);
        ControllerRecord record;
        record.key = "键";
        record.modelId = "m";
        record.modelName = "n";
        record.profileId = "p";
        record.chipName = "c";
        record.catalogRevision = "r";
        record.controllerCode = 200;
        record.chipCode = 7;
        record.timingClass = 2;
        record.portCount = 2;
        record.maxPixelsPerPort = 300;
        record.maxPixelsTotal = 500;
        record.sourceControllerNumber = 4;
        // The first id is the largest unsigned 64-bit value. A double cannot hold it exactly,
        // which is why ids are written as text.
        record.portRoutes = {{18446744073709551615ULL, 1}, {}};
        if (withLimits)
            record.portLampLimits = {0, 250};

        const QJsonObject object = controllerRecordToJson(record);
        // The version is written in both rows, also when the record has no limits.
        QCOMPARE(object.value("portCapacityVersion").toInt(), 1);
        QCOMPARE(object.value("portRoutes").toArray().at(0).toArray().at(0), QJsonValue("18446744073709551615"));
        ProjectDocument document;
        QCOMPARE(readControllerRecords(QJsonArray{object}, document, false), QString());
        // The trip is not exact for a record without limits: the empty list comes back as one zero
        // per port.
        ControllerRecord expected = record;
        if (!withLimits)
            expected.portLampLimits = {0, 0}; // zero limits keep every port at maxPixelsPerPort
        QCOMPARE(document.controllers->front(), expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
ORVANE_TEST_GUILESS_MAIN(TestControllerRecordsJson)
#include "tst_controllerrecordsjson.moc"
