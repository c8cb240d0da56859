// Collecting every page of a cloud list: the page requests, the bounds and the faults.
#include "cloud/workspace/FetchAllPages.h"

#include "cloud/client/CloudClient.h"
#include "i18n/UiLanguage.h"
#include "support/LoopbackCloudFixture.h"

#include <QJsonArray>
#include <QTest>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A list of `total` records served `perPage` at a time; `endless` announces a next page always.
LoopbackHttpServer::Handler pagedList(int total, int perPage, bool endless = false)
{
    // The captures are copies because the server calls this handler for later requests, when
    // pagedList() has returned and its parameters are gone.
    return [=](const LoopbackRequest& request) {
        const int page = request.queryItem(QStringLiteral("page")).toInt();
        QJsonArray results;
        // Pages count from 1 and the ids run on across them. With 7 records at 3 a page, page 3
        // runs from 6 up to min(7, 9) and yields id 6 alone; an empty list yields an empty array.
        for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
            results.append(QJsonObject{{"id", i}});
        // A full last page must not announce another: 10 * 1000 < 10000 is false, so page 10 sends
        // a null link and the collection ends after ten requests.
        const bool more = endless || page * perPage < total;
        return LoopbackReply::json(
            200, QJsonObject{{"count", total},
                             {"results", results},
                             {"next", more ? QJsonValue(QStringLiteral("/elsewhere/")) : QJsonValue()}});
    };
}

} // namespace

