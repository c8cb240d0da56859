// Requests and pass records of the directional effect editor.
#include "effects/DirectionalEffectPasses.h"

#include <algorithm>

namespace orvane {

// Turns editor settings into a generation request and a request into the record that later passes
// build on. The caller keeps the list of records: it passes the list in with the settings,
// generates, and appends the new record after a success, so the order stays oldest first.
int effectActionDirection(int pressedDirection, bool wholeMode)
{
    return wholeMode ? WholeColor : pressedDirection;
}

DirectionalEffectRequest directionalEffectRequest(const DirectionalEffectSettings& settings,
                                                  const std::vector<DirectionalEffectPass>& passes)
{
    DirectionalEffectRequest request;
    request.direction = effectActionDirection(settings.pressedDirection, settings.wholeMode);
    request.palette = settings.palette;
    request.frameCount = settings.frameCount;
    request.frameDurationMs = settings.frameDurationMs;
    request.rows = settings.rows;
    request.columns = settings.columns;
    request.effectIndex = settings.effectIndex;
    request.channelMode = settings.whiteChannel ? 2 : 1;
    request.passes = passes;
    return request;
}

DirectionalEffectPass directionalEffectPass(const DirectionalEffectRequest& request)
{
    // Filled by position, so the order must follow the struct's fields; swapped rows and columns
    // would still compile.
    return DirectionalEffectPass{request.direction,   request.palette, request.frameCount,
                                 request.channelMode, request.rows,    request.columns};
}

int directionalFrameCountMaximum(std::uint64_t capacity, std::uint64_t generated)
{
    // Tested first because the unsigned subtraction below would wrap to a huge count.
    if (generated >= capacity)
        return 1;
    return int(std::clamp<std::uint64_t>(capacity - generated, 1, MaxDirectionalFramesPerPass));
}

} // namespace orvane
