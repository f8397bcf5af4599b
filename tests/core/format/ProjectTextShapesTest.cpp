// Text and shape setups of parts in a project: the font style and text of a
// text part, the projection, placement and SVG drawing of a shape part,
// stored and read back; the element readers on their own; and hand-edited
// settings entries that must not cost the rest of the project.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ProjectTestUtil.hpp"
#include "core/format/vds_3mf/Vds3mf.hpp"
#include "core/utils/TestTempDir.hpp"

using namespace Kerfa;
using namespace KerfaTest;
namespace fs = std::filesystem;

namespace {

const SaveStrategy kSave = SaveStrategy::SplitModel | SaveStrategy::FullSourcePath;

// Bytes a text editor and a parser both have opinions about: UTF-8, CR LF,
// a NUL and a byte that is no UTF-8 at all.
const std::string kSvg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">\r\n"
                                     "<!-- \xc3\xa9t\xc3\xa9 -->\r\n<rect width=\"10\" height=\"5\"/></svg>\n") +
                         std::string(1, '\0') + "\xff";

TextConfiguration full_text()
{
    TextConfiguration tc;
    tc.text = "Gr\xc3\xbc\xc3\x9f" "e \xe5\xad\x97 \"q\" & <b>\n\tline 2";
    tc.style.name = "Bold \"sign\" & <style>";
    tc.style.path = "/Library/Fonts/Some Font & Co.ttc";
    tc.style.type = EmbossStyle::Type::macos_descriptor;
    FontProp &fp = tc.style.prop;
    fp.char_gap = -3;
    fp.line_gap = 5;
    fp.boldness = 0.3f;
    fp.skew = -0.2f;
    fp.collection_number = 2;
    fp.per_glyph = true;
    fp.align = { FontProp::HorizontalAlign::right, FontProp::VerticalAlign::bottom };
    fp.size_in_mm = 7.1f;
    fp.family = "Some \"Font\"";
    fp.face_name = "Some Font Bold";
    fp.style = "italic";
    fp.weight = "bold";
    return tc;
}

indexed_triangle_set centred_cube(double size)
{
    indexed_triangle_set its = its_make_cube(size, size, size);
    for (Vec3f &v : its.vertices)
        v -= Vec3f(float(size / 2), float(size / 2), float(size / 2));
    return its;
}

// The project scene plus, on the box: a text part whose shape carries a
// stored placement, a shape part with its SVG drawing, and a text part of
// an older kind without shape. The pyramid gets a copy of the shape part.
Model make_text_model()
{
    Model model = make_project_model();
    ModelObject *box = model.objects[0].get();

    ModelVolume *text = box->add_volume(TriangleMesh(centred_cube(4)));
    text->name = "label";
    text->text_configuration = full_text();
    EmbossShape text_shape;
    text_shape.projection = { 2.5, true };
    Geometry::Transformation fix;
    fix.set_rotation(Vec3d(0.1, 0.2, 0.3));
    fix.set_offset(Vec3d(1, 2, 3));
    text_shape.fix_transform = fix.get_matrix();
    text->emboss_shape = text_shape;

    ModelVolume *logo = box->add_volume(TriangleMesh(its_make_cube(10, 10, 2)));
    // Off-centre, as a mesh read from elsewhere may be.
    logo->set_mesh(TriangleMesh(its_make_cube(10, 10, 2)));
    logo->name = "logo";
    logo->set_offset(Vec3d(0, 0, 30));
    EmbossShape shape;
    shape.scale = 0.25;
    shape.final_shape.healed = false;
    shape.projection = { 3., false };
    shape.svg_file = EmbossShape::SvgFile{};
    shape.svg_file->path = "/home/u/drawings/l\xc3\xb6go & \"co\".svg";
    shape.svg_file->path_in_3mf = "3D/Shapes/logo.svg";
    shape.svg_file->file_data = std::make_shared<std::string>(kSvg);
    logo->emboss_shape = shape;

    ModelVolume *old = box->add_volume(TriangleMesh(its_make_cube(3, 3, 3)));
    old->set_type(ModelVolumeType::ModifierPart);
    old->name = "plain text";
    TextConfiguration plain;
    plain.text = "x";
    old->text_configuration = plain;

    // A copy of the shape part elsewhere: one drawing, one entry.
    model.objects[1]->add_volume(*logo);
    return model;
}

