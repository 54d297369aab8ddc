#pragma once

#include <optional>

#include <QString>

namespace cardenor {

class LauncherPanels;
class LauncherState;

// The proposed name of the saved study summary.
inline const QString studySummaryFileName = QStringLiteral("Study report.txt");

// Writes the text to the file as UTF-8 without a byte-order mark, whole
// and atomically (an existing file is replaced only once the new one is
// complete). The sentence of the failure, or nothing.
std::optional<QString> saveStudySummary(const QString& text, const QString& file);

// "Save report…": asks where, then saves the summary of the studies
// selected when it was pressed. A cancelled panel writes and says nothing;
// a failure becomes the launcher's message, while the launcher is there.
void saveStudyReport(LauncherState& state, LauncherPanels& panels);

}  // namespace cardenor
