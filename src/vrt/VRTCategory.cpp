/*
 * Holds the gallery's preset lists, built once on first use and then handed out by reference. Five
 * lists are written by hand, and the "All" list is derived from them.
 */
#include "vrt/VRTCategory.h"

namespace cardenor {

namespace {

using T = Tissue;

std::array<std::vector<Tissue>, 6> makeLists()
{
    std::array<std::vector<Tissue>, 6> lists;
    lists[std::size_t(VRTCategory::bone)] = {T::bone,           T::transparent, T::prosthesis,   T::uptakeWindow,
                                             T::corticalRelief, T::marrowMap,   T::tendonFibers, T::spine,
                                             T::dental,         T::temporal};
    lists[std::size_t(VRTCategory::vascular)] = {T::cta, T::vessels, T::cardiac, T::plaque};
    lists[std::size_t(VRTCategory::thoracic)] = {T::lungs, T::airway, T::colon, T::sinus};
    lists[std::size_t(VRTCategory::abdominal)] = {T::viscera, T::urography, T::skin, T::fat,
                                                  T::mra,     T::mrcp,      T::cortex};
    lists[std::size_t(VRTCategory::optical)] = {T::cinematic, T::myocardium, T::lesion, T::muscle,
                                                T::metal,     T::radiograph, T::depth,  T::minIP};
    // Must follow the five assignments above, because it copies their contents: 10 + 4 + 4 + 7 + 8
    // gives the 33 presets.
    auto& all = lists[std::size_t(VRTCategory::all)];
    // Skipping "All" itself keeps the insert from reading the vector it is growing.
    for (VRTCategory category : allCases<VRTCategory>())
        if (category != VRTCategory::all) {
            const auto& list = lists[std::size_t(category)];
            all.insert(all.end(), list.begin(), list.end());
        }
    return lists;
}

}  // namespace

const std::vector<Tissue>& tissues(VRTCategory category)
{
    // A function-local static is initialised once even with concurrent callers, and the returned
    // reference stays valid until the program ends.
    static const std::array<std::vector<Tissue>, 6> lists = makeLists();
    return lists[std::size_t(category)];
}

}  // namespace cardenor
