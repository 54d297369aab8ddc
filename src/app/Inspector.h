#pragma once

#include <QPointer>
#include <QWidget>

namespace cardenor {

class Workspace;

// The inspector of the tool column over the window's workspace
// (`library`), the shown workspace (`owner`, whose tool it binds) and the
// active slot workspace of `owner` (`m`).
//
// Completed by the Inspector work: the "Image Display" and "Measurements &
// ROI" sections. Until then an empty panel that knows its workspaces.
class Inspector : public QWidget {
    Q_OBJECT
public:
    Inspector(Workspace& library, Workspace& owner, Workspace& m, QWidget* parent = nullptr);

    Workspace* library() const { return library_; }
    Workspace* owner() const { return owner_; }
    Workspace* m() const { return m_; }

private:
    QPointer<Workspace> library_;
    QPointer<Workspace> owner_;
    QPointer<Workspace> m_;
};

}  // namespace cardenor
