// OBJ writer of an indexed triangle set.

#include "core/mesh/stl/stl.hpp"
#include "core/mesh/stl/FloatText.hpp"
#include "core/utils/AtomicFile.hpp"

#include <cstring>

#include <boost/log/trivial.hpp>

bool its_write_obj(const Kerfa::indexed_triangle_set &its, const char *file)
{
    Kerfa::AtomicFile out(file != nullptr ? file : "");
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
        BOOST_LOG_TRIVIAL(error) << "stl_write_obj: Couldn't write " << file << ": " << out.error_message();
        return false;
    }
    return true;
}
