// The editor's diff and the receiver's bounded patch: edge cases of both, then seeded property runs
// on random JSON trees and on real project states.
#include "lansync/LanJsonPatch.h"
#include "lansync/LanProjectState.h"
#include "storage/ProjectDocumentJson.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

using namespace orvane;

namespace {

// Error texts the patch code is expected to return, compared character for character. They tell
// the refusal stages apart: size limits, shape of an entry, the operation itself, path depth,
// member name, and a base that doesn't fit.
const QString kLimits = QStringLiteral("局域网补丁超过限制。");
const QString kFormat = QStringLiteral("补丁格式无效。");
const QString kOperation = QStringLiteral("补丁操作无效。");
const QString kDeep = QStringLiteral("补丁路径过深。");
const QString kProperty = QStringLiteral("补丁属性无效。");
const QString kMismatch = QStringLiteral("补丁基线不匹配。");

// Puts a value under the single top-level member "project", the root that every accepted path in
// these tests starts from.
QJsonObject wrap(const QJsonValue& project)
{
    return {{QStringLiteral("project"), project}};
}

// Builds an operation with no "value" member at all, which is what "remove" requires. Passing a
// null value to the other overload would still create the member, and the rows below show that its
// presence alone matters.
QJsonObject op(const QString& name, const QString& path)
{
    return {{"op", name}, {"path", path}};
}

QJsonObject op(const QString& name, const QString& path, const QJsonValue& value)
{
    return {{"op", name}, {"path", path}, {"value", value}};
}

// QJsonDocument holds only an array or an object at the top, so the type picks the constructor.
// Callers must pass one of those two: a scalar goes through toObject() and comes out as "{}".
QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The starting state for the edge cases. The member whose key is literally "~1" is there for the
// unescaping rows, and many rows rely on the list being exactly 1, 2, 3 and the name being "a", so
// changing a value here changes what they prove.
QJsonObject smallBase()
{
    return wrap(QJsonObject{{"list", QJsonArray{1, 2, 3}},
                            {"object", QJsonObject{{"a", 1}, {"b", QJsonObject{{"c", true}}}}},
                            {"~1", "tilde-one"},
                            {"name", "a"}});
}

QJsonObject realProject()
{
    ProjectDocument document;
    document.replaceWithGrid(4, 5, 10, 3);
    return wrap(projectDocumentToJson(document, false));
}

// A seeded source of random JSON, keys chosen to stress pointer escaping.
struct JsonGenerator {
    // Each draw advances this one generator, so a seed fixes the whole run. Adding, removing or
    // moving a draw anywhere changes all later trees for that seed.
    QRandomGenerator random;

    // Gives 0 to n - 1, so n must be positive. Callers check that a container has members before
    // they pick an index from its size.
    int below(int n) { return int(random.bounded(n)); }

    QString key()
    {
        // Besides keys that need escaping, the list has the empty key, keys that already look
        // escaped ("~1", "~0"), and "-" and "0", which mean positions in an array but are plain
        // names in an object. With only 13 keys, repeats within one object are common.
        static const QStringList keys{"", "~", "/", "~1", "~0", "-", "0", "a/b", "灯", "ü~/", "k", "x", "y"};
        return keys.at(below(keys.size()));
    }

    QJsonValue scalar()
    {
        switch (below(6)) {
        case 0:
            return QJsonValue();
        case 1:
            return below(2) == 0;
        case 2:
            return below(1000) - 500;
        case 3:
            // Eighths have an exact binary form, so a value such as 3 / 8.0 = 0.375 compares equal
            // after the round trip without any tolerance.
            return below(1000) / 8.0;
        case 4:
            return key();
        default:
            return QStringLiteral("文本%1").arg(below(10));
        }
    }

