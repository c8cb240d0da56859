// JSON Patch between project states, restricted to what the LAN channel needs: four operations, paths
// below the project, canonical array positions and hard limits checked before anything is applied.
#include "lansync/LanJsonPatch.h"

#include "lansync/LanProjectState.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace orvane {

namespace {

// Lets a check fail in one statement: the text is stored if the caller gave a place for it, and
// the constant false becomes the caller's own result.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Used for "remove", which must have exactly these two members: applyPatchOperations() refuses a
// removal that carries a value.
QJsonObject operation(const QString& op, const QString& path)
{
    return {{QStringLiteral("op"), op}, {QStringLiteral("path"), path}};
}

// Used for "add" and "replace", which the receiver accepts only with exactly these three members.
QJsonObject operation(const QString& op, const QString& path, const QJsonValue& value)
{
    return {{QStringLiteral("op"), op}, {QStringLiteral("path"), path}, {QStringLiteral("value"), value}};
}

// Matches whole tokens only, so a key that merely contains one of these names, such as
// "constructorId", stays usable.
bool isForbiddenToken(const QString& token)
{
    return token == QLatin1String("__proto__") || token == QLatin1String("prototype") ||
           token == QLatin1String("constructor");
}

// A position written in canonical decimal: digits only, no sign, no leading zero.
bool readPosition(const QString& token, qint64& position)
{
    bool ok = false;
    // Text that is not a number, or one too large for 64 bits, clears `ok`; `position` must then
    // not be used.
    position = token.toLongLong(&ok);
    // Printing the number again exposes other spellings: "01" and "+1" both parse to 1 but print
    // as "1", so they are refused, and each array element has one possible token.
    return ok && position >= 0 && QString::number(position) == token;
}

// True for a pair that needs no walk: equal scalars. Containers are walked, not compared whole.
bool isEqualScalar(const QJsonValue& a, const QJsonValue& b)
{
    return !a.isObject() && !a.isArray() && a == b;
}

// Lowers `budget` by a lower bound of the value's compact size (every value at least one byte, every
// member its key, quotes and colon) and stops as soon as it runs out, so a huge value is never serialised
// only to learn that it is too big.
bool fitsLowerBound(const QJsonValue& value, qint64& budget)
{
    // For {"a":"bc"} the object costs 1, the key 1 + 3 and the string 1 + 2, which makes 8 against
    // 10 real bytes. The estimate may be too low but never too high, so a false result means that
    // the value really exceeds the limit.
    budget -= 1;
    if (budget < 0)
        return false;
    if (value.isString()) {
        // Counts UTF-16 units, of which each needs at least one byte in UTF-8, so the sum remains
        // a lower bound for text outside ASCII and for escaped characters.
        budget -= value.toString().size();
        return budget >= 0;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array) {
            if (!fitsLowerBound(element, budget))
                return false;
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // May take the budget below zero without a check of its own, because the recursive
            // call tests it first thing.
            budget -= it.key().size() + 3;
            if (!fitsLowerBound(it.value(), budget))
                return false;
        }
    }
    return true;
}

} // namespace

QString escapePointerToken(const QString& key)
{
    QString escaped = key;
    // "~" has to go first. "a/b" becomes "a~1b"; in the other order the "~" of that "~1" would be
    // escaped again, giving "a~01b", which the receiver reads as the key "a~1b".
    escaped.replace(QLatin1Char('~'), QLatin1String("~0"));
    escaped.replace(QLatin1Char('/'), QLatin1String("~1"));
    return escaped;
}

