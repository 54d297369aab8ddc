#include "app/AppTheme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QThread>
#include <QWidget>

#include <algorithm>

#include "platform/views/ChosenState.h"
#include "theme/Contrast.h"

namespace cardenor::AppTheme {

namespace {

struct Colours {
    QColor window, windowText, base, alternateBase, text, button, buttonText, brightText, highlight,
        highlightedText, link, toolTipBase, toolTipText, placeholder, disabledText, light, mid, dark, shadow;
};

QPalette build(const Colours& c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.windowText);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternateBase);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.buttonText);
    p.setColor(QPalette::BrightText, c.brightText);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlightedText);
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::LinkVisited, c.link);
    p.setColor(QPalette::ToolTipBase, c.toolTipBase);
    p.setColor(QPalette::ToolTipText, c.toolTipText);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    p.setColor(QPalette::Light, c.light);
    p.setColor(QPalette::Midlight, c.light);
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Dark, c.dark);
    p.setColor(QPalette::Shadow, c.shadow);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

// Greys close to the desktop's dark and light appearances; the window
// colour is the background of every view (the launcher, the panes' frame,
// the tool column). The placeholder colour is also the secondary text of
// labels: it reads 4.5:1 on every ground of its palette, the buttons' and
// the accent-tinted rows' included.
const QPalette& dark()
{
    static const QPalette palette = build({
        .window = QColor(38, 38, 40),
        .windowText = QColor(229, 229, 231),
        .base = QColor(30, 30, 32),
        .alternateBase = QColor(44, 44, 46),
        .text = QColor(229, 229, 231),
        .button = QColor(58, 58, 61),
        .buttonText = QColor(229, 229, 231),
        .brightText = QColor(255, 255, 255),
        .highlight = QColor(10, 132, 255),
        .highlightedText = QColor(255, 255, 255),
        .link = QColor(64, 156, 255),
        .toolTipBase = QColor(58, 58, 61),
        .toolTipText = QColor(229, 229, 231),
        .placeholder = QColor(171, 171, 176),
        .disabledText = QColor(120, 120, 124),
        .light = QColor(72, 72, 76),
        .mid = QColor(50, 50, 53),
        .dark = QColor(24, 24, 26),
        .shadow = QColor(0, 0, 0),
    });
    return palette;
}

const QPalette& light()
{
    static const QPalette palette = build({
        .window = QColor(236, 236, 236),
        .windowText = QColor(28, 28, 30),
        .base = QColor(255, 255, 255),
        .alternateBase = QColor(244, 244, 246),
        .text = QColor(28, 28, 30),
        .button = QColor(250, 250, 250),
        .buttonText = QColor(28, 28, 30),
        .brightText = QColor(255, 255, 255),
        .highlight = QColor(0, 122, 255),
        .highlightedText = QColor(255, 255, 255),
        .link = QColor(0, 102, 214),
        .toolTipBase = QColor(255, 255, 240),
        .toolTipText = QColor(28, 28, 30),
        .placeholder = QColor(88, 88, 93),
        .disabledText = QColor(160, 160, 164),
        .light = QColor(255, 255, 255),
        .mid = QColor(200, 200, 204),
        .dark = QColor(160, 160, 164),
        .shadow = QColor(100, 100, 104),
    });
    return palette;
}

// The keyboard focus ring, 2 wide inside the option's rectangle, 3:1 from
// the window (`focusRingColour`).
void strokeFocusRing(QPainter& painter, const QStyleOption& option, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(focusRingColour(option.palette.color(QPalette::Window)), 2));
    painter.drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// Fusion, with the marks that show a control's state drawn to stand 3:1
// from their ground, where Fusion draws greys a step from the window's or a
// faint wash: the outline of a check box (checked or not), the handle of a
// scroll bar, and the keyboard focus of push buttons, fields and sliders.
class StationStyle : public QProxyStyle {
public:
    explicit StationStyle(QStyle* fusion) : QProxyStyle(fusion) { setObjectName(QStringLiteral("cardenor")); }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameFocusRect) {
            // A ring 3:1 from the window, where Fusion draws a faint wash.
            if (!(option->state & State_KeyboardFocusChange)) return;
            strokeFocusRing(*painter, *option, 2);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // A focused field or push button: Fusion outlines it in the highlight,
        // which stands hardly apart from its outline in the light appearance.
        if ((element == PE_FrameLineEdit || element == PE_PanelButtonCommand) && (option->state & State_HasFocus) &&
            (option->state & State_KeyboardFocusChange)) {
            strokeFocusRing(*painter, *option, 2);
            return;
        }
        if (element != PE_IndicatorCheckBox || !(option->state & State_Enabled)) return;
        const QPalette& p = option->palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        const QColor edge = controlEdge(p.color(QPalette::WindowText), p.color(QPalette::Window), p.color(QPalette::Base));
        painter->setPen(QPen(edge, 1));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // A flat push button has no panel for the ring above to go on.
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (element != CE_PushButton || !button || !(button->features & QStyleOptionButton::Flat) ||
            !(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange))
            return;
        strokeFocusRing(*painter, *option, 2);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_Slider && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            // Fusion marks a focused slider in a faint outline.
            strokeFocusRing(*painter, *option, 3);
            return;
        }
        if (control != CC_ScrollBar || !(option->state & State_Enabled)) return;
        const QRect handle = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        if (handle.width() < 4 || handle.height() < 4) return;
        const QPalette& p = option->palette;
        const QColor ground = p.color(QPalette::Window);
        painter->save();
        // The groove in the window's ground, the handle 3:1 from it.
        painter->fillRect(subControlRect(CC_ScrollBar, option, SC_ScrollBarGroove, widget), ground);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF inner = QRectF(handle).adjusted(2, 2, -2, -2);
        const double radius = std::min(inner.width(), inner.height()) / 2;
        shape.addRoundedRect(inner, radius, radius);
        painter->fillPath(shape, controlEdge(p.color(QPalette::WindowText), ground, ground));
        painter->restore();
    }
};

}  // namespace

QPalette palette(const QString& theme)
{
    if (theme == u"Dark Mode") return dark();
    if (theme == u"Light Mode") return light();
    // A palette that sets no role: the application takes the platform's.
    return QPalette();
}

void apply(const QString& theme)
{
    if (QApplication::style()->objectName() != u"cardenor")
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(new StationStyle(fusion));
    QApplication::setPalette(palette(theme));
    // Qt tells the open windows only once the event loop runs; before that
    // (start-up, tools) they would keep the old palette.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QEvent change(QEvent::ApplicationPaletteChange);
        QCoreApplication::sendEvent(window, &change);
    }
}

}  // namespace cardenor::AppTheme
