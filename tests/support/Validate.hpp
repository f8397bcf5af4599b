#pragma once
// GoogleTest forms of the validity checks:
//   EXPECT_TRUE(KerfaTest::IsValidRegions(result));
// A failure prints the first fault found.

#include <gtest/gtest.h>

#include "support/Validity.hpp"

namespace KerfaTest {

namespace detail {
inline ::testing::AssertionResult to_assertion(const std::string &fault)
{
    if (fault.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault;
}
} // namespace detail

inline ::testing::AssertionResult IsValidRegion(const Kerfa::ExPolygon &region) { return detail::to_assertion(region_fault(region)); }
inline ::testing::AssertionResult IsValidRegions(const Kerfa::ExPolygons &regions) { return detail::to_assertion(regions_fault(regions)); }
inline ::testing::AssertionResult IsValidMesh(const Kerfa::indexed_triangle_set &its) { return detail::to_assertion(mesh_fault(its)); }

} // namespace KerfaTest