// Recurses through matching containers and appends an operation only where the two sides part.
// Arrays are never given an "add" or "remove" of single elements, so no operation shifts the
// position that a later one names.
void diffJsonValue(const QJsonValue& before, const QJsonValue& after, const QString& path, QJsonArray& ops)
{
    // The list may grow past the limit on purpose: a size of 129 or more is the mark by which
    // diffDocuments() recognises an overflow and drops the whole patch.
    if (ops.size() > kLanPatchOperationLimit)
        return;
    // Containers are walked, not compared whole first: an equal pair appends nothing anyway, and
    // comparing at every level would walk the same subtree once per ancestor.
    if (before.isObject() && after.isObject()) {
        const QJsonObject a = before.toObject();
        const QJsonObject b = after.toObject();
        // Keys that vanished are removed first, then the loop over `b` handles changed and new
        // ones. {"x":1,"y":2} to {"y":3,"z":4} yields remove x, replace y, add z.
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key()))
                ops.append(operation(QStringLiteral("remove"), path + QLatin1Char('/') + escapePointerToken(it.key())));
        }
        for (auto it = b.begin(); it != b.end() && ops.size() <= kLanPatchOperationLimit; ++it) {
            const auto found = a.constFind(it.key());
            if (found != a.constEnd() && isEqualScalar(found.value(), it.value()))
                continue;
            const QString child = path + QLatin1Char('/') + escapePointerToken(it.key());
            if (found != a.constEnd())
                diffJsonValue(found.value(), it.value(), child, ops);
            else
                ops.append(operation(QStringLiteral("add"), child, it.value()));
        }
        return;
    }
    // Only arrays of equal length are compared by index. [1,2,3] to [1,5,3] gives one "replace" at
    // position 1, while [1,2] to [1,2,3] falls through and replaces the whole array.
    if (before.isArray() && after.isArray() && before.toArray().size() == after.toArray().size()) {
        const QJsonArray a = before.toArray();
        const QJsonArray b = after.toArray();
        for (qsizetype i = 0; i < a.size() && ops.size() <= kLanPatchOperationLimit; ++i) {
            const QJsonValue x = a.at(i);
            const QJsonValue y = b.at(i);
            if (!isEqualScalar(x, y))
                diffJsonValue(x, y, path + QLatin1Char('/') + QString::number(i), ops);
        }
        return;
    }
    // Reached by scalars, by values of different types and by arrays of different length. Equality
    // has to be tested here because the project values passed in by diffDocuments() went through
    // no earlier comparison.
    if (before == after)
        return;
    ops.append(operation(QStringLiteral("replace"), path, after));
}

QJsonArray diffDocuments(const QJsonObject& before, const QJsonObject& after)
{
    QJsonArray ops;
    diffJsonValue(before.value(QLatin1String("project")), after.value(QLatin1String("project")),
                  QStringLiteral("/project"), ops);
    qint64 budget = kLanPatchByteLimit;
    // Ordered by cost: the count, then the estimate that gives up early, and the exact
    // serialisation only for a patch that may still fit.
    if (ops.size() > kLanPatchOperationLimit || !fitsLowerBound(ops, budget) ||
        QJsonDocument(ops).toJson(QJsonDocument::Compact).size() > kLanPatchByteLimit)
        return {};
    return ops;
}

// The JSON containers are values, so a change deep down has to be carried back up: each level
// takes the child out, lets the recursion change it and stores it again. Replacing /project/a/0
// descends through "project" and "a", changes position 0 and rebuilds both on the way back.
// Containers are put back after a failure too, so `value` keeps its shape whatever the result.
bool applyPatchStep(QJsonValue& value, const QStringList& tokens, int depth, const QString& op,
                    const QJsonValue& operand)
{
    const QString& token = tokens.at(depth);
    const bool last = depth + 1 == tokens.size();
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // Released from `value` so the object below is changed in place, not copied once more.
        value = QJsonValue();
        bool applied = true;
        const auto found = object.find(token);
        // An existing last key accepts all four operations, "add" overwriting it like "replace". A
        // missing key accepts "add" alone, and a missing key on the way there fails, since parents
        // are not created.
        if (found != object.end() && last) {
            if (op == QLatin1String("test"))
                applied = found.value() == operand;
            else if (op == QLatin1String("remove"))
                object.erase(found);
            else
                found.value() = operand;
        } else if (found != object.end()) {
            QJsonValue child = found.value();
            found.value() = QJsonValue();
            applied = applyPatchStep(child, tokens, depth + 1, op, operand);
            object.insert(token, child);
        } else if (last && op == QLatin1String("add")) {
            object.insert(token, operand);
        } else {
            applied = false;
        }
        value = object;
        return applied;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        value = QJsonValue();
        const qint64 n = array.size();
        const bool append = last && op == QLatin1String("add");
        qint64 position = -1;
        bool applied = true;
        // "-" names the place after the last element and makes sense only for an "add"; anywhere
        // else it reaches readPosition() and fails as a number.
        if (token == QLatin1String("-") && append)
            position = n;
        else if (!readPosition(token, position))
            applied = false;
        // With three elements, position 3 is valid for an "add", which appends, and for nothing
        // else; position 4 is refused for every operation. This check keeps the array calls below
        // within bounds.
        if (applied && (position > n || (position == n && !append)))
            applied = false;
        if (applied && last) {
            if (op == QLatin1String("test"))
                applied = array.at(position) == operand;
            else if (op == QLatin1String("add"))
                array.insert(position, operand);
            else if (op == QLatin1String("replace"))
                array.replace(position, operand);
            else
                array.removeAt(position);
        } else if (applied) {
            QJsonValue child = array.at(position);
            array.replace(position, QJsonValue());
            applied = applyPatchStep(child, tokens, depth + 1, op, operand);
            array.replace(position, child);
        }
        value = array;
        return applied;
    }
    // A scalar has nothing below it, so a path that leads through one fails.
    return false;
}

