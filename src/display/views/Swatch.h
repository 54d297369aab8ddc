#pragma once

#include <QWidget>

#include "scene/Palette.h"

namespace cardenor {

// The small picture of a colour table that menus show beside its name,
// framed at 66 × 10 and stretched to fill it. It carries no accessible
// name: the text beside it names the table.
class Swatch : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize frameSize{66, 10};

    explicit Swatch(Palette palette, QWidget* parent = nullptr);

    Palette shownPalette() const { return palette_; }
    void setShownPalette(Palette palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Palette palette_;
};

}  // namespace cardenor
