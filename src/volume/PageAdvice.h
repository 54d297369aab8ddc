#pragma once

#include <cstddef>
#include <string_view>

#include "volume/VoxelArray.h"

namespace cardenor {

// The pages a fresh voxel array is advised into (madvise): none (what the
// kernel does unadvised), ordinary pages (MADV_NOHUGEPAGE) or transparent
// huge pages (MADV_HUGEPAGE).
enum class VoxelPages { unadvised, small, huge };

// The advice by default, given the text of the kernel's
// /sys/kernel/mm/transparent_hugepage/enabled ("always [madvise] never",
// the bracketed word being the setting). A volume's voxels are written
// once, slice by slice, at their first touch, and in huge pages that took
// 1.6 to 2.4 times as long as in ordinary pages, the extra time the
// kernel's, at every `defrag` setting tried (always, defer,
// defer+madvise, madvise, never): so huge pages are never asked for, and
// `defrag` does not change the choice. Where `enabled` is always, which
// gives huge pages unasked, ordinary pages are asked for; under madvise
// (Debian's) or never the kernel's own choice is ordinary pages. Unknown or
// unreadable text: no advice.
VoxelPages defaultVoxelPages(std::string_view enabled);

// The word in brackets of such a text, or the text itself without
// surrounding blanks when it has none.
std::string_view chosenSetting(std::string_view text);

// The advice for this process, chosen once: CARDENOR_SMALL_PAGES (any
// value) asks for ordinary pages, CARDENOR_HUGE_PAGES (any value) for huge
// pages, otherwise defaultVoxelPages on the running kernel's setting.
VoxelPages voxelPages();

// A volume's voxel array of `count` samples, allocated once and left
// unwritten: each slice's worker writes its slice first, so the kernel
// provides (and zeroes) a fresh page on the worker that fills it, alongside
// the decoding, instead of in a pass of its own before it. The whole huge
// pages inside it are advised into `pages`; the advice changes no contents.
VoxelArray allocateVoxels(std::size_t count, VoxelPages pages = voxelPages());

}  // namespace cardenor
