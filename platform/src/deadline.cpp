/*
 * Computes the milliseconds left until a deadline: 0 once it has passed or without a clock.
 */
#include "platform/deadline.h"

namespace platform {

std::uint64_t Deadline::remainingMs() const {
    if (m_clock == nullptr) return 0;
    const std::uint64_t now = m_clock->millis();
    return now >= m_at ? 0 : m_at - now;
}

}  // namespace platform
