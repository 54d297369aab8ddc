#pragma once

#include <functional>

#include <QFrame>

class QVBoxLayout;

namespace cardenor {

class LauncherFilterFields;
class LauncherDateFilters;
class LauncherState;

// A popover of a toolbar tile: a popup frame under the tile whose content
// is built afresh each time it opens. Hiding it by any means (a click
// outside included) calls `closed`, which clears the tile's field.
class LauncherPopover : public QFrame {
    Q_OBJECT
public:
    using Build = std::function<void(LauncherPopover&, QVBoxLayout&)>;

    LauncherPopover(int width, int spacing, int padding, Build build, std::function<void()> closed,
                    QWidget* parent = nullptr);

    // Builds the content and shows it under `anchor`.
    void openUnder(QWidget* anchor);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    Build build_;
    std::function<void()> closed_;
    QWidget* content_ = nullptr;
    int spacing_;
    int padding_;
};

// The filter popover's content: "Filter studies", the scan-date block, a
// separator, the filter fields with the worklist's status names, then
// "Clear" and "Done".
class LauncherFilterContent : public QWidget {
    Q_OBJECT
public:
    LauncherFilterContent(LauncherState& state, QWidget* parent = nullptr);

    LauncherDateFilters* dateFilters() const { return dates_; }
    LauncherFilterFields* fields() const { return fields_; }

private:
    LauncherDateFilters* dates_;
    LauncherFilterFields* fields_;
};

}  // namespace cardenor
