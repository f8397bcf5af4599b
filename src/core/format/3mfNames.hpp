#pragma once
// Entry and metadata names shared by the plain 3MF reader and writer.

namespace Kerfa::plain3mf {

inline constexpr const char *CONTENT_TYPES_FILE = "[Content_Types].xml";
inline constexpr const char *RELATIONSHIPS_FILE = "_rels/.rels";
inline constexpr const char *MODEL_FILE = "3D/3dmodel.model";
inline constexpr const char *MODEL_RELS_FILE = "3D/_rels/3dmodel.model.rels";
inline constexpr const char *THUMBNAIL_FILE = "Metadata/thumbnail.png";
inline constexpr const char *PRINT_CONFIG_FILE = "Metadata/Kerfa_TE.config";
inline constexpr const char *MODEL_CONFIG_FILE = "Metadata/Kerfa_TE_model.config";
inline constexpr const char *LAYER_HEIGHTS_PROFILE_FILE = "Metadata/Kerfa_TE_layer_heights_profile.txt";
inline constexpr const char *LAYER_CONFIG_RANGES_FILE = "Metadata/Tarno_Zirevo_layer_config_ranges.xml";

inline constexpr const char *VERSION_KEY = "kerfate:Version3mf";
inline constexpr const char *SUPPORTS_PAINTING_VERSION_KEY = "kerfate:FdmSupportsPaintingVersion";
inline constexpr const char *SEAM_PAINTING_VERSION_KEY = "kerfate:SeamPaintingVersion";
inline constexpr const char *MM_PAINTING_VERSION_KEY = "kerfate:MmPaintingVersion";
inline constexpr const char *CUSTOM_SUPPORTS_ATTR = "kerfate:custom_supports";
inline constexpr const char *CUSTOM_SEAM_ATTR = "kerfate:custom_seam";
inline constexpr const char *MMU_SEGMENTATION_ATTR = "kerfate:mmu_segmentation";

inline constexpr const char *CORE_NAMESPACE = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02";
inline constexpr const char *FAMILY_NAMESPACE = "http://schemas.kerfa.org/3mf/2017/06";
// The product whose files the plain reader takes.
inline constexpr const char *ANCESTOR_PRODUCT = "TarnoZirevo";

// Format version this program writes and the newest it reads.
inline constexpr unsigned int VERSION_3MF = 1;
inline constexpr unsigned int NEWEST_READABLE_VERSION_3MF = 2;

} // namespace Kerfa::plain3mf
