// A controller publishing on a scripted interconnect service: the routes of one connection edited by
// either end, and the small documents the publication tests publish.
#pragma once

#include "AssetStore.h"
#include "InterconnectService.h"
#include "interconnect/InterconnectController.h"
#include "support/DocumentBuilders.h"

#include <QJsonDocument>
#include <QList>

namespace orvane::test {

using testing::documentWithLines;
using testing::numberedLine;
using testing::residentFrame;

inline ProjectDocument plainDocument()
{
    return documentWithLines({numberedLine(1, 4)});
}

// Adds one effect with one resident frame of four lamps.
inline void addWave(ProjectDocument& document)
{
    EffectRecord effect;
    effect.id = 1;
    effect.name = "wave";
    AnimationFrame frame = residentFrame(4);
    frame.id = 1;
    effect.frames.push_back(frame);
    document.effects.push_back(effect);
}

// A design whose only animation asset names a file that does not exist, so its preparation fails.
inline ProjectDocument documentWithMissingClip()
{
    ProjectDocument document = plainDocument();
    AnimationAsset asset;
    asset.id = "31111111-2222-4333-8444-555555555501";
    asset.name = "missing clip";
    asset.path = "gone.mp4";
    document.mutableAnimationAuthoring().assets.push_back(asset);
    return document;
}

// The loopback service with its routes; a test class derives from it beside QObject.
class PublicationFixture {
protected:
    LoopbackInterconnect loopback;
    std::unique_ptr<LoopbackHttpServer>& server = loopback.server;
    std::shared_ptr<CloudClient>& client = loopback.client;
    std::unique_ptr<InterconnectService>& service = loopback.service;

    static QString statePath() { return interop(QStringLiteral("connections/%1/state/").arg(kConnection)); }
    static QString editorPath() { return interop(QStringLiteral("connections/%1/editor/").arg(kConnection)); }
    static QString fallbackPath()
    {
        return interop(QStringLiteral("connections/%1/transport/fallback/").arg(kConnection));
    }

    QJsonObject connection(const QString& editor, int epoch = 1) const
    {
        QJsonObject entry = connectionEntry(kConnection, "active", service->endpointId, kPeer);
        entry.insert("editor_endpoint_id", editor);
        entry.insert("epoch", epoch);
        return entry;
    }

    QString self() const { return service->endpointId; }

    // Signs in (as an uploader when media are published) and routes a connection edited by `editor`.
    bool prepare(const QString& editor, int epoch = 1, bool uploader = false)
    {
        if (!(uploader ? signInUploader(*server, *client) : signIn(*client, *server)))
            return false;
        service->routeAll();
        server->route("GET", interop(QStringLiteral("connections/")),
                      LoopbackReply::json(200, results({connection(editor, epoch)})));
        server->route("GET", statePath(), LoopbackReply::json(200, stateReply(0, editor, epoch)));
        server->route("POST", statePath(), LoopbackReply::json(200, stateReply(1, editor, epoch)));
        return true;
    }

    // As prepare() for this end as the editor, with the publications answered in turn by `answers`.
    bool prepareWithPublicationAnswers(const QList<LoopbackReply>& answers)
    {
        if (!prepare(self()))
            return false;
        server->route("POST", statePath(), answers);
        return true;
    }

    // Puts the controller on the test's clock, publishing the plain document.
    static void onTestClock(InterconnectController& controller, const qint64& now)
    {
        controller.setClockForTest([&now] { return now; });
        controller.setDocumentSource([] { return plainDocument(); });
    }

    // As prepare() for this end as the editor, with a service that offers the LAN transport.
    bool prepareWithLanTransport()
    {
        if (!prepare(self(), 1))
            return false;
        QJsonObject caps = capabilities();
        caps.insert("transport", QJsonObject{{"protocol", "lan-sync1"}});
        server->route("GET", interop(QStringLiteral("capabilities/")), LoopbackReply::json(200, caps));
        server->route("GET", interop(QStringLiteral("connections/%1/transport/").arg(kConnection)),
                      LoopbackReply::json(200, {}));
        return true;
    }

    bool online(InterconnectController& controller) { return service->bringOnlineAndSettle(controller, 1); }

    // Online, with the first publication of the project answered.
    bool publishedOnce(InterconnectController& controller)
    {
        return online(controller) && QTest::qWaitFor([&] { return posts() == 1; }, kWait) && settle(controller);
    }

    QList<QJsonObject> postedStates() const
    {
        QList<QJsonObject> bodies;
        for (const LoopbackRequest& request : server->requests()) {
            if (request.method == "POST" && request.path == statePath())
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    int posts() const { return server->requestCount("POST", statePath()); }
};

} // namespace orvane::test
