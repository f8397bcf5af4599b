#pragma once
// Descriptive information of a model that a project carries (title, origin,
// cover, licence, description, copyright and further metadata items). The
// model holds it through a shared pointer that its copies share.

#include <map>
#include <string>

namespace Kerfa {

struct ModelInfo
{
    std::string cover_file;
    std::string license;
    std::string description;
    std::string copyright;
    std::string model_name;
    std::string origin;
    // Every metadata item read, plus "Thumbnail_Small" and "Thumbnail_Middle".
    std::map<std::string, std::string> metadata_items;

    // Copies the six texts and the items of another record.
    void load(const ModelInfo &other) { *this = other; }
};

} // namespace Kerfa
