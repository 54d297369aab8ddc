/*
 * Picks the kind of memory pages for large voxel arrays and passes that choice to the kernel. The
 * choice is made once per process and serves each allocation that names no pages. The advice goes
 * out before the voxels are written, since it steers how pages are provided at first touch.
 */
#include "volume/PageAdvice.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace cardenor {

std::string_view chosenSetting(std::string_view text)
{
    const auto open = text.find('[');
    if (open != std::string_view::npos) {
        const auto close = text.find(']', open + 1);
        if (close != std::string_view::npos) return text.substr(open + 1, close - open - 1);
    }
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

VoxelPages defaultVoxelPages(std::string_view enabled)
{
    return chosenSetting(enabled) == "always" ? VoxelPages::small : VoxelPages::unadvised;
}

VoxelPages voxelPages()
{
    // Changes to the environment after the first call have no effect. With both variables set,
    // small wins.
    static const VoxelPages pages = [] {
        if (std::getenv("CARDENOR_SMALL_PAGES")) return VoxelPages::small;
        if (std::getenv("CARDENOR_HUGE_PAGES")) return VoxelPages::huge;
        std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
        std::ostringstream text;
        if (file) text << file.rdbuf();
        // An unreadable file leaves the text empty, which ends as unadvised.
        return defaultVoxelPages(text.str());
    }();
    return pages;
}

VoxelArray allocateVoxels(std::size_t count, VoxelPages pages)
{
    VoxelArray voxels(count);
    if (pages == VoxelPages::unadvised) return voxels;
    constexpr std::uintptr_t stretch = std::uintptr_t(2) << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(voxels.data());
    const std::uintptr_t limit = base + count * sizeof(float);
    // The first huge-page boundary; the stretches after it are whole huge pages.
    const std::uintptr_t first = (base + stretch - 1) & ~(stretch - 1);
    // Compared as a sum, since limit - first would wrap when the array ends before the first
    // boundary. For an array from 5 to 9 MiB, first is 6 MiB and the remaining 3 MiB round down to
    // 2 MiB advised.
    if (limit > first + stretch)
        ::madvise(reinterpret_cast<void*>(first), (limit - first) & ~(stretch - 1),
                  pages == VoxelPages::huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    return voxels;
}

}  // namespace cardenor
