#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "core/Vector.h"
#include "core/WidthLevel.h"
#include "platform/ValueCoding.h"

namespace cardenor {

// The HU positions of a VRT look's eight-value opacity curve.
inline constexpr std::array<float, 8> vrtCurveAnchorsHU = {-1024, -700, -250, 0, 150, 400, 1000, 3000};

// The colour and opacity transfer function of volume rendering on CT: a
// list of layers, each a piecewise-linear run of colour stops over whole
// Hounsfield units, from which two 4096-entry tables (HU −1024 … 3071) are
// derived: `table` (colour and opacity) and `renderTable` (colour and the
// opacity the renderers use). Every curve that exists satisfies the
// invariants checked by make(); the tables are shared between copies.
class HUColorCurve {
public:
    static constexpr int minimumHU = -1024;
    static constexpr int maximumHU = 3071;
    static constexpr int tableSize = 4096;
    using Table = std::vector<Float4>;  // entry i is HU i − 1024

    struct Stop {
        int hu = 0;
        Float4 rgba;  // red, green, blue, opacity, each 0 … 1

        friend bool operator==(const Stop&, const Stop&) = default;
        PlistValue encode() const;  // {"hu", "rgba": [r, g, b, a]}
        static Stop decode(const PlistValue& value);
    };

    enum class Shape { trapezoid, tent, ramp, step };

    struct Layer {
        QString id;  // fixed at creation
        QString name;
        std::vector<Stop> stops;  // ascending HU
        bool extendEnds = false;  // first and last colour continue to the ends of the HU range

        friend bool operator==(const Layer&, const Layer&) = default;

        // A new filter layer of a shape, with a new UUID as id and the
        // shape's title as name.
        static Layer withShape(Shape shape);
        // A layer of one colour from (HU, opacity) points; ends not extended.
        static Layer fromPoints(QString id, QString name, const std::vector<std::pair<int, float>>& points,
                                Float3 color);

        // Stops `from` through `through` moved together by `by` HU, as far as
        // their neighbours (or the HU range) allow; a single stop also takes
        // `opacity`, clamped to 0 … 1. Invalid indices change nothing.
        Layer shifted(int from, int through, int by, std::optional<float> opacity = std::nullopt) const;

        PlistValue encode() const;  // {"id", "name", "stops", "extendEnds"}
        static Layer decode(const PlistValue& value);
    };

    // The preset curve a curve was derived from: the tissue preset's render
    // code and layers, and the render table of a curve of those layers alone.
    class Basis {
    public:
        // Nothing when the layers do not make a curve.
        static std::optional<Basis> make(int mode, std::vector<Layer> layers);

        int mode() const { return mode_; }
        const std::vector<Layer>& layers() const { return layers_; }
        const Table& table() const { return *table_; }

        // Mode and layers; the table is derived and not compared.
        friend bool operator==(const Basis& a, const Basis& b) { return a.mode_ == b.mode_ && a.layers_ == b.layers_; }

        PlistValue encode() const;  // {"mode", "layers"}
        static Basis decode(const PlistValue& value);

    private:
        Basis() = default;
        int mode_ = 0;
        std::vector<Layer> layers_;
        std::shared_ptr<const Table> table_;
    };

    // The validating initializer: nothing unless layer ids are distinct,
    // every layer has at least two stops strictly ascending within
    // −1024 … 3071 HU with channels in 0 … 1, a native window has a finite
    // width of at least 1 and a finite centre, and a curve with a native
    // window but no basis starts with the base layer "original" (which is
    // then checked but not drawn).
    static std::optional<HUColorCurve> make(std::vector<Layer> layers, std::optional<WidthLevel> nativeWindow = {},
                                            std::optional<Basis> basis = {});
    // A curve of one base layer ("original", "Base Curve", ends extended).
    static std::optional<HUColorCurve> baseCurve(std::vector<Stop> stops);
    // The editable curve of a built-in tissue preset is made by the renderer,
    // whose materials it samples: `tissuePresetCurve` (render/TissuePresetCurve.h).

    const std::optional<Basis>& basis() const { return basis_; }
    const std::optional<WidthLevel>& nativeWindow() const { return nativeWindow_; }  // (width, centre)
    const std::vector<Layer>& layers() const { return layers_; }
    const Table& table() const { return *table_; }
    const Table& renderTable() const { return *renderTable_; }

    // The layers edited as filters: all, except the base layer of a curve
    // with a native window and no basis.
    std::vector<Layer> filterLayers() const;
    // (width, centre) spanning the stops of the filter layers; nothing when
    // there are none.
    std::optional<WidthLevel> filterWindow() const;
    // The curve with its filter layers moved into the window (width,
    // centre); unchanged when it has no filter window or the result would
    // be invalid.
    HUColorCurve fitted(float width, float center) const;

    // Linear interpolation of a 4096-entry table at a HU value (clamped to
    // the table; NaN reads entry 0).
    static Float4 sample(const Table& table, float hu);
    // A material colour x shifted by the difference between a curve colour
    // and its basis colour; opacity 0.
    static Float4 tint(Float4 x, Float4 curve, Float4 basis);

    // Basis, native window and layers; the tables are derived and not compared.
    friend bool operator==(const HUColorCurve& a, const HUColorCurve& b)
    {
        return a.basis_ == b.basis_ && a.nativeWindow_ == b.nativeWindow_ && a.layers_ == b.layers_;
    }

    // Without a native window: the array of layers (a basis is not kept in
    // this form). With one: {"layers", "window": [width, centre], "basis"}.
    PlistValue encode() const;
    // Tries a native-layers object, then a non-empty array of stops (a base
    // curve), then an array of layers; a rejected array of layers fails
    // with "Invalid HU filters".
    static HUColorCurve decode(const PlistValue& value);

private:
    HUColorCurve() = default;

    std::optional<Basis> basis_;
    std::shared_ptr<const Table> renderTable_;
    std::optional<WidthLevel> nativeWindow_;
    std::vector<Layer> layers_;
    std::shared_ptr<const Table> table_;
};

template <>
struct RawValues<HUColorCurve::Shape> {
    static constexpr const char* typeName = "Shape";
    static constexpr std::array<const char*, 4> values = {"Trapezoid", "Tent / Triangle", "Ascending Ramp", "Step"};
};

}  // namespace cardenor
