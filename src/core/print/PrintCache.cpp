// The sliced-data cache of a print: export writes one document per object,
// load rebuilds the objects' layers from them.
//
// Export only ever touches a folder inside the cache root, and in it only
// files named like its documents. Load builds every object's layers aside
// and swaps them in when all documents decoded, so a failed load leaves the
// print as it was.

#include "core/model/Model.hpp"
#include "core/print/Layer.hpp"
#include "core/print/LayerRegion.hpp"
#include "core/print/Print.hpp"
#include "core/print/PrintObject.hpp"
#include "core/print/PrintRegion.hpp"
#include "core/print/SlicedDataCache.hpp"
#include "core/print/SlicedDataJsonRead.hpp"
#include "core/print/SupportLayer.hpp"
#include "core/utils/Parallel.hpp"

#include <boost/format.hpp>
#include <boost/log/trivial.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

namespace Kerfa {

namespace fs = std::filesystem;
using json = nlohmann::json;
using SlicedJson::integer;
using SlicedJson::real;

namespace {

constexpr int CACHE_OK            = 0;
constexpr int CACHE_NO_DIRECTORY  = -53;
constexpr int CACHE_NOT_WRITTEN   = -54;
constexpr int CACHE_MISSING       = -55;
constexpr int CACHE_NO_REGION     = -56;
constexpr int CACHE_BAD_DOCUMENT  = -57;

// A document or one we left half written.
bool is_cache_file_name(std::string_view name)
{
    if (!name.starts_with("obj_"))
        return false;
    name.remove_prefix(4);
    const size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos)
        return false;
    name.remove_prefix(digits);
    return name == ".json" || name == ".json.tmp";
}

// `dir` lies strictly inside `root`, both resolved (links included).
bool lies_inside(const fs::path &dir, const fs::path &root)
{
    std::error_code ec;
    const fs::path r = fs::weakly_canonical(root, ec);
    if (ec)
        return false;
    const fs::path d = fs::weakly_canonical(dir, ec);
    if (ec)
        return false;
    auto ri = r.begin();
    auto di = d.begin();
    for (; ri != r.end(); ++ri, ++di)
        if (di == d.end() || *ri != *di)
            return false;
    return di != d.end();
}

// Empties the place of a cache folder of our own files, or removes a plain
// file standing there; then makes the folder (its parent must exist).
bool prepare_directory(const fs::path &dir)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(dir, ec);
    if (ec && status.type() != fs::file_type::not_found)
        return false;
    ec.clear();
    if (fs::is_directory(status)) {
        for (const fs::directory_entry &entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file() && is_cache_file_name(entry.path().filename().string()))
                fs::remove(entry.path(), ec);
        return !ec;
    }
    if (fs::exists(status) && !fs::is_regular_file(status))
        return false;
    if (fs::exists(status))
        fs::remove(dir, ec);
    return !ec && fs::create_directory(dir, ec) && !ec;
}

// Layers made aside for one object, owned until they are swapped in.
struct StagedObject
{
    PrintObject *object { nullptr };
    std::vector<Layer *> layers;
    std::vector<SupportLayer *> support_layers;
    std::vector<groupedVolumeSlices> groups;

    StagedObject() = default;
    StagedObject(StagedObject &&) = default;
    ~StagedObject()
    {
        for (Layer *layer : layers)
            delete layer;
        for (SupportLayer *layer : support_layers)
            delete layer;
    }
};

template<class L> void link_layers(std::vector<L *> &layers)
{
    for (size_t i = 1; i < layers.size(); ++i) {
        layers[i - 1]->upper_layer = layers[i];
        layers[i]->lower_layer     = layers[i - 1];
    }
}

size_t member_count(const json &doc, const char *key)
{
    const auto it = doc.find(key);
    return it == doc.end() || it->is_null() ? 0 : it->size();
}

} // namespace

