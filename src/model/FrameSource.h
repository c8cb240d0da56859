// Abstract producer of frame colours, plus the shared read-only colour list it hands out.
#pragma once

#include "model/Color.h"

#include <QMetaType>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvane {

// One frame's colours in project lamp order; never written after it is handed out.
using ColorRead = std::shared_ptr<const std::vector<Color>>;

// Reports a buffer behind a frame source: the owner address is only an identity.
using ByteVisitor = std::function<void(const void* owner, std::uint64_t bytes)>;

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The colours of one frame of this source.
    virtual ColorRead read(std::uint64_t frameIndex) const = 0;
    // Stored (encoded or in-memory) frame data behind the source.
    virtual void visitStoredBytes(const ByteVisitor& visitor) const = 0;
    // Every colour buffer the source keeps in memory, with its allocated size.
    virtual void visitResidentBytes(const ByteVisitor& visitor) const = 0;
};

} // namespace orvane

Q_DECLARE_METATYPE(orvane::ColorRead)
