#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace cardenor {

class StudyAnnotations;

// The close of a study whose measurement records could not all be written
// (a full disk): they are written again first, and while some still fail
// the reader chooses between keeping the study open and losing them.

enum class UnsavedMarksAnswer { keepOpen, closeAndLose };

struct UnsavedMarksQuestion {
    QString text;         // names the measurements
    QString informative;  // what each answer does
    QString keepOpen;     // the default button
    QString closeAndLose;
};

// The question for the labels of the unsaved measurements ("ROI3").
UnsavedMarksQuestion unsavedMarksQuestion(const std::vector<QString>& labels);

// Retries the store's failed writes; while some still fail, asks. True
// when the study may close (then the failed records are given up).
bool mayCloseStudy(StudyAnnotations& store, const std::function<UnsavedMarksAnswer(const UnsavedMarksQuestion&)>& ask);

}  // namespace cardenor
