#pragma once
// The planarity tests live beside the diagram they test.
#include "core/geometry/voronoi/Voronoi.hpp"