const ModelVolume *part(const Model &model, size_t object, const std::string &name)
{
    for (const auto &v : model.objects[object]->volumes)
        if (v->name == name)
            return v.get();
    return nullptr;
}

bool near(const Transform3d &a, const Transform3d &b)
{
    return (a.matrix() - b.matrix()).cwiseAbs().maxCoeff() < 1e-12;
}

std::string replace_once(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The settings entry of a stored project with one edit, into a new archive;
// `drop` leaves entries out.
std::string edited(const TempDir &dir, const std::string &from, const std::string &name, const std::string &settings,
                   std::vector<std::pair<std::string, std::string>> extra = {}, std::vector<std::string> drop = {})
{
    const std::string to = dir.file(name);
    drop.push_back("Metadata/model_settings.config");
    extra.emplace_back("Metadata/model_settings.config", settings);
    rewrite_with(from, to, extra, drop);
    return to;
}

bool has(const Loaded &l, const std::string &message)
{
    for (const std::string &e : l.errors)
        if (e == message)
            return true;
    return false;
}

// What must survive any of the hand edits below.
void expect_rest_of_project(const Loaded &l)
{
    ASSERT_EQ(l.model.objects.size(), 3u);
    EXPECT_EQ(l.model.objects[0]->name, "box \"A\" & <b>");
    EXPECT_EQ(l.model.objects[0]->volumes.size(), 6u);
    EXPECT_EQ(l.model.objects[0]->instances.size(), 2u);
    EXPECT_EQ(l.model.objects[1]->name, "pyramid");
    EXPECT_NE(part(l.model, 0, "denser"), nullptr);
    const ModelVolume *label = part(l.model, 0, "label");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->text_configuration);
    EXPECT_EQ(label->text_configuration->text, full_text().text);
}

} // namespace

