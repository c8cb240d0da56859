// How lamps added by a copy or an array are wired: the choice of the added-lamp wiring widget.
#pragma once

namespace orvane {

struct CopiedWiringOptions {
    static constexpr int ContinueAfterLastLamp = 0; // continue the source port, then empty later ports
    static constexpr int NextFreePort = 1;          // the first empty port after the source port
    static constexpr int NewController = 2;         // one added controller of the source model
    static constexpr int NoWiring = 3;

    int mode = ContinueAfterLastLamp;
    int controllerIndex = -1; // source controller; -1: none, added controllers follow the drawing model
    int sourcePortIndex = 0;
    bool expandWithSameModel = false; // add controllers of the same model when capacity runs out

    friend bool operator==(const CopiedWiringOptions&, const CopiedWiringOptions&) = default;
};

} // namespace orvane
