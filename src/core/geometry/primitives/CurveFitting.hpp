#pragma once
// Weighted least-squares fit of a uniform cubic B-spline to observations
// given at increasing parameters (used to smooth seam strings: x, y as a
// function of z).

#include <Eigen/Core>

#include <algorithm>
#include <cmath>

#include <cstddef>
#include <vector>

namespace Kerfa::Geometry {

namespace BicubicInternal {
// The uniform cubic B-spline basis, centred on 0, support (-2, 2).
struct CubicBSplineKernel
{
    template<typename T> static T kernel(T x)
    {
        const T ax = x < T(0) ? -x : x;
        if (ax <= T(1))
            return T(2) / T(3) - ax * ax + ax * ax * ax / T(2);
        if (ax < T(2)) {
            const T r = T(2) - ax;
            return r * r * r / T(6);
        }
        return T(0);
    }
};
} // namespace BicubicInternal

template<typename Kernel> struct CubicKernelWrapper
{
    static constexpr size_t kernel_span = 4;
    template<typename T> static T kernel(T x) { return Kernel::kernel(x); }
};

template<int Dimension, typename NumberType, typename Kernel>
struct PiecewiseFittedCurve
{
    using VecType = Eigen::Matrix<NumberType, Dimension, 1, Eigen::DontAlign>;

    // One row per basis function.
    Eigen::Matrix<NumberType, Eigen::Dynamic, Dimension> control_points;
    NumberType first_parameter = 0;
    NumberType segment_length = 1;
    // Extra basis functions beyond each end.
    size_t end_extension = 0;

    VecType value_at(NumberType parameter) const
    {
        VecType result = VecType::Zero();
        const int rows = int(control_points.rows());
        if (rows == 0)
            return result;
        const int segment_index = int(std::floor((parameter - first_parameter) / segment_length));
        for (int offset = -1; offset <= 2; ++offset) {
            const int index = std::clamp(int(end_extension) + segment_index + offset, 0, rows - 1);
            const NumberType weight =
                Kernel::kernel((first_parameter + NumberType(segment_index + offset) * segment_length - parameter) / segment_length);
            result += weight * control_points.row(index).transpose();
        }
        return result;
    }
};

using SeamCurve = PiecewiseFittedCurve<2, float, CubicKernelWrapper<BicubicInternal::CubicBSplineKernel>>;

// Fits `segments_count` segments (at least 1) to the observations; parameters
// ascending, one weight per observation. When all parameters are equal the
// segment length is taken as 1, so the fit stays finite.
SeamCurve fit_curve(const std::vector<Eigen::Matrix<float, 2, 1, Eigen::DontAlign>> &observations,
                    const std::vector<float> &observation_points, const std::vector<float> &weights,
                    size_t segments_count, size_t endpoints_level_of_freedom);

} // namespace Kerfa::Geometry
