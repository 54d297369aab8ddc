/*
 * Diverts Qt's message handler into a list that a test can query. The constructor installs a
 * static handler, which finds the live object through one pointer shared by the whole process, so
 * two objects must not overlap. A mutex guards the list between logging threads and the reader.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

namespace cardenor::test {

// The messages the process logs while the object lives, from any thread,
// instead of standard error.
class CapturedLog {
public:
    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };

    CapturedLog()
    {
        // Set before the handler goes in, so that the first message already finds the object.
        current() = this;
        previous_ = qInstallMessageHandler(&CapturedLog::handle);
    }
    ~CapturedLog()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The warnings of one logging category, in order.
    std::vector<QString> warnings(const QString& category) const
    {
        std::lock_guard guard(lock_);
        std::vector<QString> found;
        for (const Line& line : lines_)
            if (line.type == QtWarningMsg && line.category == category) found.push_back(line.text);
        return found;
    }

private:
    static CapturedLog*& current()
    {
        static CapturedLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (CapturedLog* log = current()) {
            std::lock_guard guard(log->lock_);
            // A null category is stored as an empty string, since the conversion below needs a
            // real pointer.
            log->lines_.push_back({type, QString::fromUtf8(context.category ? context.category : ""), text});
        }
    }

    QtMessageHandler previous_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

}  // namespace cardenor::test
