#pragma once

#include <QWidget>

namespace cardenor {

// The HU/opacity transfer graph of the VRT tool panel. With the focus it
// deletes its selected node on Delete itself, so the workstation's keys
// leave Delete to it.
//
// Completed by the VRT tool panel work: the graph, its nodes, drags and
// keys. Until then nothing makes one.
class VRTTransferGraph : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

}  // namespace cardenor
