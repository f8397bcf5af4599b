#pragma once
// Cutting one instance of a model object by a plane, along a groove, or by a
// chosen set of its parts, into an upper and a lower object (or both halves
// as parts of one object). Connectors placed on the cut face (plugs, dowels,
// snaps) become holes in one half and pegs in the other, or dowel objects.
//
// A Cut works on its own copy of the object: the source is never changed, and
// when a mesh operation throws, the error reaches the caller with the source
// as it was. One Cut serves one cut; it owns the results until it goes away.
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/geometry/primitives/Point.hpp"
#include "core/model/Model.hpp"
#include "core/utils/EnumBitmask.hpp"

namespace Kerfa {

// Values are single bits; bit n is attribute n.
enum class ModelObjectCutAttribute : uint32_t {
    KeepUpper = 1u << 0,       // the side z >= 0 of the cut frame
    KeepLower = 1u << 1,
    KeepAsParts = 1u << 2,     // both halves as parts of one (the upper) object
    FlipUpper = 1u << 3,       // turned upside down (pi about x)
    FlipLower = 1u << 4,
    PlaceOnCutUpper = 1u << 5, // cut face on the bed
    PlaceOnCutLower = 1u << 6, // also flips the lower object
    CreateDowels = 1u << 7,    // each dowel also as an object of its own
};
using ModelObjectCutAttributes = enum_bitmask<ModelObjectCutAttribute>;

inline ModelObjectCutAttributes operator|(ModelObjectCutAttribute a, ModelObjectCutAttribute b)
{
    return ModelObjectCutAttributes(a) | ModelObjectCutAttributes(b);
}

// Connector kinds stored in ModelVolume::CutInfo::connector_type.
enum class CutConnectorType : int { Plug = 0, Dowel = 1, Snap = 2 };

// Cut operations of a model object.
// A volume is a connector (placed on a cut face, cut or not).
bool has_connectors(const ModelObject &object);
// Forgets the cut the object came from; its volumes stop being connectors.
void invalidate_cut(ModelObject &object);
// Deletes every volume that is a cut connector (last to first).
void delete_connectors(ModelObject &object);
// A clone with new ids, linked to the object's model, without volumes and
// without an input file; owned by the caller.
std::unique_ptr<ModelObject> clone_for_cut(const ModelObject &object);

class Cut
{
public:
    // Tongue-and-groove profile: lengths in mm, angles in radians.
    struct Groove
    {
        float depth = 0.f;       // across the cut plane, in total
        float width = 0.f;
        float flaps_angle = 0.f; // slant of the side faces
        float angle = 0.f;       // turn of the slanted planes about z
        float depth_init = 0.f;
        float width_init = 0.f;
        float flaps_angle_init = 0.f;
        float angle_init = 0.f;
        float depth_tolerance = 0.f; // taken off the tongue's bottom
        float width_tolerance = 0.f; // taken off the tongue's sides, half each
    };

    // One entry per volume of the object for the contour cut.
    struct Part
    {
        bool selected = false;    // goes to the upper object
        bool is_modifier = false; // placed by geometry instead
    };

    // `cut_matrix` places the cut frame: its plane z = 0 is the cut plane, in
    // the instance's frame without its offset. A null object gives a Cut
    // without results.
    Cut(const ModelObject *object, int instance, const Transform3d &cut_matrix,
        ModelObjectCutAttributes attributes = ModelObjectCutAttribute::KeepUpper |
                                              ModelObjectCutAttribute::KeepLower);
    Cut(const Cut &) = delete;
    Cut &operator=(const Cut &) = delete;
    ~Cut();

    // Each returns the result objects (owned by this Cut and linked to its
    // private model: take them with Model::add_object, which copies and
    // re-links): upper, lower, then dowel objects; with KeepAsParts the upper
    // object alone. Objects that end without volumes are dropped (except with
    // KeepAsParts).
    const ModelObjectPtrs &perform_with_plane();
    // `rotation_m` is the plane's orientation; the groove's offsets along the
    // plane's axes are mapped through it.
    const ModelObjectPtrs &perform_with_groove(const Groove &groove, const Transform3d &rotation_m,
                                               bool keep_as_parts = false);
    // `parts` has one entry per volume of the object, in volume order;
    // `dowels_count` does not change the cut.
    const ModelObjectPtrs &perform_by_contour(std::vector<Part> parts, int dowels_count);

private:
    using ObjectPtr = std::unique_ptr<ModelObject>;

    // Files one cut object: kept (transformations reset) into `result` when
    // `keep` and it has volumes, else handed to the private model to be
    // deleted with it.
    void post_process(ObjectPtr object, ModelObjectPtrs &result, bool keep, bool place_on_cut, bool flip);
    void post_process(ObjectPtr upper, ObjectPtr lower, ModelObjectPtrs &result);
    // Deletes what the private model holds and makes `objects` its list.
    void finalize(ModelObjectPtrs &&objects);

    Model m_model;
    int m_instance;
    Transform3d m_cut_matrix;
    ModelObjectCutAttributes m_attributes;
};

} // namespace Kerfa
