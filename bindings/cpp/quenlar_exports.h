// The five exports of Quenlar as a program binds them at run time by name, as
// a host does: the signatures come from the library's own header and nothing
// of the library is linked. quenlar-inspect, the tests and the benchmarks each
// open the library their own way (and answer a failure their own way), then
// bind the same names here.
#pragma once

#include "quenlar.h"

#include <type_traits>

namespace quenlar_binding {

struct QuenlarExports {
    decltype(&::findcircles) findcircles = nullptr;
    decltype(&::getscore) getscore = nullptr;
    decltype(&::getStruct1) getStruct1 = nullptr;
    decltype(&::calcRatio) calcRatio = nullptr;
    decltype(&::convertString) convertString = nullptr;
};

// Binds every export through `find`, which takes an export's name and gives
// its address or null. Returns the name of the first export `find` did not
// give, leaving that one and the ones after it null; null when all are bound.
template <typename Find>
const char* bindExports(Find&& find, QuenlarExports& exports) {
    const auto bindOne = [&find](auto& function, const char* name) {
        void* symbol = find(name);
        if (symbol == nullptr) return false;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
        return true;
    };
    if (!bindOne(exports.findcircles, "findcircles")) return "findcircles";
    if (!bindOne(exports.getscore, "getscore")) return "getscore";
    if (!bindOne(exports.getStruct1, "getStruct1")) return "getStruct1";
    if (!bindOne(exports.calcRatio, "calcRatio")) return "calcRatio";
    if (!bindOne(exports.convertString, "convertString")) return "convertString";
    return nullptr;
}

}  // namespace quenlar_binding
