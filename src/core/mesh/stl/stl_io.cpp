// OBJ writer and axis rotations of an indexed triangle set.

#include "core/mesh/stl/stl.hpp"
#include "core/mesh/stl/FileWriter.hpp"

#include <cmath>
#include <cstring>

#include <boost/log/trivial.hpp>

bool its_write_obj(const indexed_triangle_set &its, const char *file)
{
    Kerfa::detail::FileWriter out(file, "w");
    if (!out.is_open()) {
        BOOST_LOG_TRIVIAL(error) << "stl_write_obj: Couldn't open " << (file ? file : "(null)") << " for writing";
        return false;
    }
    std::string line;
    for (const stl_vertex &v : its.vertices) {
        line = "v ";
        Kerfa::detail::append_fixed6(line, v.x());
        line += ' ';
        Kerfa::detail::append_fixed6(line, v.y());
        line += ' ';
        Kerfa::detail::append_fixed6(line, v.z());
        line += '\n';
        out.write(line);
    }
    for (const stl_triangle_vertex_indices &f : its.indices) {
        line = "f " + std::to_string(f[0] + 1) + " " + std::to_string(f[1] + 1) + " " + std::to_string(f[2] + 1) + "\n";
        out.write(line);
    }
    if (!out.commit()) {
        BOOST_LOG_TRIVIAL(error) << "stl_write_obj: Couldn't write " << file << ": " << std::strerror(out.error());
        return false;
    }
    return true;
}

namespace {

// Rotates the (a, b) coordinates of every vertex by angle degrees.
void rotate_plane(indexed_triangle_set &its, float angle, int a, int b)
{
    const double radians = double(angle) * M_PI / 180.;
    const double c = std::cos(radians), s = std::sin(radians);
    for (stl_vertex &v : its.vertices) {
        const double x = v[a], y = v[b];
        v[a] = float(c * x - s * y);
        v[b] = float(s * x + c * y);
    }
}

} // namespace

void its_rotate_x(indexed_triangle_set &its, float angle) { rotate_plane(its, angle, 1, 2); }
void its_rotate_y(indexed_triangle_set &its, float angle) { rotate_plane(its, angle, 2, 0); }
void its_rotate_z(indexed_triangle_set &its, float angle) { rotate_plane(its, angle, 0, 1); }
