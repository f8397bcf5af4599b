// Text and shape setups of parts in "Metadata/model_settings.config": the
// "kerfate:text" and "kerfate:shape" elements inside a part's element, and the
// SVG files of shapes stored as entries of their own.
#include "Vds3mf.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

#include <boost/log/trivial.hpp>

#include "core/format/XmlParser.hpp"
#include "core/format/svg/SvgShapes.hpp"
#include "core/utils/TextUtils.hpp"
#include "core/utils/ZipArchive.hpp"

namespace Kerfa {

namespace {

constexpr int DIGITS = 17;

template<class Enum, size_t N>
const char *name_of(const std::array<std::pair<Enum, const char *>, N> &table, Enum value)
{
    for (const auto &[v, name] : table)
        if (v == value)
            return name;
    return "undefined";
}

template<class Enum, size_t N>
std::optional<Enum> value_of(const std::array<std::pair<Enum, const char *>, N> &table, std::string_view name)
{
    for (const auto &[v, n] : table)
        if (name == n)
            return v;
    return std::nullopt;
}

// A number that does not fit the field counts as malformed: 0.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.; }
float float_or_zero(double v) { return std::isfinite(v) && std::abs(v) <= double(FLT_MAX) ? float(v) : 0.f; }

template<class Align, size_t N>
Align read_align(const std::array<std::pair<Align, const char *>, N> &table, const std::string &value, Align fallback)
{
    if (value.empty())
        return fallback;
    // A digit names an alignment by number; one outside the table would
    // leave an alignment that no layout knows, so it falls back too.
    if (value.size() == 1 && value[0] >= '0' && value[0] <= '9') {
        const auto number = Align(value[0] - '0');
        for (const auto &[v, name] : table)
            if (v == number)
                return number;
        return fallback;
    }
    return value_of(table, value).value_or(fallback);
}

void attribute(std::string &out, const char *name, const std::string &value)
{
    out += name;
    out += "=\"";
    out += xml_escape_double_quotes_attribute_value(value);
    out += "\" ";
}

void number_attribute(std::string &out, const char *name, double value)
{
    out += name;
    out += "=\"";
    vds3mf::append_number(out, value, DIGITS);
    out += "\" ";
}

} // namespace

const std::array<std::pair<EmbossStyle::Type, const char *>, 4> TextConfigurationSerialization::type_to_name{ {
    { EmbossStyle::Type::file_path, "file_name" },
    { EmbossStyle::Type::windows_descriptor, "wxFontDescriptor_Windows" },
    { EmbossStyle::Type::linux_descriptor, "wxFontDescriptor_Linux" },
    { EmbossStyle::Type::macos_descriptor, "wxFontDescriptor_MacOsX" },
} };

const std::array<std::pair<FontProp::HorizontalAlign, const char *>, 3>
    TextConfigurationSerialization::horizontal_align_to_name{ {
        { FontProp::HorizontalAlign::left, "left" },
        { FontProp::HorizontalAlign::center, "center" },
        { FontProp::HorizontalAlign::right, "right" },
    } };

const std::array<std::pair<FontProp::VerticalAlign, const char *>, 3>
    TextConfigurationSerialization::vertical_align_to_name{ {
        { FontProp::VerticalAlign::top, "top" },
        { FontProp::VerticalAlign::middle, "middle" },
        { FontProp::VerticalAlign::bottom, "bottom" },
    } };

std::optional<TextConfiguration> TextConfigurationSerialization::read(const char **attributes, unsigned int /*count*/)
{
    using namespace vds3mf;
    TextConfiguration tc;
    EmbossStyle &style = tc.style;
    FontProp &fp = style.prop;
    tc.text = attribute_string(attributes, "text");
    style.name = attribute_string(attributes, "style_name");
    style.path = attribute_string(attributes, "font_descriptor");
    style.type = value_of(type_to_name, attribute_string(attributes, "font_descriptor_type"))
                     .value_or(EmbossStyle::Type::file_path);

    if (const int gap = attribute_int(attributes, "char_gap"); gap != 0)
        fp.char_gap = gap;
    if (const int gap = attribute_int(attributes, "line_gap"); gap != 0)
        fp.line_gap = gap;
    if (const float b = float_or_zero(attribute_double(attributes, "boldness")); std::abs(b) > FLT_EPSILON)
        fp.boldness = b;
    if (const float s = float_or_zero(attribute_double(attributes, "skew")); std::abs(s) > FLT_EPSILON)
        fp.skew = s;
    fp.per_glyph = attribute_int(attributes, "per_glyph") == 1;
    fp.align.first = read_align(horizontal_align_to_name, attribute_string(attributes, "horizontal"),
                                FontProp::HorizontalAlign::center);
    fp.align.second = read_align(vertical_align_to_name, attribute_string(attributes, "vertical"),
                                 FontProp::VerticalAlign::middle);
    if (const int collection = attribute_int(attributes, "collection"); collection > 0)
        fp.collection_number = uint32_t(collection);
    fp.size_in_mm = float_or_zero(attribute_double(attributes, "line_height"));
    auto optional_text = [attributes](const char *name, std::optional<std::string> &field) {
        std::string value = attribute_string(attributes, name);
        if (!value.empty())
            field = std::move(value);
    };
    optional_text("family", fp.family);
    optional_text("face_name", fp.face_name);
    optional_text("style", fp.style);
    optional_text("weight", fp.weight);
    return tc;
}

EmbossShape TextConfigurationSerialization::read_old(const char **attributes, unsigned int /*count*/)
{
    using namespace vds3mf;
    EmbossShape shape;
    shape.scale = SCALING_FACTOR;
    if (const std::string transform = attribute_string(attributes, "transform"); !transform.empty())
        shape.fix_transform = transform_from_text(transform);
    shape.projection.use_surface = attribute_int(attributes, "use_surface") == 1;
    shape.projection.depth = finite_or_zero(attribute_double(attributes, "depth"));
    return shape;
}

void TextConfigurationSerialization::to_xml(std::string &out, const TextConfiguration &tc)
{
    const EmbossStyle &style = tc.style;
    const FontProp &fp = style.prop;
    out += "   <kerfate:text ";
    attribute(out, "text", tc.text);
    attribute(out, "style_name", style.name);
    attribute(out, "font_descriptor", style.path);
    out += "font_descriptor_type=\"";
    out += name_of(type_to_name, style.type);
    out += "\" ";
    if (fp.char_gap)
        out += "char_gap=\"" + std::to_string(*fp.char_gap) + "\" ";
    if (fp.line_gap)
        out += "line_gap=\"" + std::to_string(*fp.line_gap) + "\" ";
    number_attribute(out, "line_height", double(fp.size_in_mm));
    if (fp.boldness)
        number_attribute(out, "boldness", double(*fp.boldness));
    if (fp.skew)
        number_attribute(out, "skew", double(*fp.skew));
    if (fp.per_glyph)
        out += "per_glyph=\"1\" ";
    out += "horizontal=\"";
    out += name_of(horizontal_align_to_name, fp.align.first);
    out += "\" vertical=\"";
    out += name_of(vertical_align_to_name, fp.align.second);
    out += "\" ";
    if (fp.collection_number)
        out += "collection=\"" + std::to_string(*fp.collection_number) + "\" ";
    if (fp.family)
        attribute(out, "family", *fp.family);
    if (fp.face_name)
        attribute(out, "face_name", *fp.face_name);
    if (fp.style)
        attribute(out, "style", *fp.style);
    if (fp.weight)
        attribute(out, "weight", *fp.weight);
    out += "/>\n";
}

void TextConfigurationSerialization::to_xml(std::stringstream &stream, const TextConfiguration &tc)
{
    std::string out;
    to_xml(out, tc);
    stream << out;
}

namespace vds3mf {

bool is_svg_shape_file(const std::string &name)
{
    return name.size() > 7 && name.compare(0, 3, "3D/") == 0 && name.compare(name.size() - 4, 4, ".svg") == 0;
}

bool is_safe_svg_entry_name(const std::string &name)
{
    if (!is_svg_shape_file(name))
        return false;
    for (char ch : name)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == '\\' || ch == ':')
            return false;
    // The lexical form the extractor resolves must be the name itself: no
    // "..", ".", empty or absolute pieces.
    std::filesystem::path rel;
    return ZipArchive::safe_entry_path(std::string(), name, rel) && rel.generic_string() == name;
}

EmbossShape read_shape_element(const char **attributes)
{
    EmbossShape shape;
    shape.scale = finite_or_zero(attribute_double(attributes, "scale"));
    shape.final_shape.healed = attribute_int(attributes, "unhealed") != 1;
    double depth = finite_or_zero(attribute_double(attributes, "depth"));
    if (std::abs(depth) < 1e-4)
        depth = 10.;
    shape.projection.depth = depth;
    shape.projection.use_surface = attribute_int(attributes, "use_surface") == 1;
    if (const std::string transform = attribute_string(attributes, "transform"); !transform.empty())
        shape.fix_transform = transform_from_text(transform);
    EmbossShape::SvgFile file;
    file.path = attribute_string(attributes, "filepath");
    file.path_in_3mf = attribute_string(attributes, "filepath3mf");
    shape.svg_file = std::move(file);
    return shape;
}

std::string shape_element(const EmbossShape &shape, const TriangleMesh &mesh, const std::string &svg_entry)
{
    std::string out = "   <kerfate:shape ";
    if (!svg_entry.empty()) {
        if (!shape.svg_file->path.empty())
            attribute(out, "filepath", shape.svg_file->path);
        attribute(out, "filepath3mf", svg_entry);
    }
    number_attribute(out, "scale", shape.scale);
    if (!shape.final_shape.healed)
        out += "unhealed=\"1\" ";
    number_attribute(out, "depth", shape.projection.depth);
    if (shape.projection.use_surface)
        out += "use_surface=\"1\" ";

    // The mesh's box centre, so that a reader can put the shape back where
    // the mesh was when it gets re-centred.
    Vec3d centre = Vec3d::Zero();
    const std::vector<Vec3f> &vertices = mesh.its.vertices;
    if (!vertices.empty()) {
        Vec3f mn = vertices.front(), mx = vertices.front();
        for (const Vec3f &v : vertices) {
            mn = mn.cwiseMin(v);
            mx = mx.cwiseMax(v);
        }
        centre = ((mn + mx) / 2.f).cast<double>();
    }
    const Transform3d shift(Eigen::Translation3d(centre.x(), centre.y(), centre.z()));
    Transform3d fix = shift;
    if (shape.fix_transform) {
        const double c2 = centre.squaredNorm();
        fix = c2 <= 1e-10 * std::min(4., 4. + c2) ? *shape.fix_transform : Transform3d(*shape.fix_transform * shift);
    }
    out += "transform=\"" + transform_text(fix, DIGITS) + "\"";
    out += "/>\n";
    return out;
}

} // namespace vds3mf
} // namespace Kerfa
