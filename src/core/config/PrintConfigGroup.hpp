#pragma once

// Definitions shared by the units that define the print configuration groups
// (PrintConfigGroup_*.cpp). Each group's copies, moves and destructor handle
// hundreds of members; one unit per group or two keeps every compile short.
// Include only from those units.

#include "core/config/PrintConfig.hpp"

// Copies, moves, destructor, the cache (constant-initialised: it exists,
// empty, before any code of the program runs) and the defaults of a group.
#define KERFA_DEFINE_STATIC_CACHE(CLASS)                                              \
    CLASS::CLASS(const CLASS &) = default;                                            \
    CLASS::CLASS(CLASS &&) = default;                                                 \
    CLASS &CLASS::operator=(const CLASS &) = default;                                 \
    CLASS &CLASS::operator=(CLASS &&) = default;                                      \
    CLASS::~CLASS() = default;                                                        \
    constinit StaticPrintConfig::StaticCache<CLASS> CLASS::s_cache_##CLASS;          \
    const CLASS &CLASS::defaults()                                                    \
    {                                                                                 \
        initialize_print_config_tables();                                             \
        return s_cache_##CLASS.defaults();                                            \
    }

#define KERFA_REGISTER_OPTION_MEMBER(TYPE, KEY) cache.opt_add(#KEY, base_ptr, &this->KEY);

// Default constructor of a group without group bases, and its cache filling.
#define KERFA_DEFINE_SIMPLE_GROUP(CLASS, MEMBERS)                                     \
    CLASS::CLASS() : CLASS(0)                                                         \
    {                                                                                 \
        *this = CLASS::defaults();                                                    \
    }                                                                                 \
    void CLASS::initialize(StaticCacheBase &cache, const char *base_ptr)              \
    {                                                                                 \
        MEMBERS(KERFA_REGISTER_OPTION_MEMBER)                                         \
    }                                                                                 \
    void CLASS::initialize_cache()                                                    \
    {                                                                                 \
        if (s_cache_##CLASS.initialized())                                            \
            return;                                                                   \
        auto *inst = new CLASS(1);                                                    \
        inst->initialize(s_cache_##CLASS, reinterpret_cast<const char *>(inst));     \
        s_cache_##CLASS.finalize(inst, inst->def());                                  \
    }
