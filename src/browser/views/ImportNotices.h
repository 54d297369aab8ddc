#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cardenor {

class OneLineText;
class Workspace;

// "Reading DICOM folder…" while a folder is read, else the folder's name
// ("No folder loaded" before any).
QString folderStatusText(const Workspace& library);
// The dot shows the accent once a study's volume is installed.
bool folderStatusLit(const Workspace& library);

// The folder status: a 6-point dot and the text, on at most two lines, in
// the caption font and the secondary colour; in a one-line row (the status
// bar) on one line, cut with an ellipsis (down to the ellipsis alone) and
// the whole text as its tool tip where the row gives it less than its whole. Its container gives the spacing (6) and calls
// `refresh()` when the workspace changes.
class FolderStatusRow : public QWidget {
    Q_OBJECT
public:
    enum class Lines { two, one };
    explicit FolderStatusRow(Workspace& library, QWidget* parent = nullptr, Lines lines = Lines::two);

    void refresh();
    QLabel* label() const { return label_; }
    bool lit() const { return lit_; }
    // The text whole, however the label shows it.
    QString text() const;

private:
    QPointer<Workspace> library_;
    QWidget* dot_;
    QLabel* label_;
    OneLineText* line_ = nullptr;  // the label of the one-line row
    bool lit_ = false;
};

// The import notices of the window's workspace (or of a launcher's import), 480 × 300: the title, the
// notices one a line in a scrolling, selectable text, and "Done" (Return).
class ImportNoticesSheet : public QDialog {
    Q_OBJECT
public:
    explicit ImportNoticesSheet(Workspace& library, QWidget* parent = nullptr);
    // The same sheet over given notices (the launcher's last import).
    ImportNoticesSheet(const std::vector<QString>& notices, QWidget* parent = nullptr);

    QPlainTextEdit* text() const { return text_; }
    QPushButton* doneButton() const { return done_; }

private:
    QPlainTextEdit* text_;
    QPushButton* done_;
};

}  // namespace cardenor