TEST(ProjectTextShapes, TextAndShapePartsComeBack)
{
    TempDir dir;
    Model model = make_text_model();
    const std::string path = dir.file("text.3mf");
    const StoreResult stored = store(model, path, kSave);
    ASSERT_TRUE(stored.ok) << stored.all();

    // The drawing is an entry of its own, stored once, before the settings.
    const std::vector<std::string> names = entry_names(path);
    EXPECT_EQ(std::count(names.begin(), names.end(), "3D/Shapes/logo.svg"), 1);
    EXPECT_LT(std::find(names.begin(), names.end(), "3D/Shapes/logo.svg") - names.begin(),
              std::find(names.begin(), names.end(), "Metadata/model_settings.config") - names.begin());
    EXPECT_EQ(entry_text(path, "3D/Shapes/logo.svg"), kSvg);

    const std::string settings = entry_text(path, "Metadata/model_settings.config");
    EXPECT_NE(settings.find("   <kerfate:text text=\"Gr\xc3\xbc\xc3\x9f" "e \xe5\xad\x97 &quot;q&quot; &amp; &lt;b>&#xA;&#x9;line 2\" "
                            "style_name=\"Bold &quot;sign&quot; &amp; &lt;style>\" "
                            "font_descriptor=\"/Library/Fonts/Some Font &amp; Co.ttc\" "
                            "font_descriptor_type=\"wxFontDescriptor_MacOsX\" char_gap=\"-3\" line_gap=\"5\" "
                            "line_height=\"7.0999999046325684\" boldness=\"0.30000001192092896\" "
                            "skew=\"-0.20000000298023224\" per_glyph=\"1\" horizontal=\"right\" vertical=\"bottom\" "
                            "collection=\"2\" family=\"Some &quot;Font&quot;\" face_name=\"Some Font Bold\" "
                            "style=\"italic\" weight=\"bold\" />\n"),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("   <kerfate:shape filepath=\"/home/u/drawings/l\xc3\xb6go &amp; &quot;co&quot;.svg\" "
                            "filepath3mf=\"3D/Shapes/logo.svg\" scale=\"0.25\" unhealed=\"1\" depth=\"3\" "
                            "transform=\"1 0 0 0 1 0 0 0 1 5 5 1\"/>\n"),
              std::string::npos)
        << settings;
    // Shape before text before the repair counts, inside the part.
    const size_t label = settings.find("value=\"label\"");
    ASSERT_NE(label, std::string::npos);
    const size_t shape = settings.find("<kerfate:shape", label), text = settings.find("<kerfate:text", label);
    EXPECT_LT(shape, text);
    EXPECT_LT(text, settings.find("<mesh_stat", label));

    Loaded back;
    load(path, back);
    ASSERT_TRUE(back.ok) << back.all();
    EXPECT_TRUE(back.errors.empty()) << back.all();
    ASSERT_EQ(back.model.objects.size(), 3u);

    const ModelVolume *text_part = part(back.model, 0, "label");
    ASSERT_NE(text_part, nullptr);
    ASSERT_TRUE(text_part->text_configuration);
    EXPECT_EQ(*text_part->text_configuration, full_text());
    ASSERT_TRUE(text_part->emboss_shape);
    const EmbossShape &ts = *text_part->emboss_shape;
    EXPECT_EQ(ts.projection.depth, 2.5);
    EXPECT_TRUE(ts.projection.use_surface);
    EXPECT_FALSE(ts.final_shape.healed);   // a new shape is not healed yet
    ASSERT_TRUE(ts.fix_transform);
    // The mesh is centred, so the stored placement is written as it is.
    EXPECT_TRUE(near(*ts.fix_transform, *model.objects[0]->volumes[3]->emboss_shape->fix_transform));
    ASSERT_TRUE(ts.svg_file);
    EXPECT_TRUE(ts.svg_file->path_in_3mf.empty());
    EXPECT_FALSE(ts.svg_file->file_data);

    for (const auto &[object, name] : std::vector<std::pair<size_t, std::string>>{ { 0, "logo" }, { 1, "logo" } }) {
        SCOPED_TRACE(object);
        const ModelVolume *logo = part(back.model, object, name);
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(logo->text_configuration);
        ASSERT_TRUE(logo->emboss_shape);
        const EmbossShape &s = *logo->emboss_shape;
        EXPECT_EQ(s.scale, 0.25);
        EXPECT_FALSE(s.final_shape.healed);
        EXPECT_EQ(s.projection.depth, 3.);
        EXPECT_FALSE(s.projection.use_surface);
        ASSERT_TRUE(s.fix_transform);
        EXPECT_TRUE(near(*s.fix_transform, Transform3d(Eigen::Translation3d(5, 5, 1))));
        ASSERT_TRUE(s.svg_file);
        EXPECT_EQ(s.svg_file->path, "/home/u/drawings/l\xc3\xb6go & \"co\".svg");
        EXPECT_EQ(s.svg_file->path_in_3mf, "3D/Shapes/logo.svg");
        ASSERT_TRUE(s.svg_file->file_data);
        EXPECT_EQ(*s.svg_file->file_data, kSvg);
        EXPECT_FALSE(s.svg_file->image);
    }

    // A text part from an older file takes its shape from the text element.
    const ModelVolume *plain = part(back.model, 0, "plain text");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->type(), ModelVolumeType::ModifierPart);
    ASSERT_TRUE(plain->text_configuration);
    EXPECT_EQ(plain->text_configuration->text, "x");
    EXPECT_EQ(plain->text_configuration->style.prop.align,
              std::make_pair(FontProp::HorizontalAlign::center, FontProp::VerticalAlign::middle));
    ASSERT_TRUE(plain->emboss_shape);
    EXPECT_EQ(plain->emboss_shape->scale, SCALING_FACTOR);
    EXPECT_EQ(plain->emboss_shape->projection.depth, 0.);
    EXPECT_FALSE(plain->emboss_shape->fix_transform);
    EXPECT_FALSE(plain->emboss_shape->svg_file);

    // Parts without either stay without.
    EXPECT_FALSE(part(back.model, 0, "body")->text_configuration);
    EXPECT_FALSE(part(back.model, 0, "body")->emboss_shape);

    // A second generation keeps the drawing and the placement as read.
    const std::string again = dir.file("again.3mf");
    ASSERT_TRUE(store(back.model, again, kSave).ok);
    EXPECT_EQ(entry_text(again, "3D/Shapes/logo.svg"), kSvg);
    Loaded third;
    load(again, third);
    ASSERT_TRUE(third.ok) << third.all();
    const ModelVolume *logo3 = part(third.model, 0, "logo");
    ASSERT_TRUE(logo3 && logo3->emboss_shape && logo3->emboss_shape->svg_file &&
                logo3->emboss_shape->svg_file->file_data);
    EXPECT_EQ(*logo3->emboss_shape->svg_file->file_data, kSvg);
    EXPECT_EQ(*part(third.model, 0, "label")->text_configuration, full_text());
}

