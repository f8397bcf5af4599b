#include "core/geometry/primitives/CurveFitting.hpp"

#include <Eigen/QR>

#include <cmath>

namespace Kerfa::Geometry {

SeamCurve fit_curve(const std::vector<Eigen::Matrix<float, 2, 1, Eigen::DontAlign>> &observations,
                    const std::vector<float> &observation_points, const std::vector<float> &weights,
                    size_t segments_count, size_t endpoints_level_of_freedom)
{
    using Kernel = CubicKernelWrapper<BicubicInternal::CubicBSplineKernel>;
    SeamCurve result;
    const size_t n = observations.size();
    if (n == 0)
        return result;
    segments_count = std::max<size_t>(segments_count, 1);
    const size_t extension = endpoints_level_of_freedom;
    const int parameters_count = int(segments_count + 2 * extension + 1);

    std::vector<float> sqrt_weights(n);
    for (size_t i = 0; i < n; ++i)
        sqrt_weights[i] = std::sqrt(weights[i]);

    result.first_parameter = observation_points.front();
    result.segment_length = (observation_points.back() - observation_points.front()) / float(segments_count);
    if (!(result.segment_length > 0.f))
        result.segment_length = 1.f;
    result.end_extension = extension;

    Eigen::MatrixXf design = Eigen::MatrixXf::Zero(Eigen::Index(n), parameters_count);
    Eigen::MatrixXf data(Eigen::Index(n), 2);
    for (size_t i = 0; i < n; ++i) {
        const float t = observation_points[i];
        const int segment_index = int(std::floor((t - result.first_parameter) / result.segment_length));
        for (int offset = -1; offset <= 2; ++offset) {
            const int column = std::clamp(int(extension) + segment_index + offset, 0, parameters_count - 1);
            const float parameter_at = result.first_parameter + float(segment_index + offset) * result.segment_length;
            design(Eigen::Index(i), column) += Kernel::kernel((parameter_at - t) / result.segment_length) * sqrt_weights[i];
        }
        data(Eigen::Index(i), 0) = sqrt_weights[i] * observations[i].x();
        data(Eigen::Index(i), 1) = sqrt_weights[i] * observations[i].y();
    }

    const Eigen::FullPivHouseholderQR<Eigen::MatrixXf> qr(design);
    result.control_points.resize(parameters_count, 2);
    for (int dim = 0; dim < 2; ++dim)
        result.control_points.col(dim) = qr.solve(data.col(dim));
    return result;
}

} // namespace Kerfa::Geometry
