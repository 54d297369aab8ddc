#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "platform/Published.h"

namespace cardenor {

// The rendering failure of one pane: the GPU canvas writes its finished
// sentence here, the pane shows it over the image until the canvas clears
// it. Lives as long as the pane keeps its place in the grid. Main thread.
class PaneState : public QObject {
    Q_OBJECT
public:
    template <typename T>
    using Property = Published<PaneState, T>;

    explicit PaneState(QObject* parent = nullptr) : QObject(parent) {}

    Property<std::optional<QString>> failure{this, std::nullopt};

    void announceChange(const void*) { emit changed(); }

signals:
    void changed();
};

}  // namespace cardenor
