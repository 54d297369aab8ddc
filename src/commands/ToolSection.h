#pragma once

#include <QString>

#include <array>

namespace cardenor {

// The five command groups of the tool column, in their order.
enum class ToolSection { viewLayout, navigation, analysis, reconstructions, studyManagement };

inline constexpr std::array<ToolSection, 4> workToolSections{ToolSection::viewLayout, ToolSection::navigation,
                                                             ToolSection::analysis, ToolSection::reconstructions};

// "View & Layout", "Navigation & Orientation", "Analysis & Measurement",
// "Reconstructions & 3D MPR", "Study Management".
inline QString toolSectionTitle(ToolSection section)
{
    switch (section) {
    case ToolSection::viewLayout: return QStringLiteral("View & Layout");
    case ToolSection::navigation: return QStringLiteral("Navigation & Orientation");
    case ToolSection::analysis: return QStringLiteral("Analysis & Measurement");
    case ToolSection::reconstructions: return QStringLiteral("Reconstructions & 3D MPR");
    case ToolSection::studyManagement: return QStringLiteral("Study Management");
    }
    return {};
}

}  // namespace cardenor
