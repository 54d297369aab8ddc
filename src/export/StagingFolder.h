#pragma once

#include <QString>

#include <cstdint>

namespace cardenor {

// The hidden folder in which an export writer builds its result, one life for
// every writer: made beside the result's place by makeStagingFolder (which
// first removes what ended processes of this computer left there), written
// into on the run's worker, its result moved out when complete, and removed
// with what it still holds at every end of the run (a result moved out is no
// longer in it), so that a failed or cancelled run leaves the place as it was.
class StagingFolder {
public:
    // Makes "<parent>/.<stem>.tmp<pid>-<computer>.XXXXXX"; `parent` is not
    // made. When the folder cannot be made, isMade() is false, error()
    // holds errno and reason() the system's reason (reasonInFolder: a
    // parent that exists but holds no files is said to be one).
    StagingFolder(const QString& parent, const QString& stem);

    bool isMade() const { return !path_.isEmpty(); }
    int error() const { return error_; }
    QString reason() const;
    // "The export folder could not be created: “<parent>/.<stem>”." with
    // the reason: the sentence of a writer whose folder was not made.
    QString refusal() const;
    const QString& path() const { return path_; }

    // "<folder>/<name>".
    QString filePath(const QString& name) const;
    // The file of frame `index` (from 0): "<folder>/IM00001<extension>".
    QString frameFile(std::int64_t index, const QString& extension) const;

    // Removes the folder with what it holds, when present; a failure is
    // logged with its path.
    void remove() const;

private:
    QString parent_;
    QString stem_;
    QString path_;
    int error_ = 0;
};

}  // namespace cardenor