// Works on its own copy and assigns `result` in the last step, so a patch that fails halfway
// leaves no trace in `result`.
bool applyPatchOperations(const QJsonObject& base, const QJsonArray& ops, QJsonObject& result, QString* error)
{
    if (ops.isEmpty() || ops.size() > kLanPatchOperationLimit ||
        QJsonDocument(ops).toJson(QJsonDocument::Compact).size() > kLanPatchByteLimit)
        return fail(error, QStringLiteral("局域网补丁超过限制。"));
    static const QRegularExpression loneTilde(QStringLiteral("~(?![01])"));
    QJsonValue value(base);
    // The operations run in sequence on the same value, so each one sees what the earlier ones did
    // and a "test" can check an intermediate state.
    for (const QJsonValue& entry : ops) {
        if (!entry.isObject())
            return fail(error, QStringLiteral("补丁格式无效。"));
        const QJsonObject operation = entry.toObject();
        const QString op = operation.value(QLatin1String("op")).toString();
        const QString path = operation.value(QLatin1String("path")).toString();
        const bool remove = op == QLatin1String("remove");
        const bool known =
            remove || op == QLatin1String("add") || op == QLatin1String("replace") || op == QLatin1String("test");
        // The member count and the presence of "value" together pin the exact form: two members
        // without it for "remove", three with it for the others. Any extra member fails. The slash
        // after "project" means that the project as a whole cannot be the target.
        if (!known || !path.startsWith(QLatin1String("/project/")) || operation.size() != (remove ? 2 : 3) ||
            operation.contains(QLatin1String("value")) == remove || loneTilde.match(path).hasMatch())
            return fail(error, QStringLiteral("补丁操作无效。"));
        QStringList tokens = path.mid(1).split(QLatin1Char('/'));
        // Bounds the recursion of applyPatchStep(), which goes one level deeper per token. The
        // leading "project" counts as a token as well.
        if (tokens.size() > kLanPatchTokenLimit)
            return fail(error, QStringLiteral("补丁路径过深。"));
        for (QString& token : tokens) {
            // The reverse of escapePointerToken(), in reverse order: "~01" stands for the key
            // "~1", and decoding "~0" first would turn it into "/". Splitting came earlier, so a
            // decoded slash stays inside its token.
            token.replace(QLatin1String("~1"), QLatin1String("/"));
            token.replace(QLatin1String("~0"), QLatin1String("~"));
            if (isForbiddenToken(token))
                return fail(error, QStringLiteral("补丁属性无效。"));
        }
        if (!applyPatchStep(value, tokens, 0, op, operation.value(QLatin1String("value"))))
            return fail(error, QStringLiteral("补丁基线不匹配。"));
    }
    result = value.toObject();
    return true;
}

bool applyPatch(const QJsonObject& base, const QJsonArray& ops, const QJsonArray& references, QJsonObject& result,
                QString* error)
{
    QJsonObject patched;
    if (!applyPatchOperations(base, ops, patched, error))
        return false;
    // Written before the validation, so when that fails `result` already holds the patched state
    // and the caller must ignore it.
    result = patched;
    return validateProjectState(result, references, error);
}

} // namespace orvane
