#pragma once
// The outcome of the tool-path conflict check: two objects whose paths cross.

#include <string>

namespace Kerfa {

struct ConflictResult
{
    std::string _objName1;
    std::string _objName2;
    double _height = 0.;             // mm, where the paths cross
    const void *_obj1 = nullptr;     // the two objects, not owned
    const void *_obj2 = nullptr;
    int layer = -1;
};

} // namespace Kerfa
