// Designs of wired line lamps as users build them: lines of 1,000 lamps on a grid of positions,
// each lamp joined to the next by an edge and every lamp routed to a controller port.
#pragma once

#include "model/ProjectDocument.h"

#include <QFile>
#include <QString>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace orvane::bench {

inline ProjectDocument wiredDesign(std::uint64_t lamps, std::uint64_t perLine = 1000, Color lampColor = {})
{
    ProjectDocument doc;
    auto& graphs = doc.mutableGraphs();
    auto& controllers = doc.mutableControllers();
    const std::uint64_t lines = (lamps + perLine - 1) / perLine;
    graphs.reserve(lines);
    std::uint64_t id = 0;
    ControllerRecord* controller = nullptr;
    std::uint64_t portFill = 0;
    std::size_t port = 0;
    for (std::uint64_t g = 0; g < lines; ++g) {
        const std::uint64_t count = std::min(perLine, lamps - g * perLine);
        if (!controller || (port + 1 == controller->portRoutes.size() && portFill + count > 65535)) {
            ControllerRecord record;
            record.key = "controller-" + std::to_string(controllers.size() + 1);
            record.modelId = "vq-px-16";
            record.modelName = "VQ-PX-16";
            record.portCount = 16;
            record.maxPixelsPerPort = 65535;
            record.maxPixelsTotal = 1048560;
            record.portRoutes.resize(16);
            controllers.push_back(std::move(record));
            controller = &controllers.back();
            port = 0;
            portFill = 0;
        } else if (portFill + count > 65535) {
            ++port;
            portFill = 0;
        }
        LightGraph graph;
        graph.id = int(g + 1);
        graph.name = "Line " + std::to_string(g + 1);
        graph.layerId = "lamps-default";
        graph.controllerIndex = int(controllers.size() - 1);
        graph.portIndex = int(port);
        graph.points.resize(count);
        graph.edges.reserve(count);
        auto& route = controller->portRoutes[port].mutableIds();
        for (std::uint64_t i = 0; i < count; ++i) {
            LightPoint& point = graph.points[i];
            point.id = ++id;
            point.lampId = id;
            point.x = 12.5 * double(i % 500) + 3.25;
            point.y = 12.5 * double(g) + 6.0 * double(i / 500);
            point.radius = 2;
            point.color = lampColor;
            route.push_back(point.lampId);
            if (i > 0)
                graph.edges.push_back(LightEdge{point.id - 1, point.id, Color{96, 116, 140, 255, 0}});
        }
        portFill += count;
        graphs.push_back(std::move(graph));
    }
    return doc;
}

inline std::int64_t procStatusBytes(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    std::int64_t value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtoll(line + length, nullptr, 10) * 1024;
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Starts measuring peak residency afresh (the kernel resets VmHWM to the current size).
inline void resetPeakResident()
{
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

struct ResidentGrowth {
    std::int64_t peak = -1;  // VmHWM above the resident size when the work started
    std::int64_t after = -1; // VmRSS after the work above that size
};

// Runs `work` in a child process and reports how far its resident size grew. Whatever the parent
// holds stays out of the figures: they are measured from the child's size when the work starts.
inline ResidentGrowth residentGrowthInChild(const std::function<void()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        // Memory the parent freed but kept would be reused unseen: give it back first.
        malloc_trim(0);
        resetPeakResident();
        const std::int64_t start = procStatusBytes("VmRSS:");
        work();
        ResidentGrowth growth{procStatusBytes("VmHWM:") - start, procStatusBytes("VmRSS:") - start};
        const bool sent = write(channel[1], &growth, sizeof growth) == sizeof growth;
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    ResidentGrowth growth;
    if (read(channel[0], &growth, sizeof growth) != sizeof growth)
        growth = {};
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return growth;
}

} // namespace orvane::bench