int Print::export_cached_data(const std::string &directory, bool with_space)
{
    const fs::path root = sliced_cache_root();
    const fs::path dir(directory);
    if (root.empty() || !lies_inside(dir, root)) {
        BOOST_LOG_TRIVIAL(error) << boost::format("cache directory %1% lies outside the cache root %2%") % directory %
                                        root.string();
        return CACHE_NO_DIRECTORY;
    }
    bool created = false;
    try {
        created = prepare_directory(dir);
    } catch (const std::exception &) {
        created = false;
    }
    if (!created) {
        BOOST_LOG_TRIVIAL(error) << boost::format("create directory %1% failed") % directory;
        return CACHE_NO_DIRECTORY;
    }

    int result   = CACHE_OK;
    size_t saved = 0;
    std::vector<std::pair<std::string, json>> work;
    for (const PrintObject *object : m_objects) {
        const ModelObject *model_object = object->model_object();
        const std::string name          = model_object != nullptr ? model_object->name : std::string();
        if (object->shared_object() != nullptr) {
            BOOST_LOG_TRIVIAL(info) << boost::format("shared object %1%, skip directly") % name;
            continue;
        }
        std::string path;
        try {
            const uint64_t identify_id = cache_identify_id(*object);
            path = directory + "/" + cache_file_name(identify_id);
            BOOST_LOG_TRIVIAL(info) << boost::format("begin to dump object %1%, identify_id %2% to %3%") % name %
                                           identify_id % path;
            json doc;
            doc["name"]        = name;
            doc["identify_id"] = identify_id;
            std::vector<json> slots(object->layer_count());
            parallel_for(size_t(0), slots.size(),
                         [&](size_t i) { slots[i] = layer_to_json(*object->get_layer(i)); });
            json layers = json::array();
            for (json &slot : slots)
                layers.push_back(std::move(slot));
            doc["layers"] = std::move(layers);
            const std::vector<SupportLayer *> &support = object->support_layers();
            std::vector<json> support_slots(support.size());
            parallel_for(size_t(0), support.size(),
                         [&](size_t i) { support_slots[i] = support_layer_to_json(*support[i]); });
            json support_layers = json::array();
            for (json &slot : support_slots)
                support_layers.push_back(std::move(slot));
            doc["support_layers"] = std::move(support_layers);
            json groups           = json::array();
            for (groupedVolumeSlices group : object->first_layer_groups()) {
                // In the document a volume is its position in the model object.
                if (model_object != nullptr)
                    for (ObjectID &id : group.volume_ids)
                        for (size_t k = 0; k < model_object->volumes.size(); ++k)
                            if (model_object->volumes[k]->id() == id) {
                                id = ObjectID(uint64_t(k));
                                break;
                            }
                groups.push_back(json(group));
            }
            doc["first_layer_groups"] = std::move(groups);
            work.emplace_back(path, std::move(doc));
            ++saved;
            BOOST_LOG_TRIVIAL(info) << boost::format("will dump object %1%'s json to %2%.") % name % path;
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "export_cached_data" << ": save to " << path
                                     << " got a generic exception, reason = " << e.what();
            result = CACHE_NOT_WRITTEN;
        }
    }

    std::mutex result_mutex;
    auto fail = [&](const std::string &what) {
        BOOST_LOG_TRIVIAL(error) << "operator()" << what;
        std::lock_guard<std::mutex> lock(result_mutex);
        result = CACHE_NOT_WRITTEN;
    };
    // Each document goes to a temporary file renamed over its name, so a
    // failed write leaves no partial document behind.
    parallel_for(size_t(0), work.size(), [&](size_t i) {
        const std::string &path = work[i].first;
        const std::string tmp   = path + ".tmp";
        try {
            const std::string text = work[i].second.dump(with_space ? 4 : 0) + "\n";
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            if (!out) {
                fail(": failed to open file " + path);
                return;
            }
            out << text;
            out.close();
            if (!out)
                throw std::runtime_error("writing " + tmp + " failed");
            fs::rename(tmp, path);
        } catch (const std::exception &e) {
            std::error_code ec;
            fs::remove(tmp, ec);
            fail(": save to " + path + " got a generic exception, reason = " + e.what());
        }
    });
    BOOST_LOG_TRIVIAL(info) << "export_cached_data"
                            << boost::format(": total printobject count %1%, saved %2%, ret=%3%") % m_objects.size() %
                                   saved % result;
    return result;
}

