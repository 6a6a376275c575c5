#pragma once
// A test option beside the dispatcher's table for the life of the object.
#include "option_table.h"

namespace engine_testing {

class ScopedOption {
public:
    explicit ScopedOption(engine::Option option) : m_option(option) { engine::setExtraOptionForTests(&m_option); }
    ~ScopedOption() { engine::setExtraOptionForTests(nullptr); }
    ScopedOption(const ScopedOption&) = delete;
    ScopedOption& operator=(const ScopedOption&) = delete;

private:
    engine::Option m_option;
};

}  // namespace engine_testing
