#include "launcher/StudySummary.h"

#include <QFileInfo>
#include <QSaveFile>

#include "launcher/LauncherSeriesActions.h"
#include "launcher/LauncherState.h"

namespace cardenor {

std::optional<QString> saveStudySummary(const QString& text, const QString& file)
{
    QSaveFile out(file);
    const QByteArray bytes = text.toUtf8();
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit()) return std::nullopt;
    const QString reason = out.errorString();
    out.cancelWriting();
    return QStringLiteral("The study report could not be saved as “%1”: %2").arg(QFileInfo(file).fileName(), reason);
}

void saveStudyReport(LauncherState& state, LauncherPanels& panels)
{
    const std::optional<QString> file = panels.chooseSummaryFile(studySummaryFileName);
    if (!file || file->isEmpty()) return;
    if (std::optional<QString> failure = saveStudySummary(state.studySummaryText(), *file)) state.setMessage(failure);
}

}  // namespace cardenor
