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

// Who designed a model.
struct ModelDesignInfo
{
    std::string DesignId;
    std::string Designer;
    std::string DesignerUserId;
};

// The print profile a project was published with.
struct ModelProfileInfo
{
    std::string ProfileTile;
    std::string ProfileCover;
    std::string ProfileDescription;
    std::string ProfileUserId;
    std::string ProfileUserName;
};

} // namespace Kerfa