    QJsonValue tree(int depth)
    {
        // Kind 0 is a scalar, 1 an array, and 2 and 3 both an object, so half the draws above the
        // depth limit give objects. Below depth 4 only scalars are made, which bounds the
        // recursion.
        const int kind = depth > 4 ? 0 : below(4);
        if (kind == 1) {
            QJsonArray array;
            for (int i = below(5); i > 0; --i)
                array.append(tree(depth + 1));
            return array;
        }
        if (kind >= 2) {
            // Up to four inserts are made, but a repeated key overwrites the earlier member, so
            // the object can end up smaller than the number drawn.
            QJsonObject object;
            for (int i = below(5); i > 0; --i)
                object.insert(key(), tree(depth + 1));
            return object;
        }
        return scalar();
    }

    // Changes one spot: a scalar, a type, a key added or removed, an array grown or shrunk.
    QJsonValue mutate(const QJsonValue& value, int depth)
    {
        // A container with members is descended into two times out of three. Otherwise control
        // falls to the last line, which swaps the whole value for a new one and so also produces
        // type changes. Empty containers always go there, because there is no member to pick.
        if (value.isObject() && !value.toObject().isEmpty() && below(3) != 0) {
            QJsonObject object = value.toObject();
            const QStringList keys = object.keys();
            const QString chosen = keys.at(below(keys.size()));
            switch (below(4)) {
            case 0:
                object.remove(chosen);
                break;
            case 1:
                // The drawn key may already exist, in which case this replaces a member rather
                // than adding one.
                object.insert(key(), tree(depth + 1));
                break;
            default:
                // Half the draws recurse into the chosen member, and the changed copy has to be
                // inserted again because QJsonObject hands out values, not references. Each step
                // goes one level down an existing finite tree, so the recursion ends.
                object.insert(chosen, mutate(object.value(chosen), depth + 1));
                break;
            }
            return object;
        }
        if (value.isArray() && !value.toArray().isEmpty() && below(3) != 0) {
            QJsonArray array = value.toArray();
            switch (below(4)) {
            case 0:
                array.removeAt(below(array.size()));
                break;
            case 1:
                array.append(tree(depth + 1));
                break;
            default: {
                const int i = below(array.size());
                array.replace(i, mutate(array.at(i), depth + 1));
            }
            }
            return array;
        }
        // Nothing forces the new value to differ from the old one: a null can be replaced by
        // another null. Callers must therefore accept a mutation that changes nothing.
        return below(2) == 0 ? scalar() : tree(depth);
    }
};

// Both property tests start from this seed. ORVANE_PROPERTY_SEED replaces it, so a failure that
// reports its seed can be run again; if the variable is unset or not an integer, ok stays false
// and the fixed default keeps ordinary runs repeatable.
quint32 propertySeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariableIntValue("ORVANE_PROPERTY_SEED", &ok);
    return ok ? seed : 20261213u;
}

} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first to fill the rows
// for its namesake. The class is defined in a .cpp file, so the .moc include at the end is needed
// to compile its meta-object code.
class TestLanJsonPatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void diffEdges()
    {
        const QJsonObject base = smallBase();
        // No change gives an empty array, the same answer the diff gives when a change is too
        // large, so an empty result alone doesn't tell the two apart.
        QCOMPARE(diffDocuments(base, base), QJsonArray{});

        QJsonObject renamed = base;
        QJsonObject project = base.value("project").toObject();
        project.insert("name", "b");
        renamed.insert("project", project);
        QCOMPARE(diffDocuments(base, renamed), (QJsonArray{op("replace", "/project/name", "b")}));

        const QJsonObject escaped = wrap(QJsonObject{{"a/b", 1}, {"~c", 1}});
        const QJsonObject escapedAfter = wrap(QJsonObject{{"a/b", 2}, {"~c", 3}});
        QCOMPARE(diffDocuments(escaped, escapedAfter),
                 (QJsonArray{op("replace", "/project/a~1b", 2), op("replace", "/project/~0c", 3)}));
        // The order of escaping shows here. Tilde first gives "~0/" and then "~0~1"; slash first
        // would give "~~1", and the second pass would spoil it into "~0~01".
        QCOMPARE(escapePointerToken("~/"), QStringLiteral("~0~1"));

        // A change of array length replaces the whole array, even when it is only one appended
        // element. With equal lengths, as in the next check, the elements are compared by position
        // and only 0 and 2 are sent.
        const QJsonObject grown = wrap(QJsonObject{{"list", QJsonArray{1, 2, 3, 4}}});
        QCOMPARE(diffDocuments(wrap(QJsonObject{{"list", QJsonArray{1, 2, 3}}}), grown),
                 (QJsonArray{op("replace", "/project/list", QJsonArray{1, 2, 3, 4})}));
        QCOMPARE(diffDocuments(wrap(QJsonObject{{"list", QJsonArray{1, 2, 3}}}),
                               wrap(QJsonObject{{"list", QJsonArray{9, 2, 8}}})),
                 (QJsonArray{op("replace", "/project/list/0", 9), op("replace", "/project/list/2", 8)}));

        // Removals first, then additions and changes, each in key order.
        QCOMPARE(diffDocuments(wrap(QJsonObject{{"b", 1}, {"d", 1}, {"c", 1}}), wrap(QJsonObject{{"a", 1}, {"c", 2}})),
                 (QJsonArray{op("remove", "/project/b"), op("remove", "/project/d"), op("add", "/project/a", 1),
                             op("replace", "/project/c", 2)}));
        // A changed type is replaced whole.
        QCOMPARE(diffDocuments(wrap(QJsonObject{{"a", QJsonObject{}}}), wrap(QJsonObject{{"a", QJsonArray{}}})),
                 (QJsonArray{op("replace", "/project/a", QJsonArray{})}));
    }

    void diffGivesUpPastTheLimits()
    {
        QJsonObject before;
        QJsonObject after;
        for (int i = 0; i < 200; ++i) {
            before.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), i);
            after.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), i + 1);
        }
        // All 200 members differ, which is more than the 128 operations allowed, so diffDocuments
        // returns nothing instead of a partial patch that would leave the receiver in a wrong
        // state.
        QCOMPARE(diffDocuments(wrap(before), wrap(after)), QJsonArray{});
        QJsonArray ops;
        // Called directly, diffJsonValue keeps what it has collected. The one operation beyond 128
        // is how a caller can see that the limit was passed.
        diffJsonValue(before, after, "/project", ops);
        QCOMPARE(ops.size(), 129); // it stops descending once past the limit

        // The original values run from 0 to 199, so -1 differs from each of them and exactly 128
        // members change. This pins the limit as inclusive.
        QJsonObject exactly = before;
        for (int i = 0; i < 128; ++i)
            exactly.insert(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), -1);
        QCOMPARE(diffDocuments(wrap(before), wrap(exactly)).size(), 128);

        // One operation is well within the count, so only the byte limit can reject it: the text
        // alone fills the limit, and the path and the JSON around it go over.
        const QJsonObject big = wrap(QJsonObject{{"text", QString(kLanPatchByteLimit, QLatin1Char('x'))}});
        QCOMPARE(diffDocuments(wrap(QJsonObject{{"text", ""}}), big), QJsonArray{});
    }

    void patchEdges_data()
    {
        QTest::addColumn<QJsonArray>("ops");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QJsonObject>("expected");

        const QJsonObject base = smallBase();
        const QJsonObject project = base.value("project").toObject();
        // Expected state for a row that succeeds: the base project with one member set or added.
        // Rows that expect an error carry an empty object instead, which patchEdges doesn't look
        // at.
        const auto with = [&](const QString& key, const QJsonValue& value) {
            QJsonObject changed = project;
            changed.insert(key, value);
            return wrap(changed);
        };

        // The receiver refuses an empty list, although the diff returns one when there is nothing
        // to send, so a sender has to skip empty diffs.
        QTest::newRow("empty") << QJsonArray{} << kLimits << QJsonObject{};
        QJsonArray many;
        // Each of these tests would pass, because the name is "a", and together they stay far
        // below the byte limit. Only the count of 129 can cause the refusal.
        for (int i = 0; i < 129; ++i)
            many.append(op("test", "/project/name", "a"));
        QTest::newRow("129 operations") << many << kLimits << QJsonObject{};
        QTest::newRow("over 49,152 bytes")
            << QJsonArray{op("add", "/project/big", QString(kLanPatchByteLimit, QLatin1Char('x')))} << kLimits
            << QJsonObject{};
        QTest::newRow("not an object") << QJsonArray{1} << kFormat << QJsonObject{};
        QTest::newRow("move") << QJsonArray{QJsonObject{
                                     {"op", "move"}, {"from", "/project/name"}, {"path", "/project/x"}}}
                              << kOperation << QJsonObject{};
        // A correct "add" is refused just because it also has a "from" member.
        QJsonObject withFrom = op("add", "/project/x", 1);
        withFrom.insert("from", "/project/name");
        QTest::newRow("from member") << QJsonArray{withFrom} << kOperation << QJsonObject{};
        QTest::newRow("whole project") << QJsonArray{op("replace", "/project", QJsonObject{})} << kOperation
                                       << QJsonObject{};
        QTest::newRow("outside the project") << QJsonArray{op("add", "/other/x", 1)} << kOperation << QJsonObject{};
        QTest::newRow("upper-case op") << QJsonArray{op("Add", "/project/x", 1)} << kOperation << QJsonObject{};
        QTest::newRow("remove with value")
            << QJsonArray{op("remove", "/project/name", 1)} << kOperation << QJsonObject{};
        QTest::newRow("add without value") << QJsonArray{op("add", "/project/x")} << kOperation << QJsonObject{};
        QTest::newRow("~2") << QJsonArray{op("add", "/project/~2", 1)} << kOperation << QJsonObject{};
        QTest::newRow("trailing ~") << QJsonArray{op("add", "/project/a~", 1)} << kOperation << QJsonObject{};
        // Decoding must turn "~1" into "/" before it turns "~0" into "~". Then "~01" gives the key
        // "~1", which the base has; the other order would give "/", which it doesn't have, and the
        // replace would fail.
        QTest::newRow("~01 is ~1") << QJsonArray{op("replace", "/project/~01", 5)} << QString() << with("~1", 5);
        QTest::newRow("~1 is /") << QJsonArray{op("add", "/project/~1", 5)} << QString() << with("/", 5);
        QTest::newRow("add -") << QJsonArray{op("add", "/project/list/-", 4)} << QString()
                               << with("list", QJsonArray{1, 2, 3, 4});
        // For "add" the position may equal the length, 3 here, and means the same as "-". The rows
        // for "replace" below refuse both, as there is no element to replace.
        QTest::newRow("add at n") << QJsonArray{op("add", "/project/list/3", 4)} << QString()
                                  << with("list", QJsonArray{1, 2, 3, 4});
        QTest::newRow("add inserts") << QJsonArray{op("add", "/project/list/0", 0)} << QString()
                                     << with("list", QJsonArray{0, 1, 2, 3});
        QTest::newRow("replace at n") << QJsonArray{op("replace", "/project/list/3", 4)} << kMismatch << QJsonObject{};
        QTest::newRow("replace -") << QJsonArray{op("replace", "/project/list/-", 4)} << kMismatch << QJsonObject{};
        // A lenient number parser would read "01" and "+1" as 1 and change the second element.
        // Positions must be written in plain form, with no leading zero or sign.
        QTest::newRow("position 01") << QJsonArray{op("replace", "/project/list/01", 4)} << kMismatch << QJsonObject{};
        QTest::newRow("position +1") << QJsonArray{op("replace", "/project/list/+1", 4)} << kMismatch << QJsonObject{};
        QTest::newRow("position -1") << QJsonArray{op("remove", "/project/list/-1")} << kMismatch << QJsonObject{};
        QTest::newRow("remove element") << QJsonArray{op("remove", "/project/list/1")} << QString()
                                        << with("list", QJsonArray{1, 3});
        QTest::newRow("through a scalar") << QJsonArray{op("add", "/project/name/x", 1)} << kMismatch << QJsonObject{};
        QTest::newRow("missing member") << QJsonArray{op("replace", "/project/none", 1)} << kMismatch << QJsonObject{};
        QTest::newRow("missing parent") << QJsonArray{op("add", "/project/none/x", 1)} << kMismatch << QJsonObject{};
        QTest::newRow("add replaces a member")
            << QJsonArray{op("add", "/project/name", "z")} << QString() << with("name", "z");
        QJsonObject nested = project.value("object").toObject();
        nested.insert("b", QJsonObject{{"c", false}});
        QTest::newRow("nested replace") << QJsonArray{op("replace", "/project/object/b/c", false)} << QString()
                                        << with("object", nested);
        // The first operation is valid and changes the name before the second fails, as element 0
        // is 1 and not 2. The row proves that the earlier change doesn't reach the caller.
        QTest::newRow("failed test keeps nothing")
            << QJsonArray{op("replace", "/project/name", "z"), op("test", "/project/list/0", 2)} << kMismatch
            << QJsonObject{};
        QTest::newRow("passing test") << QJsonArray{op("test", "/project/list", QJsonArray{1, 2, 3}),
                                                    op("remove", "/project/name")}
                                      << QString() << [&] {
                                             QJsonObject removed = project;
                                             removed.remove("name");
                                             return wrap(removed);
                                         }();
        QString deep = QStringLiteral("/project");
        // The loop adds 64 tokens to "project", making 65. Cutting off the last "/x" leaves 64,
        // which passes the depth check and fails later because the members don't exist, so the two
        // error texts mark the exact boundary.
        for (int i = 1; i < 65; ++i)
            deep += QStringLiteral("/x");
        QTest::newRow("65 tokens") << QJsonArray{op("add", deep, 1)} << kDeep << QJsonObject{};
        deep.chop(2);
        QTest::newRow("64 tokens") << QJsonArray{op("add", deep, 1)} << kMismatch << QJsonObject{};
        QTest::newRow("__proto__") << QJsonArray{op("add", "/project/__proto__", 1)} << kProperty << QJsonObject{};
        QTest::newRow("nested constructor")
            << QJsonArray{op("add", "/project/object/constructor", 1)} << kProperty << QJsonObject{};
        // Reserved names are matched as whole decoded names. "prot~1otype" decodes to "prot/otype"
        // and "~0__proto__" to "~__proto__", and both are accepted as ordinary keys.
        QTest::newRow("escaped prototype")
            << QJsonArray{op("add", "/project/object/prot~1otype", 1)} << QString() << [&] {
                   QJsonObject object = project.value("object").toObject();
                   object.insert("prot/otype", 1);
                   return with("object", object);
               }();
        QTest::newRow("~0__proto__") << QJsonArray{op("add", "/project/~0__proto__", 1)} << QString()
                                     << with("~__proto__", 1);
    }

    void patchEdges()
    {
        QFETCH(QJsonArray, ops);
        QFETCH(QString, error);
        QFETCH(QJsonObject, expected);
        const QJsonObject base = smallBase();
        // Placed in the output beforehand, so a failed patch must leave exactly this object there.
        // An output that was cleared or half filled would show up as a difference.
        const QJsonObject marker{{"untouched", true}};
        QJsonObject result = marker;
        QString text;
        const bool applied = applyPatchOperations(base, ops, result, &text);
        QCOMPARE(text, error);
        QCOMPARE(applied, error.isEmpty());
        QCOMPARE(result, error.isEmpty() ? expected : marker);
        // Qt's JSON values share their data until written, so comparing with a fresh copy confirms
        // that patching a copy didn't write through to the caller's base.
        QCOMPARE(base, smallBase());
    }

    // The patched state is validated last, with the texts of the state check.
    void patchValidatesTheResult()
    {
        const QJsonObject base = realProject();
        QJsonObject result;
        QString text;
        // The member x already exists, so "add" overwrites it. The patched state is then read back
        // and also passes the state check when that is called by itself.
        QVERIFY(applyPatch(base, {op("add", "/project/backgroundPoints/0/x", 42.5)}, {}, result, &text));
        QCOMPARE(result.value("project")["backgroundPoints"][0]["x"].toDouble(), 42.5);
        QVERIFY(validateProjectState(result, {}, nullptr));

        QVERIFY(!applyPatch(base, {op("replace", "/project/schemaVersion", 11)}, {}, result, &text));
        QCOMPARE(text, QStringLiteral("局域网工程版本无效。"));
        // The "-" appends to the effects array. The operation has a valid form, but an empty
        // object isn't accepted as an effect, and the refusal has the same text as a wrong schema
        // version.
        QVERIFY(!applyPatch(base, {op("add", "/project/timeline/effects/-", QJsonObject{})}, {}, result, &text));
        QCOMPARE(text, QStringLiteral("局域网工程版本无效。"));
        QVERIFY(!applyPatch(base, {op("replace", "/project/name", 1)}, {}, result, &text));
        QCOMPARE(text, kMismatch);
    }

    // A moved lamp, or 16 scalars spread over the lamps, travel in under 1 % of the snapshot's bytes.
    void smallEditsAreSmallOnTheWire_data()
    {
        QTest::addColumn<int>("changes");
        QTest::newRow("one lamp's x") << 1;
        QTest::newRow("16 scalars") << 16;
    }

    void smallEditsAreSmallOnTheWire()
    {
        QFETCH(int, changes);
        ProjectDocument document;
        document.replaceWithGrid(25, 100, 10, 3);
        const QJsonObject before = wrap(projectDocumentToJson(document, false));
        std::vector<LightPoint>& points = document.mutableBackgroundPoints();
        // Spreads the changes evenly: with 2500 points and 16 changes the indices are 0, 156, 312
        // up to 2343. They stay distinct while there are at least as many points as changes, and
        // the operation count checked below depends on that.
        for (int i = 0; i < changes; ++i)
            points.at(std::size_t(i) * points.size() / std::size_t(changes)).x += 1;
        const QJsonObject after = wrap(projectDocumentToJson(document, false));
        const QJsonArray ops = diffDocuments(before, after);
        QCOMPARE(ops.size(), changes);
        // Both messages carry the same envelope, so the size comparison comes down to the
        // operations against the full document.
        const QJsonObject envelope{{"type", "patch"},
                                   {"connection_id", "c0000000-0000-4000-8000-00000000000c"},
                                   {"transport_id", "7abc0000-0000-4000-8000-00000000def7"},
                                   {"epoch", 2},
                                   {"workspace_id", "a0000000-0000-4000-8000-00000000000a"},
                                   {"command_id", "e0000000-0000-4000-8000-00000000000e"},
                                   {"stream_seq", 2}};
        QJsonObject patch = envelope;
        patch.insert("base_stream_seq", 1);
        patch.insert("ops", ops);
        QJsonObject snapshot = envelope;
        snapshot.insert("document", after);
        snapshot.insert("references", QJsonArray{});
        // Multiplying the patch size by 100 keeps the 1 % check in integers: a patch of 300 bytes
        // needs a snapshot of at least 30,000.
        QVERIFY(compact(patch).size() * 100 <= compact(snapshot).size());
    }

    // Random trees and random mutations: a non-empty diff always patches a into b with operations
    // that pass the format checks; an empty one means equal, or a change past the limits.
    void randomTreesRoundTrip()
    {
        const quint32 seed = propertySeed();
        JsonGenerator generator{QRandomGenerator(seed)};
        int patched = 0;
        for (int iteration = 0; iteration < 2000; ++iteration) {
            const QString where = QStringLiteral("seed %1 iteration %2").arg(seed).arg(iteration);
            // toObject() turns a scalar or an array into an empty object, and the next step
            // replaces that with one random member, so each iteration starts from a project with
            // something to mutate.
            QJsonObject a = wrap(generator.tree(0).toObject());
            if (a.value("project").toObject().isEmpty())
                a = wrap(QJsonObject{{generator.key(), generator.tree(1)}});
            QJsonValue mutated = generator.mutate(a.value("project"), 1);
            // The mutation may replace the root with a scalar or an array. It is put under a
            // random key then, since a project has to stay an object.
            if (!mutated.isObject())
                mutated = QJsonObject{{generator.key(), mutated}};
            const QJsonObject b = wrap(mutated);
            const QJsonArray ops = diffDocuments(a, b);
            if (ops.isEmpty()) {
                // diffDocuments doesn't say why it returned nothing, so the raw diff is run again.
                // Unless the documents are equal, it must exceed the operation count or the byte
                // limit; anything else means a lost change.
                QJsonArray all;
                diffJsonValue(a.value("project"), b.value("project"), "/project", all);
                QVERIFY2(a == b || all.size() > kLanPatchOperationLimit || compact(all).size() > kLanPatchByteLimit,
                         qPrintable(where));
                continue;
            }
            ++patched;
            QJsonObject result;
            QString text;
            // Uses the step without the project state check, because random trees aren't valid
            // projects.
            QVERIFY2(applyPatchOperations(a, ops, result, &text), qPrintable(where + QStringLiteral(": ") + text));
            QVERIFY2(result == b, qPrintable(where + QStringLiteral(": ") + QString::fromUtf8(compact(ops))));
        }
        // Keeps the test from passing emptily: if most iterations gave an empty diff, the round
        // trip would hardly be exercised.
        QVERIFY(patched > 1000);
    }

    // Real documents before and after model edits: the patch gives the edited state, which validates.
    void projectEditsRoundTrip()
    {
        const quint32 seed = propertySeed();
        QRandomGenerator random(seed);
        for (int iteration = 0; iteration < 200; ++iteration) {
            ProjectDocument document;
            document.replaceWithGrid(3 + int(random.bounded(4)), 4, 10, 3);
            const QJsonObject before = wrap(projectDocumentToJson(document, false));
            std::vector<LightPoint>& points = document.mutableBackgroundPoints();
            LightPoint& lamp = points.at(random.bounded(int(points.size())));
            // Every branch must really change the document, since an empty diff fails the test
            // below. That is why x moves by at least 1, while y may move by 0.
            switch (random.bounded(4)) {
            case 0:
                lamp.x += 1 + random.bounded(50);
                lamp.y -= random.bounded(50);
                break;
            case 1:
                // Adds 1 to 255 and wraps at 256, so the result never equals the old value: 200 +
                // 1 + 99 = 300 becomes 44.
                lamp.color.r = quint8(lamp.color.r + 1 + random.bounded(255));
                break;
            case 2:
                document.mutableLayerSettings().layers.front().name = "renamed";
                break;
            default: {
                LayerSettings& layers = document.mutableLayerSettings();
                // Copied by value so that the new id and name leave the first layer as it was.
                DesignLayer layer = layers.layers.front();
                layer.id = "lamps-second";
                layer.name = "second";
                layers.layers.push_back(layer);
            }
            }
            const QJsonObject after = wrap(projectDocumentToJson(document, false));
            const QString where = QStringLiteral("seed %1 iteration %2").arg(seed).arg(iteration);
            const QJsonArray ops = diffDocuments(before, after);
            QVERIFY2(!ops.isEmpty(), qPrintable(where));
            QJsonObject result;
            QString text;
            // Unlike the random trees, these are real project states, so the full applyPatch is
            // used and the result must also pass the state check.
            QVERIFY2(applyPatch(before, ops, {}, result, &text), qPrintable(where + QStringLiteral(": ") + text));
            QVERIFY2(result == after, qPrintable(where));
        }
    }
};

ORVANE_TEST_GUILESS_MAIN(TestLanJsonPatch)
#include "tst_lanjsonpatch.moc"
