#pragma once

// Shared by Transformation.cpp and TransformationDecompose.cpp only.

#include "core/geometry/primitives/Transformation.hpp"

namespace Kerfa::Geometry {

// Polar decomposition L = R * S of the linear part of m.
void polar_decomposition(const Affine3f64 &m, Mat3f64 &rotation, Mat3f64 &scaling);

} // namespace Kerfa::Geometry
