// The decompositions of a transformation's linear part, in a unit of their
// own: Eigen's SVD templates are slow to compile (with the 2x3 SVD of
// TransformationTwoVectors.cpp, they made Transformation.cpp one of the
// slowest units of the build).
#include "core/geometry/primitives/TransformationDecompose.hpp"

#include <cmath>

#include <Eigen/SVD>

namespace Kerfa::Geometry {

void polar_decomposition(const Affine3f64 &m, Mat3f64 &rotation, Mat3f64 &scaling)
{
    Eigen::Matrix3d r, s;
    m.computeRotationScaling(&r, &s);
    rotation = r;
    scaling = s;
}

TransformationSVD::TransformationSVD(const Affine3f64 &trafo)
{
    const Mat3f64 l0 = trafo.linear();
    mirror = l0.determinant() < 0.;
    Mat3f64 l = l0;
    if (mirror)
        l.col(0) = -l.col(0);
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(l, Eigen::ComputeFullU | Eigen::ComputeFullV);
    u = svd.matrixU();
    v = svd.matrixV();
    s = svd.singularValues().asDiagonal();
    scale = !s.isApprox(Mat3f64::Identity());
    const Vec3f64 sv = svd.singularValues();
    anisotropic_scale = !(std::abs(sv(0) - sv(1)) < 1e-4 && std::abs(sv(1) - sv(2)) < 1e-4);
    rotation = !v.isApprox(u);
    if (anisotropic_scale) {
        rotation_90_degrees = true;
        for (int i = 0; i < 3; ++i) {
            const Vec3f64 row = v.row(i).cwiseAbs();
            int small = 0, one = 0;
            for (int j = 0; j < 3; ++j) {
                if (row(j) < 1e-4)
                    ++small;
                else if (std::abs(row(j) - 1.) < 1e-4)
                    ++one;
            }
            if (small != 2 || one != 1) {
                rotation_90_degrees = false;
                break;
            }
        }
        const Vec3f64 c0 = l0.col(0), c1 = l0.col(1), c2 = l0.col(2);
        skew = std::abs(c0.dot(c1)) > 1e-4 || std::abs(c1.dot(c2)) > 1e-4 || std::abs(c0.dot(c2)) > 1e-4;
    }
}

} // namespace Kerfa::Geometry