TEST(ProjectTextShapes, CopiedPartsCarryTheirSetups)
{
    Model model = make_text_model();
    const ModelVolume &logo = *part(model, 0, "logo");
    ModelObject *copy = model.add_object(*model.objects[0]);
    const ModelVolume *again = part(model, 3, "logo");
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->emboss_shape && again->emboss_shape->svg_file);
    EXPECT_EQ(again->emboss_shape->svg_file->file_data, logo.emboss_shape->svg_file->file_data);
    EXPECT_EQ(*part(model, 3, "label")->text_configuration, full_text());
    // Built on another mesh, a part keeps them too.
    ModelVolume *remeshed = copy->add_volume(*part(model, 0, "label"), TriangleMesh(its_make_cube(1, 1, 1)));
    ASSERT_TRUE(remeshed->text_configuration);
    EXPECT_EQ(*remeshed->text_configuration, full_text());
    EXPECT_TRUE(remeshed->emboss_shape);
}

TEST(ProjectTextShapes, DrawingsUnderOneNameAreKeptApart)
{
    TempDir dir;
    Model model = make_text_model();
    // Same entry name, other drawing; and a name that would leave the folder.
    ModelVolume *other = model.objects[2]->add_volume(*part(model, 0, "logo"));
    other->name = "other logo";
    other->emboss_shape->svg_file->file_data = std::make_shared<std::string>("<svg/>");
    ModelVolume *outside = model.objects[2]->add_volume(*part(model, 0, "logo"));
    outside->name = "outside";
    outside->emboss_shape->svg_file->path_in_3mf = "3D/../../../tmp/x:y.svg";
    outside->emboss_shape->svg_file->file_data = std::make_shared<std::string>("<svg id=\"out\"/>");
    // Nothing to store and no file to read it from.
    ModelVolume *empty = model.objects[2]->add_volume(*part(model, 0, "logo"));
    empty->name = "empty";
    empty->emboss_shape->svg_file->path_in_3mf = "3D/Shapes/none.svg";
    empty->emboss_shape->svg_file->path = (dir.path() / "missing.svg").string();
    empty->emboss_shape->svg_file->file_data.reset();
    // No contents held, but a drawing on disk.
    write_file(dir.path() / "disk.svg", "<svg id=\"disk\"/>");
    ModelVolume *disk = model.objects[2]->add_volume(*part(model, 0, "logo"));
    disk->name = "disk";
    disk->emboss_shape->svg_file->path_in_3mf = "3D/Shapes/disk.svg";
    disk->emboss_shape->svg_file->path = (dir.path() / "disk.svg").string();
    disk->emboss_shape->svg_file->file_data.reset();

    const std::string path = dir.file("names.3mf");
    ASSERT_TRUE(store(model, path, kSave).ok);
    for (const std::string &name : entry_names(path))
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
    EXPECT_EQ(entry_text(path, "3D/Shapes/logo.svg"), kSvg);
    EXPECT_EQ(entry_text(path, "3D/Shapes/logo_2.svg"), "<svg/>");
    EXPECT_EQ(entry_text(path, "3D/Shapes/x_y.svg"), "<svg id=\"out\"/>");
    EXPECT_EQ(entry_text(path, "3D/Shapes/none.svg"), "<no entry>");
    EXPECT_EQ(entry_text(path, "3D/Shapes/disk.svg"), "<svg id=\"disk\"/>");

    Loaded back;
    load(path, back);
    ASSERT_TRUE(back.ok) << back.all();
    auto svg_of = [&](const std::string &name) -> const EmbossShape::SvgFile & {
        return *part(back.model, 2, name)->emboss_shape->svg_file;
    };
    EXPECT_EQ(*svg_of("other logo").file_data, "<svg/>");
    EXPECT_EQ(svg_of("outside").path_in_3mf, "3D/Shapes/x_y.svg");
    EXPECT_EQ(*svg_of("outside").file_data, "<svg id=\"out\"/>");
    EXPECT_EQ(svg_of("empty").path_in_3mf, "3D/Shapes/none.svg");
    EXPECT_FALSE(svg_of("empty").file_data);
    EXPECT_EQ(*svg_of("disk").file_data, "<svg id=\"disk\"/>");
}

