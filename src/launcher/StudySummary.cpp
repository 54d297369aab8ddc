#include "launcher/StudySummary.h"

#include <QFileInfo>
#include <QPointer>

#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"
#include "platform/FileNames.h"
#include "platform/WholeFile.h"

namespace cardenor {

std::optional<QString> saveStudySummary(const QString& text, const QString& file)
{
    // A patient's report: the reader's alone (0600).
    const auto reason = writeWholeFileAtomically(file, text.toUtf8());
    if (!reason) return std::nullopt;
    return QStringLiteral("The study report could not be saved as “%1”: %2").arg(QFileInfo(file).fileName(), *reason);
}

void saveStudyReport(LauncherState& state, LauncherPanels& panels)
{
    // The panel runs a nested loop, in which the selection may change and
    // the launcher go: the text is taken first.
    const QString text = state.studySummaryText();
    const QPointer<LauncherState> launcher(&state);
    const std::optional<QString> file = panels.chooseSummaryFile(plainFileName(studySummaryFileName));
    if (!file || file->isEmpty()) return;
    const std::optional<QString> failure = saveStudySummary(text, *file);
    if (failure && launcher) launcher->setMessage(failure);
}

}  // namespace cardenor
