// Rows of test tables carry a name, which gtest uses for the case's name and
// prints in place of the row's bytes.
#pragma once

#include <ostream>
#include <string>

namespace testing_support {

struct NamedCase {
    const char* name;
};

inline std::ostream& operator<<(std::ostream& os, const NamedCase& row) { return os << row.name; }

// Name generator for INSTANTIATE_TEST_SUITE_P.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};

}  // namespace testing_support
