#pragma once
// A test option in the option chain of the test's engine for the life of the
// object: in place of the row of its keyword, or after the last row when no
// row has it.
#include <algorithm>
#include <string_view>
#include <vector>

#include "engine_test_support.h"
#include "option_table.h"

namespace engine_testing {

class ScopedOption {
public:
    explicit ScopedOption(engine::Option option) : m_table(engine::optionTable().begin(), engine::optionTable().end()) {
        auto row = std::find_if(m_table.begin(), m_table.end(),
                                [&](const engine::Option& o) { return std::string_view(o.keyword) == option.keyword; });
        if (row != m_table.end())
            *row = option;
        else
            m_table.push_back(option);
        eng().options = m_table;
    }
    ~ScopedOption() { eng().options = engine::optionTable(); }
    ScopedOption(const ScopedOption&) = delete;
    ScopedOption& operator=(const ScopedOption&) = delete;

private:
    std::vector<engine::Option> m_table;
};

}  // namespace engine_testing
