// The rotation between two directions, alone in its unit: Eigen's
// Quaternion::setFromTwoVectors brings in an SVD of a 2x3 matrix, which
// costs more to compile than all the rest of the transformation code.
#include "core/geometry/primitives/Transformation.hpp"

#include <Eigen/SVD>

namespace Kerfa::Geometry {

void rotation_from_two_vectors(Vec3f64 from, Vec3f64 to, Vec3f64 &rotation_axis, double &phi, Mat3f64 *rotation_matrix)
{
    const Eigen::Vector3d f = from.normalized();
    const Eigen::Vector3d t = to.normalized();
    const Eigen::Matrix3d m = Eigen::Quaterniond().setFromTwoVectors(f, t).toRotationMatrix();
    const Eigen::AngleAxisd aa(m);
    rotation_axis = aa.axis();
    phi = aa.angle();
    if (rotation_matrix)
        *rotation_matrix = m;
}

} // namespace Kerfa::Geometry
