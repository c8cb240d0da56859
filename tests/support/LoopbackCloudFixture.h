// A loopback double of the cloud service and a client that talks to it, for tests of anything that
// goes through the cloud client.
#pragma once

#include "cloud/client/CloudClient.h"
#include "support/LoopbackHttpServer.h"

#include <memory>
#include <utility>

namespace orvane::testing {

// Mixed into a test class: startServer() (routes may follow) and connectClient() in init(),
// stopCloud() in cleanup().
class LoopbackCloudFixture {
protected:
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<CloudClient> client;

    // False when the double found no free port.
    bool startServer()
    {
        server = std::make_unique<LoopbackHttpServer>();
        return server->port() != 0;
    }

    // Without a store the client keeps its session in memory only.
    void connectClient(std::shared_ptr<CloudSessionStore> store = {})
    {
        client = std::make_shared<CloudClient>(server->baseUrl(), std::move(store));
    }

    // The client goes first: its last requests still wait on the double.
    void stopCloud()
    {
        client.reset();
        server.reset();
    }
};

} // namespace orvane::testing
