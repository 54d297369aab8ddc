/*
 * Decides whether a study with failed measurement writes may close. The writes are retried before
 * anything is asked, so the question names only what still fails, and the records are discarded
 * only on the explicit answer to lose them.
 */
#include "database/UnsavedMarks.h"

#include <QStringList>

#include "database/StudyAnnotations.h"

namespace cardenor {

UnsavedMarksQuestion unsavedMarksQuestion(const std::vector<QString>& labels)
{
    QStringList names;
    for (const QString& label : labels) names.append(label);
    UnsavedMarksQuestion question;
    // Two labels give "2 measurements could not be saved: ROI3, ROI4." The count is filled in
    // first, so a "%1" inside a label is not taken for a placeholder.
    question.text = labels.size() == 1
                        ? QStringLiteral("The measurement %1 could not be saved.").arg(names.front())
                        : QStringLiteral("%1 measurements could not be saved: %2.").arg(labels.size()).arg(names.join(QStringLiteral(", ")));
    question.informative = QStringLiteral("Keep the study open to write them again at the next save or close, once "
                                          "the database folder can be written (free disk space, for example). "
                                          "Closing the study now loses them.");
    question.keepOpen = QStringLiteral("Keep Open");
    question.closeAndLose = labels.size() == 1 ? QStringLiteral("Close and Lose It") : QStringLiteral("Close and Lose Them");
    return question;
}

bool mayCloseStudy(StudyAnnotations& store, const std::function<UnsavedMarksAnswer(const UnsavedMarksQuestion&)>& ask)
{
    store.retryFailedWrites();
    if (!store.hasUnsavedMeasurements()) return true;
    // Without anyone to ask, the records are not given up.
    if (!ask || ask(unsavedMarksQuestion(store.unsavedMeasurements())) != UnsavedMarksAnswer::closeAndLose) return false;
    // Comes after the answer, since a refusal must leave the failed records in the store for a
    // later retry.
    store.discardFailedWrites();
    return true;
}

}  // namespace cardenor
