#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace cardenor {

// In-process notifications by name, each with a dictionary of user
// information and an optional object (the sender or the model it concerns):
// the way loosely coupled parts of the window tell each other of an event
// (a shortcut for the workstation, a cleared cache).
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& shared();

    void post(const QString& name, const QVariantMap& userInfo = {}, const QObject* object = nullptr);

    // Calls `handler` on the context's thread for every notification of that
    // name; with `object` given, only for those posted with that object.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const QVariantMap&)> handler, const QObject* object = nullptr);

signals:
    void posted(const QString& name, const QVariantMap& userInfo, const QObject* object);
};

}  // namespace cardenor