// Each test installs its own handler on the fixture's server and then collects through the
// fixture's client. Qt Test runs init() and cleanup() around every data row, so request counts
// start afresh for each one.
class TestFetchAllPages : public QObject, private LoopbackCloudFixture {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The expected errors are compared as exact Chinese texts, so the language must be set
        // before each test.
        setUiLanguage(false);
        QVERIFY(startServer());
        connectClient();
    }
    void cleanup() { stopCloud(); }

    void collects_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("perPage");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");

        QTest::newRow("one page") << 3 << 5 << 1 << "";
        QTest::newRow("several pages") << 7 << 3 << 3 << "";
        QTest::newRow("empty list") << 0 << 5 << 1 << "";
        QTest::newRow("exactly 10000 records") << 10000 << 1000 << 10 << "";
        // One record more than the row above tips the limit. The first ten pages hold exactly
        // 10000 records, so the error comes only with the eleventh page, although every page
        // already announces the total in "count".
        QTest::newRow("10001 records") << 10001 << 1000 << 11 << "结果过多，请先缩小范围。";
    }

    void collects()
    {
        QFETCH(int, total);
        QFETCH(int, perPage);
        QFETCH(int, requests);
        QFETCH(QString, error);
        server->handle("GET", QStringLiteral("/api/v1/items/"), pagedList(total, perPage));

        const CloudResponse response = fetchAllPages(*client, QStringLiteral("/api/v1/items/"));

        QCOMPARE(response.error, error);
        // The count goes by path without the query, so it adds up the requests for all page
        // numbers.
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/v1/items/")), requests);
        QVERIFY(!response.storeFailed);
        if (error.isEmpty()) {
            QCOMPARE(response.status, 200);
            const QJsonArray results = response.body.value(QLatin1String("results")).toArray();
            QCOMPARE(results.size(), total);
            // The last id shows that the final page was appended after the others: 7 records end
            // with id 6. An empty list has no last element to read.
            if (total > 0)
                QCOMPARE(results.last().toObject().value(QLatin1String("id")).toInt(), total - 1);
            // The merged body is built anew: the "count" and "next" of the single pages must not
            // reach the caller.
            QCOMPARE(response.body.keys(), QStringList{QStringLiteral("results")});
        } else {
            // Exceeding the limit gives no partial list: the records already collected are
            // dropped, and status 0 marks an error that no HTTP reply carried.
            QCOMPARE(response.status, 0);
            QVERIFY(response.body.isEmpty());
        }
        // Pages are asked for by number, never by the service's link.
        QCOMPARE(server->requestCount("GET", QStringLiteral("/elsewhere/")), 0);
    }

    void pageParameterJoinsAnExistingQuery()
    {
        server->handle("GET", QStringLiteral("/api/v1/team/"), pagedList(1, 5));
        QVERIFY(fetchAllPages(*client, QStringLiteral("/api/v1/team/?managers=1")).ok());
        const QList<LoopbackRequest> requests = server->requests(QStringLiteral("/api/v1/team/"));
        QCOMPARE(requests.size(), 1);
        // The path already has a query, so the page number must follow with "&"; a second "?"
        // would spoil the managers value.
        QCOMPARE(requests.first().query, QStringLiteral("managers=1&page=1"));
    }

    void stopsAfter334Pages()
    {
        // One record a page keeps this far below the record limit: 334 pages bring 334 records, so
        // only the page limit can end the endless list.
        server->handle("GET", QStringLiteral("/api/v1/items/"), pagedList(1000000, 1, true));
        const CloudResponse response = fetchAllPages(*client, QStringLiteral("/api/v1/items/"));
        QCOMPARE(response.error, QStringLiteral("分页结果超过限制。"));
        QCOMPARE(response.status, 0);
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/v1/items/")), 334);
        // The last request asked for page 334, so the numbers ran from 1 without gaps and no page
        // 335 was fetched.
        QCOMPARE(server->requests().last().queryItem(QStringLiteral("page")), QStringLiteral("334"));
    }

    void nextWithoutResultsIsInvalid()
    {
        server->handle("GET", QStringLiteral("/api/v1/items/"), [](const LoopbackRequest& request) {
            // Page 1 is sound with two records; page 2 is empty yet announces more. The fault
            // therefore shows on the second request, which the count below confirms.
            const bool first = request.queryItem(QStringLiteral("page")) == QLatin1String("1");
            return LoopbackReply::json(200, QJsonObject{{"results", first ? QJsonArray{1, 2} : QJsonArray()},
                                                        {"next", QStringLiteral("/more/")}});
        });
        const CloudResponse response = fetchAllPages(*client, QStringLiteral("/api/v1/items/"));
        QCOMPARE(response.error, QStringLiteral("服务分页结果无效。"));
        QCOMPARE(server->requestCount("GET", QStringLiteral("/api/v1/items/")), 2);
    }

    void failedPagePassesUnchanged()
    {
        server->route("GET", QStringLiteral("/api/v1/items/"),
                      LoopbackReply::json(500, QJsonObject{{"detail", QStringLiteral("broken")}}));
        // The same request made directly gives the reference: the collected response must carry
        // the client's own error text and body, not a paging text.
        const CloudResponse direct = client->request("GET", QStringLiteral("/api/v1/items/?page=1"));
        const CloudResponse response = fetchAllPages(*client, QStringLiteral("/api/v1/items/"));
        QCOMPARE(response.status, 500);
        QCOMPARE(response.error, direct.error);
        QVERIFY(!response.error.isEmpty());
        QCOMPARE(response.body, direct.body);
    }

    void limitTextsFollowTheLanguage()
    {
        setUiLanguage(true);
        server->handle("GET", QStringLiteral("/api/v1/items/"), [](const LoopbackRequest&) {
            return LoopbackReply::json(200, QJsonObject{{"results", QJsonArray()}, {"next", QStringLiteral("x")}});
        });
        // Here the very first page is empty and announces another, which is invalid just as it is
        // on a later page.
        QCOMPARE(fetchAllPages(*client, QStringLiteral("/api/v1/items/")).error,
                 QStringLiteral("The service's paging is invalid."));
        // A failed comparison returns before this line; init() then sets the language for the next
        // test.
        setUiLanguage(false);
    }
};

ORVANE_TEST_GUILESS_MAIN(TestFetchAllPages)
#include "tst_fetchallpages.moc"
