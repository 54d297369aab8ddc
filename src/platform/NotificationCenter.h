#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace cardenor {

// In-process notifications by name, each with a dictionary of user
// information: the way loosely coupled parts of the window tell each other
// of an event (a shortcut for the workstation, a cleared cache).
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& shared();

    void post(const QString& name, const QVariantMap& userInfo = {});

    // Calls `handler` on the context's thread for every notification of that name.
    QMetaObject::Connection observe(const QString& name, QObject* context,
                                    std::function<void(const QVariantMap&)> handler);

signals:
    void posted(const QString& name, const QVariantMap& userInfo);
};

}  // namespace cardenor
