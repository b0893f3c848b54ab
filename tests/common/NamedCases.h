// The cases of a parameterized test, each named: the name is the test's suffix, through
// CaseName, and what a failure message prints of the case.
#pragma once

#include <ostream>
#include <string>

/// The base of every case table's element.
struct NamedCase {
    const char* name;
};

// GoogleTest finds this through the case's base.
inline std::ostream& operator<<(std::ostream& stream, const NamedCase& named)
{
    return stream << named.name;
}

/// The fourth argument of INSTANTIATE_TEST_SUITE_P.
inline constexpr auto CaseName = [](const auto& info) { return std::string(info.param.name); };
