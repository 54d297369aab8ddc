/*
 * Ties a Qt signal connection to the lifetime of one handle, so that its receiver is no longer
 * called once the handle goes. Moving a handle empties the source.
 */
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace cardenor {

// An owned signal connection: it ends when the handle is cancelled, replaced
// or destroyed. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    // Qt's connection handle is copyable; were `other` not emptied, its destructor would end the
    // connection just taken over.
    Subscription(Subscription&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        // Without this check a self-move would cancel the very connection it should keep.
        if (this != &other) {
            cancel();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (connection_) QObject::disconnect(connection_);
        connection_ = {};
    }
    bool isActive() const { return bool(connection_); }

private:
    QMetaObject::Connection connection_;
};

}  // namespace cardenor
