/*
 * Drives the menu and custom form of a status cell and computes the colours of a tinted row.
 * Changes go to the database under the record's id, while the queries read the copy of the record
 * taken at construction, so a cell answers with the earlier status until it is built again from a
 * new record.
 */
#include "launcher/StudyStatusCell.h"

#include <algorithm>
#include <cmath>

#include "database/StudyDatabase.h"
#include "launcher/StudyStatuses.h"

namespace cardenor {

void StudyStatusCell::setStatus(const QString& name, const QColor& color)
{
    const QColor srgb = color.toRgb();  // Qt converts every colour model to sRGB
    db_.setStatus(name, std::vector<double>{srgb.redF(), srgb.greenF(), srgb.blueF()}, QString(record_.id));
}

void StudyStatusCell::setStatus(const StudyStatus& status)
{
    db_.setStatus(status.name, status.components(), QString(record_.id));
}

void StudyStatusCell::clearStatus() { db_.setStatus(std::nullopt, std::nullopt, QString(record_.id)); }

// Follows the colour rule, so a record with an empty status name has nothing to clear.
bool StudyStatusCell::canClear() const { return StatusColors::color(record_).has_value(); }

void StudyStatusCell::beginCustom()
{
    title = record_.statusName.value_or(QString());
    color = StatusColors::color(record_).value_or(secondaryStatusColor());
    custom = true;
}

bool StudyStatusCell::canSave() const { return !title.trimmed().isEmpty(); }

void StudyStatusCell::saveCustomStatus()
{
    const QString name = title.trimmed();
    // A blank name stores nothing, yet the form still closes.
    if (!name.isEmpty()) setStatus(name, color);
    custom = false;
}

QString StudyStatusCell::accessibleValue() const
{
    return record_.statusName ? *record_.statusName : QStringLiteral("Unassigned");
}

namespace {

// Undoes the sRGB curve, since luminance has to be summed over linear light.
float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

struct RGB {
    float r, g, b;
};
RGB rgbOf(const QColor& c)
{
    const QColor s = c.toRgb();
    return {float(s.redF()), float(s.greenF()), float(s.blueF())};
}
float luminance(RGB c) { return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b); }
float contrast(float a, float b) { return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f); }
RGB mix(RGB a, RGB b, float w) { return {a.r * (1 - w) + b.r * w, a.g * (1 - w) + b.g * w, a.b * (1 - w) + b.b * w}; }

}  // namespace

QColor washedRowColor(const QColor& tint, const QColor& background)
{
    const RGB row = mix(rgbOf(background), rgbOf(tint), float(statusWashAlpha));
    return QColor::fromRgbF(row.r, row.g, row.b);
}

QColor readableStatusColor(const QColor& tintColor, const QColor& background)
{
    const RGB tint = rgbOf(tintColor);
    const RGB row = mix(rgbOf(background), tint, float(statusWashAlpha));
    const float rowLuminance = luminance(row);
    // At 0.179 black and white contrast equally with the row: 0.229 / 0.05 and 1.05 / 0.229 are
    // both about 4.58. The chosen target thus reaches 4.5 by the last step.
    const RGB target = rowLuminance > 0.179f ? RGB{0, 0, 0} : RGB{1, 1, 1};
    RGB candidate = tint;
    // Step 0 tests the tint itself, so a readable one is returned unmixed.
    for (int i = 0; i <= 20; ++i) {
        candidate = mix(tint, target, float(i) / 20);
        if (contrast(rowLuminance, luminance(candidate)) >= 4.5f) break;
    }
    return QColor::fromRgbF(candidate.r, candidate.g, candidate.b);
}

double relativeLuminance(const QColor& color) { return luminance(rgbOf(color)); }

}  // namespace cardenor
