#pragma once

#include <string_view>

namespace cardenor {

// Whether a fresh voxel array should be advised into transparent huge
// pages (madvise MADV_HUGEPAGE), given the texts of the kernel's
// /sys/kernel/mm/transparent_hugepage/enabled and .../defrag ("always
// [madvise] never", the bracketed word being the setting). Only where the
// advice gives huge pages that the region would not get otherwise and the
// kernel then takes them without stalling the first write to compact
// memory: `enabled` madvise with `defrag` defer or never. Under `defrag`
// madvise, defer+madvise or always an advised region is compacted for
// synchronously at each first touch, which costs more than the fewer page
// faults save; under `enabled` always the region has huge pages anyway and
// the advice only adds that compaction; under never it does nothing.
// Unknown or unreadable texts: no advice.
bool hugePagesHelp(std::string_view enabled, std::string_view defrag);

// The word in brackets of such a text, or the text itself without
// surrounding blanks when it has none.
std::string_view chosenSetting(std::string_view text);

// The choice for this process, made once: CARDENOR_SMALL_PAGES (any value)
// never advises, CARDENOR_HUGE_PAGES (any value) always does, otherwise
// hugePagesHelp on the running kernel's settings.
bool adviseHugePages();

}  // namespace cardenor