int Print::load_cached_data(const std::string &directory)
{
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        BOOST_LOG_TRIVIAL(info) << boost::format("directory %1% not exist.") % directory;
        return CACHE_MISSING;
    }
    std::vector<std::pair<std::string, PrintObject *>> work;
    for (PrintObject *object : m_objects) {
        // Borrowed layers follow their owner's; such objects have no document.
        if (object->shared_object() != nullptr || object->instances().empty())
            continue;
        const std::string path = directory + "/" + cache_file_name(cache_identify_id(*object));
        if (!fs::is_regular_file(path, ec)) {
            BOOST_LOG_TRIVIAL(info) << "load_cached_data"
                                    << boost::format(": file %1% not exist, maybe a shared object, skip it") % path;
            continue;
        }
        work.emplace_back(path, object);
    }

    int result = CACHE_OK;
    std::mutex result_mutex;
    std::vector<json> docs(work.size());
    parallel_for(size_t(0), work.size(), [&](size_t i) {
        try {
            std::ifstream in(work[i].first, std::ios::binary);
            if (!in)
                throw std::runtime_error("cannot open the file");
            docs[i] = json::parse(in);
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "operator()" << ": load from " << work[i].first
                                     << " got a generic exception, reason = " << e.what();
            std::lock_guard<std::mutex> lock(result_mutex);
            result = CACHE_BAD_DOCUMENT;
        }
    });
    if (result != CACHE_OK) {
        BOOST_LOG_TRIVIAL(error) << "load_cached_data" << ": load json failed.";
        return result;
    }

    std::vector<StagedObject> staged;
    staged.reserve(work.size());
    for (size_t w = 0; w < work.size(); ++w) {
        const std::string &path = work[w].first;
        PrintObject *object     = work[w].second;
        const json &doc         = docs[w];
        StagedObject stage;
        stage.object = object;
        try {
            const std::string name     = doc.at("name").get<std::string>();
            const uint64_t identify_id = integer<uint64_t>(doc.at("identify_id"));
            BOOST_LOG_TRIVIAL(info)
                << "load_cached_data"
                << boost::format(":will load %1%, identify_id %2%, layer_count %3%, support_layer_count %4%, "
                                 "firstlayer_group_count %5%") %
                       name % identify_id % member_count(doc, "layers") % member_count(doc, "support_layers") %
                       member_count(doc, "first_layer_groups");

            const json &layers = doc.at("layers");
            for (size_t k = 0; k < member_count(doc, "layers"); ++k) {
                const json &entry = layers.at(k);
                auto layer = std::make_unique<Layer>(size_t(integer<int32_t>(entry.at("layer_id"))), object,
                                                     real<double>(entry.at("height")), real<double>(entry.at("print_z")),
                                                     real<double>(entry.at("slice_z")));
                const json &regions = entry.at("layer_regions");
                const size_t n_regions = regions.is_null() ? 0 : regions.size();
                for (size_t r = 0; r < n_regions; ++r) {
                    const uint64_t hash       = integer<uint64_t>(regions.at(r).at("config_hash"));
                    const PrintRegion *region = nullptr;
                    for (const PrintRegion *candidate : object->all_regions())
                        if (candidate->config_hash() == hash) {
                            region = candidate;
                            break;
                        }
                    if (region == nullptr) {
                        BOOST_LOG_TRIVIAL(error)
                            << "load_cached_data"
                            << boost::format(":can not find print region of object %1%, layer %2%, print_z %3%, "
                                             "layer_region %4%") %
                                   name % k % layer->print_z % r;
                        return CACHE_NO_REGION;
                    }
                    layer->add_region(region);
                }
                stage.layers.push_back(layer.release());
            }
            link_layers(stage.layers);
            BOOST_LOG_TRIVIAL(info) << "load_cached_data" << ": load the layers in parallel";
            parallel_for(size_t(0), stage.layers.size(),
                         [&](size_t k) { extract_layer(layers.at(k), stage.layers[k]); });

            const json &support = doc.at("support_layers");
            for (size_t k = 0; k < member_count(doc, "support_layers"); ++k) {
                const json &entry = support.at(k);
                auto layer = std::make_unique<SupportLayer>(size_t(integer<int32_t>(entry.at("layer_id"))), object,
                                                            real<double>(entry.at("height")),
                                                            real<double>(entry.at("print_z")), -1.);
                layer->interface_id = integer<int32_t>(entry.at("interface_id"));
                stage.support_layers.push_back(layer.release());
            }
            link_layers(stage.support_layers);
            BOOST_LOG_TRIVIAL(info) << "load_cached_data" << ": finished load layers, start to load support_layers.";
            parallel_for(size_t(0), stage.support_layers.size(),
                         [&](size_t k) { extract_support_layer(support.at(k), stage.support_layers[k]); });

            const json &groups = doc.at("first_layer_groups");
            const ModelObject *model_object = object->model_object();
            const size_t volume_count       = model_object != nullptr ? model_object->volumes.size() : 0;
            for (size_t g = 0; g < member_count(doc, "first_layer_groups"); ++g) {
                groupedVolumeSlices group;
                from_json(groups.at(g), group);
                for (ObjectID &id : group.volume_ids) {
                    if (id.id >= volume_count) {
                        BOOST_LOG_TRIVIAL(error)
                            << "load_cached_data"
                            << boost::format(": can not find volume_id %1% from object file %2% in firstlayer groups, "
                                             "volume_count %3%!") %
                                   id.id % path % volume_count;
                        return CACHE_BAD_DOCUMENT;
                    }
                    id = model_object->volumes[size_t(id.id)]->id();
                }
                stage.groups.push_back(std::move(group));
            }
            staged.push_back(std::move(stage));
            BOOST_LOG_TRIVIAL(info) << "load_cached_data"
                                    << boost::format(": load object %1% from %2% successfully.") % staged.size() % path;
        } catch (const std::exception &e) {
            BOOST_LOG_TRIVIAL(error) << "load_cached_data" << ": load from " << path
                                     << " got a generic exception, reason = " << e.what();
            result = CACHE_BAD_DOCUMENT;
        }
    }
    if (result == CACHE_OK) {
        // Everything decoded: the objects take their new layers; objects
        // without a document are left without layers, and objects borrowing
        // layers borrow the new ones.
        for (PrintObject *object : m_objects) {
            object->clear_layers();
            object->clear_support_layers();
        }
        for (StagedObject &stage : staged) {
            stage.object->m_layers             = std::exchange(stage.layers, {});
            stage.object->m_support_layers     = std::exchange(stage.support_layers, {});
            stage.object->m_first_layer_groups = std::move(stage.groups);
        }
        for (PrintObject *object : m_objects)
            object->copy_layers_from_shared_object();
    }
    BOOST_LOG_TRIVIAL(info) << "load_cached_data"
                            << boost::format(": total printobject count %1%, loaded %2%, ret=%3%") % m_objects.size() %
                                   (result == CACHE_OK ? staged.size() : size_t(0)) % result;
    return result;
}

} // namespace Kerfa