TEST(ProjectTextShapes, TextElementValues)
{
    struct Case
    {
        std::vector<const char *> attributes;
        FontProp::HorizontalAlign h;
        FontProp::VerticalAlign v;
    };
    using H = FontProp::HorizontalAlign;
    using V = FontProp::VerticalAlign;
    const std::vector<Case> aligns{
        { { "horizontal", "2", "vertical", "0" }, H::right, V::top },
        { { "horizontal", "right", "vertical", "bottom" }, H::right, V::bottom },
        { { "horizontal", "left", "vertical", "2" }, H::left, V::bottom },
        { { "horizontal", "x", "vertical", "Top" }, H::center, V::middle },
        { { "horizontal", "12", "vertical", "" }, H::center, V::middle },
        { {}, H::center, V::middle },
        // A single digit outside the alignments is no alignment either.
        { { "horizontal", "7", "vertical", "3" }, H::center, V::middle },
    };
    for (const Case &c : aligns) {
        std::vector<const char *> a = c.attributes;
        a.push_back(nullptr);
        const std::optional<TextConfiguration> tc = TextConfigurationSerialization::read(a.data(), 0);
        ASSERT_TRUE(tc);
        EXPECT_EQ(tc->style.prop.align.first, c.h) << (a.size() > 1 ? a[1] : "none");
        EXPECT_EQ(tc->style.prop.align.second, c.v) << (a.size() > 3 ? a[3] : "none");
    }

    // Zero, malformed and out-of-range values leave fields unset or at 0.
    const char *zeros[] = { "char_gap", "0", "line_gap", "x", "boldness", "0", "skew", "1e-9",
                            "collection", "-1", "per_glyph", "2", "font_descriptor_type", "Comic Sans",
                            "family", "", "line_height", "1e999", nullptr };
    const TextConfiguration z = *TextConfigurationSerialization::read(zeros, 0);
    const FontProp &fp = z.style.prop;
    EXPECT_FALSE(fp.char_gap);
    EXPECT_FALSE(fp.line_gap);
    EXPECT_FALSE(fp.boldness);
    EXPECT_FALSE(fp.skew);
    EXPECT_FALSE(fp.collection_number);
    EXPECT_FALSE(fp.per_glyph);
    EXPECT_FALSE(fp.family);
    EXPECT_EQ(fp.size_in_mm, 0.f);
    EXPECT_EQ(z.style.type, EmbossStyle::Type::file_path);
    EXPECT_EQ(z.text, "");

    const char *types[] = { "font_descriptor_type", "wxFontDescriptor_Linux", "line_height", "12.5", nullptr };
    const TextConfiguration t = *TextConfigurationSerialization::read(types, 0);
    EXPECT_EQ(t.style.type, EmbossStyle::Type::linux_descriptor);
    EXPECT_EQ(t.style.prop.size_in_mm, 12.5f);

    // Values outside the tables are written as "undefined" and read back as
    // the defaults.
    TextConfiguration odd;
    odd.style.type = EmbossStyle::Type(9);
    odd.style.prop.align = { H(5), V(-1) };
    std::string xml;
    TextConfigurationSerialization::to_xml(xml, odd);
    EXPECT_EQ(xml, "   <kerfate:text text=\"None\" style_name=\"\" font_descriptor=\"\" font_descriptor_type=\"undefined\" "
                   "line_height=\"10\" horizontal=\"undefined\" vertical=\"undefined\" />\n");
}

