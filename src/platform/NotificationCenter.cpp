/*
 * Delivers named notifications through one signal: a post reaches every connected observer, whose
 * lambda drops those of another name or object before it calls the handler.
 */
#include "platform/NotificationCenter.h"

#include <QPointer>

namespace cardenor {

NotificationCenter& NotificationCenter::shared()
{
    // Never deleted, so it can still be reached while static objects are being destroyed.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo, const QObject* object)
{
    emit posted(name, userInfo, object);
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const QVariantMap&)> handler,
                                                    const QObject* object)
{
    // An object that is gone matches nothing, even when another takes its address.
    const QPointer<const QObject> only(object);
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler), only, filtered = object != nullptr](
                       const QString& postedName, const QVariantMap& userInfo, const QObject* sender) {
                       if (postedName != name) return;
                       // `filtered` tells an observer that asked for no object from one whose
                       // object is gone; in both cases `only` is null.
                       if (filtered && (!only || only.data() != sender)) return;
                       handler(userInfo);
                   });
}

}  // namespace cardenor
