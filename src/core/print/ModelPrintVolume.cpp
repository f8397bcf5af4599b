// The model's print-volume states, kept with the build volume: the model's
// layer lies below the print's and cannot see it.
#include "core/model/Model.hpp"
#include "core/model/ModelInstance.hpp"
#include "core/model/ModelObject.hpp"
#include "core/model/ModelVolume.hpp"
#include "core/print/BuildVolume.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

namespace Kerfa {

unsigned int ModelObject::update_instances_print_volume_state(const BuildVolume &build_volume)
{
    if (volumes.empty()) {
        for (const std::unique_ptr<ModelInstance> &instance : instances)
            instance->print_volume_state = ModelInstanceEPrintVolumeState::FullyOutside;
        return 0;
    }
    enum : unsigned { FoundInside = 1, FoundOutside = 2 };
    unsigned int num_printable = 0;
    for (const std::unique_ptr<ModelInstance> &instance : instances) {
        unsigned int found = 0;
        bool colliding = false;
        for (const std::unique_ptr<ModelVolume> &volume : volumes) {
            if (!volume->is_model_part())
                continue;
            const BoundingBoxf3 box = volume->mesh().bounding_box();
            const Vec3d size = box.size();
            if (size.x() == 0. || size.y() == 0. || size.z() == 0.) {
                BOOST_LOG_TRIVIAL(info) << "update_instances_print_volume_state"
                                        << boost::format(", object %1%'s vol %2% is empty, skip it, box: {%3%, %4%, %5%} to {%6%, %7%, %8%}") %
                                               name % volume->name % box.min.x() % box.min.y() % box.min.z() % box.max.x() %
                                               box.max.y() % box.max.z();
                continue;
            }
            const Transform3f trafo = (instance->get_matrix() * volume->get_matrix()).cast<float>();
            switch (build_volume.object_state(volume->mesh().its, trafo, true, true)) {
            case BuildVolume_State::Inside: found |= FoundInside; break;
            case BuildVolume_State::Outside: found |= FoundOutside; break;
            case BuildVolume_State::Colliding: colliding = true; break;
            case BuildVolume_State::Below: break;
            }
        }
        ModelInstanceEPrintVolumeState state = ModelInstanceEPrintVolumeState::FullyOutside;
        if (colliding || found == (FoundInside | FoundOutside))
            state = ModelInstanceEPrintVolumeState::PartlyOutside;
        else if (found == FoundInside)
            state = ModelInstanceEPrintVolumeState::Inside;
        instance->print_volume_state = state;
        if (state == ModelInstanceEPrintVolumeState::Inside)
            ++num_printable;
    }
    return num_printable;
}

unsigned int Model::update_print_volume_state(const BuildVolume &build_volume)
{
    unsigned int num_printable = 0;
    for (const std::unique_ptr<ModelObject> &object : objects)
        num_printable += object->update_instances_print_volume_state(build_volume);
    const BoundingBoxf3 &bv = build_volume.bounding_volume();
    BOOST_LOG_TRIVIAL(info) << "update_print_volume_state"
                            << boost::format(", print_volume {%1%, %2%, %3%} to {%4%, %5%, %6%}, got %7% printable istances") %
                                   bv.min.x() % bv.min.y() % bv.min.z() % bv.max.x() % bv.max.y() % bv.max.z() % num_printable;
    return num_printable;
}

} // namespace Kerfa