TEST(ProjectTextShapes, ShapeAndLegacyElementValues)
{
    struct Case
    {
        std::vector<const char *> attributes;
        double depth;
    };
    for (const Case &c : std::vector<Case>{ { {}, 10. },
                                            { { "depth", "0.00001" }, 10. },
                                            { { "depth", "-0.00001" }, 10. },
                                            { { "depth", "nan" }, 10. },
                                            { { "depth", "0.5" }, 0.5 },
                                            { { "depth", "-2" }, -2. } }) {
        std::vector<const char *> a = c.attributes;
        a.push_back(nullptr);
        EXPECT_EQ(vds3mf::read_shape_element(a.data()).projection.depth, c.depth);
    }
    const char *shape[] = { "scale", "abc", "unhealed", "1", "use_surface", "1", "transform", "1 2 3", nullptr };
    const EmbossShape s = vds3mf::read_shape_element(shape);
    EXPECT_EQ(s.scale, 0.);
    EXPECT_FALSE(s.final_shape.healed);
    EXPECT_TRUE(s.projection.use_surface);
    ASSERT_TRUE(s.fix_transform);
    EXPECT_TRUE(s.fix_transform->matrix().isIdentity());   // malformed: the identity
    ASSERT_TRUE(s.svg_file);
    EXPECT_TRUE(s.svg_file->path.empty() && s.svg_file->path_in_3mf.empty());

    const char *legacy[] = { "text", "t", "depth", "4", "use_surface", "1", "transform",
                             "1 0 0 0 1 0 0 0 1 7 8 9", nullptr };
    const EmbossShape old = TextConfigurationSerialization::read_old(legacy, 0);
    EXPECT_EQ(old.scale, SCALING_FACTOR);
    EXPECT_EQ(old.projection.depth, 4.);
    EXPECT_TRUE(old.projection.use_surface);
    ASSERT_TRUE(old.fix_transform);
    EXPECT_EQ(old.fix_transform->translation(), Vec3d(7, 8, 9));
    EXPECT_FALSE(old.svg_file);
    const char *bare[] = { "text", "t", nullptr };
    const EmbossShape none = TextConfigurationSerialization::read_old(bare, 0);
    EXPECT_EQ(none.projection.depth, 0.);
    EXPECT_FALSE(none.fix_transform);

    for (const auto &[name, ok] : std::vector<std::pair<std::string, bool>>{
             { "3D/logo.svg", true },
             { "3D/Shapes/a b.svg", true },
             { "3D/../x.svg", false },
             { "3D/a/../../x.svg", false },
             { "3D/./x.svg", false },
             { "3D//x.svg", false },
             { "3D\\..\\x.svg", false },
             { "/3D/x.svg", false },
             { "C:/3D/x.svg", false },
             { "3D/c:x.svg", false },
             { "Metadata/model_settings.config", false },
             { "3D/3dmodel.model", false },
             { "3d/x.svg", false },
             { "3D/x.SVG", false },
             { "3D/.svg", false } }) {
        EXPECT_EQ(vds3mf::is_safe_svg_entry_name(name), ok) << name;
    }
}

