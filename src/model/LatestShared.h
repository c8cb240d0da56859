// One shared value that threads read and replace whole, newest wins.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace orvane {

// Holds the latest of a series of immutable values (a memo of the last measured list, say). A
// reader gets its own reference, so a value stays alive while in use after a newer one replaced it.
template<typename T>
class LatestShared {
public:
    std::shared_ptr<const T> newest() const
    {
        const std::lock_guard lock(m_mutex);
        return m_value;
    }

    void keep(std::shared_ptr<const T> value)
    {
        std::shared_ptr<const T> replaced; // let go of outside the lock
        const std::lock_guard lock(m_mutex);
        replaced = std::exchange(m_value, std::move(value));
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const T> m_value;
};

} // namespace orvane