TEST(ProjectTextShapes, HandEditedSettingsKeepTheRestOfTheProject)
{
    TempDir dir;
    Model model = make_text_model();
    const std::string path = dir.file("base.3mf");
    ASSERT_TRUE(store(model, path, kSave).ok);
    const std::string settings = entry_text(path, "Metadata/model_settings.config");
    const std::string logo_attr = "filepath3mf=\"3D/Shapes/logo.svg\"";

    {
        SCOPED_TRACE("archive paths that leave the shape folder are refused, the drawing stays unread");
        for (const char *bad : { "3D/../../evil.svg", "/etc/evil.svg", "3D\\..\\evil.svg",
                                 "Metadata/model_settings.config", "../evil.svg" }) {
            SCOPED_TRACE(bad);
            const std::string edit = replace_once(settings, logo_attr, "filepath3mf=\"" + std::string(bad) + "\"");
            const std::string file = edited(dir, path, "leave.3mf", edit);
            Loaded l;
            load(file, l);
            ASSERT_TRUE(l.ok) << l.all();
            expect_rest_of_project(l);
            EXPECT_TRUE(l.has_error("is not a file of the archive's 3D folder")) << l.all();
            const ModelVolume *logo = part(l.model, 0, "logo");
            ASSERT_TRUE(logo && logo->emboss_shape && logo->emboss_shape->svg_file);
            EXPECT_TRUE(logo->emboss_shape->svg_file->path_in_3mf.empty());
            EXPECT_FALSE(logo->emboss_shape->svg_file->file_data);
            EXPECT_EQ(logo->emboss_shape->scale, 0.25);
            // The copy in the pyramid still names the good entry.
            ASSERT_TRUE(part(l.model, 1, "logo")->emboss_shape->svg_file->file_data);
            EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.svg"));
            // Saving again writes nothing outside the shape folder.
            const std::string resaved = dir.file("resaved.3mf");
            ASSERT_TRUE(store(l.model, resaved, kSave).ok);
            for (const std::string &name : entry_names(resaved))
                EXPECT_TRUE(name.find("evil") == std::string::npos) << name;
        }
    }
    {
        SCOPED_TRACE("a missing drawing leaves the shape without contents");
        const std::string file = edited(dir, path, "missing.3mf", settings, {}, { "3D/Shapes/logo.svg" });
        Loaded l;
        load(file, l);
        ASSERT_TRUE(l.ok) << l.all();
        EXPECT_TRUE(l.errors.empty()) << l.all();
        expect_rest_of_project(l);
        const EmbossShape::SvgFile &svg = *part(l.model, 0, "logo")->emboss_shape->svg_file;
        EXPECT_EQ(svg.path_in_3mf, "3D/Shapes/logo.svg");
        EXPECT_FALSE(svg.file_data);
    }
    {
        SCOPED_TRACE("an oversized drawing is not read, the project is");
        const std::string file = edited(dir, path, "huge.3mf", settings,
                                        { { "3D/Shapes/logo.svg", std::string(size_t(65) << 20, ' ') } },
                                        { "3D/Shapes/logo.svg" });
        Loaded l;
        load(file, l);
        ASSERT_TRUE(l.ok) << l.all();
        expect_rest_of_project(l);
        EXPECT_EQ(l.errors, std::vector<std::string>{ "Error while reading svg shape for emboss" });
        EXPECT_FALSE(part(l.model, 0, "logo")->emboss_shape->svg_file->file_data);
    }
    {
        SCOPED_TRACE("a drawing stored after the settings is attached all the same");
        const std::string file = edited(dir, path, "late.3mf", settings, { { "3D/Shapes/logo.svg", "<svg late/>" } },
                                        { "3D/Shapes/logo.svg" });
        Loaded l;
        load(file, l);
        ASSERT_TRUE(l.ok) << l.all();
        EXPECT_EQ(*part(l.model, 0, "logo")->emboss_shape->svg_file->file_data, "<svg late/>");
        EXPECT_EQ(*part(l.model, 1, "logo")->emboss_shape->svg_file->file_data, "<svg late/>");
    }
    {
        SCOPED_TRACE("unknown names fall back to the defaults");
        std::string edit = replace_once(settings, "font_descriptor_type=\"wxFontDescriptor_MacOsX\"",
                                        "font_descriptor_type=\"Comic\"");
        edit = replace_once(edit, "horizontal=\"right\" vertical=\"bottom\"", "horizontal=\"sideways\" vertical=\"9\"");
        edit = replace_once(edit, "line_height=\"7.0999999046325684\"", "line_height=\"big\"");
        const std::string file = edited(dir, path, "names.3mf", edit);
        Loaded l;
        load(file, l);
        ASSERT_TRUE(l.ok) << l.all();
        expect_rest_of_project(l);
        const TextConfiguration &tc = *part(l.model, 0, "label")->text_configuration;
        EXPECT_EQ(tc.style.type, EmbossStyle::Type::file_path);
        EXPECT_EQ(tc.style.prop.align,
                  std::make_pair(FontProp::HorizontalAlign::center, FontProp::VerticalAlign::middle));
        EXPECT_EQ(tc.style.prop.size_in_mm, 0.f);
        EXPECT_EQ(tc.style.prop.char_gap, -3);
        EXPECT_EQ(tc.style.name, full_text().style.name);
    }
    {
        SCOPED_TRACE("legacy text_info");
        const std::string close = "<mesh_stat";
        const size_t label = settings.find("value=\"label\"");
        const size_t body = settings.find("value=\"body\"");
        ASSERT_NE(label, std::string::npos);
        std::string edit = settings;
        // After a text element: noted and ignored; on a part without text: nothing.
        edit.insert(edit.find(close, label), "<text_info text=\"old\"/>\n      ");
        edit.insert(edit.find(close, body), "<text_info text=\"old\"/>\n      ");
        const std::string file = edited(dir, path, "info.3mf", edit);
        Loaded l;
        load(file, l);
        ASSERT_TRUE(l.ok) << l.all();
        expect_rest_of_project(l);
        EXPECT_EQ(l.errors, std::vector<std::string>{ "Both text_info and text_configuration found, ignore legacy text_info" });
        EXPECT_FALSE(part(l.model, 0, "body")->text_configuration);
    }
    {
        SCOPED_TRACE("a shape element that comes before the text element is kept");
        std::string edit = settings;
        const size_t label = edit.find("value=\"label\"");
        const size_t shape_at = edit.find("   <kerfate:shape", label);
        const size_t shape_end = edit.find('\n', shape_at) + 1;
        const std::string shape_line = edit.substr(shape_at, shape_end - shape_at);
        edit.erase(shape_at, shape_end - shape_at);
        // Text first with a legacy projection, then the shape element.
        const size_t text_at = edit.find("   <kerfate:text", label);
        const size_t text_end = edit.find('\n', text_at) + 1;
        std::string text_line = edit.substr(text_at, text_end - text_at);
        text_line = replace_once(text_line, "/>", "depth=\"9\" />");
        edit.replace(text_at, text_end - text_at, text_line + shape_line);
        const std::string file = edited(dir, path, "order.3mf", edit);
        Loaded l;
        load(file, l);
        ASSERT_TRUE(l.ok) << l.all();
        // The shape element replaces what the text element gave.
        EXPECT_EQ(part(l.model, 0, "label")->emboss_shape->projection.depth, 2.5);
    }
    {
        SCOPED_TRACE("text or shape elements outside a part fail the entry, as does text_info");
        const size_t first_part = settings.find("<part ");
        for (const auto &[element, message] : std::vector<std::pair<std::string, std::string>>{
                 { "<kerfate:text text=\"a\"/>", "Can not assign mesh to a valid volume" },
                 { "<kerfate:shape depth=\"1\"/>", "Can not assign mesh to a valid volume" },
                 { "<text_info/>", "can not find part for text_info" } }) {
            SCOPED_TRACE(element);
            std::string edit = settings;
            edit.insert(first_part, element + "\n    ");
            const std::string file = edited(dir, path, "outside.3mf", edit);
            Loaded l;
            load(file, l);
            EXPECT_FALSE(l.ok);
            EXPECT_TRUE(has(l, "Archive does not contain a valid model config")) << l.all();
        }
        const std::string outside_object = replace_once(settings, "  <assemble>", "  <kerfate:text text=\"a\"/>\n  <assemble>");
        Loaded l;
        load(edited(dir, path, "no_object.3mf", outside_object), l);
        EXPECT_FALSE(l.ok);
        EXPECT_TRUE(l.has_error("Can not assign volume mesh to a valid object")) << l.all();
    }
}
