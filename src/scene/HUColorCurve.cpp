/*
 * Turns layers of colour stops into lookup tables with one colour and opacity per whole HU.
 * Construction goes through one factory, which checks the layers, blends them and yields nothing
 * when a rule is broken; loading, fitting to a window and the gallery basis all rely on it.
 * Alongside the plain table it keeps a second one with remapped opacity for rendering, and
 * sampling interpolates in whichever table it is given. Edits return new layers or curves and
 * leave the original as it was.
 */
#include "scene/HUColorCurve.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/Uuid.h"

namespace cardenor {

namespace {

// The id by which make recognises the base layer when a native window is given without a basis.
const QString baseLayerID = QStringLiteral("original");

bool isUnit(float channel) { return channel >= 0 && channel <= 1; }  // false for NaN

// These rules are what the table loop in make relies on: two stops give it a segment, and strictly
// rising values keep it from dividing by zero.
bool isValid(const HUColorCurve::Layer& layer)
{
    if (layer.stops.size() < 2) return false;
    for (std::size_t k = 0; k < layer.stops.size(); ++k) {
        const auto& stop = layer.stops[k];
        if (stop.hu < HUColorCurve::minimumHU || stop.hu > HUColorCurve::maximumHU) return false;
        if (!isUnit(stop.rgba.x) || !isUnit(stop.rgba.y) || !isUnit(stop.rgba.z) || !isUnit(stop.rgba.w)) return false;
        if (k > 0 && stop.hu <= layer.stops[k - 1].hu) return false;
    }
    return true;
}

// Rounds half away from zero to a whole number.
int rounded(float value) { return int(std::lround(value)); }

}  // namespace

// MARK: Stop and Layer

PlistValue HUColorCurve::Stop::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("hu", hu);
    encoder.encode("rgba", toPlist(rgba));
    return std::move(encoder).finish();
}

HUColorCurve::Stop HUColorCurve::Stop::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<int>("hu"), decoder.decode<Float4>("rgba")};
}

HUColorCurve::Layer HUColorCurve::Layer::withShape(Shape shape)
{
    // Indexed by the numeric value of the shape, so the rows must stay in the order of the
    // enumerators.
    static const std::array<std::vector<std::pair<int, float>>, 4> points = {{
        {{250, 0}, {325, 0.35f}, {475, 0.35f}, {550, 0}},
        {{250, 0}, {400, 0.35f}, {550, 0}},
        {{250, 0}, {550, 0.35f}},
        {{250, 0.35f}, {550, 0.35f}},
    }};
    // A fresh id on each call lets one curve hold several layers of the same shape, since make
    // refuses duplicate ids.
    return fromPoints(QString::fromStdString(makeUuidText()), rawValue(shape), points[std::size_t(shape)],
                      {0.25f, 0.76f, 0.91f});
}

// Gives every point the same colour and only its own opacity. Nothing is checked here; make does
// that when the layer is used.
HUColorCurve::Layer HUColorCurve::Layer::fromPoints(QString id, QString name,
                                                    const std::vector<std::pair<int, float>>& points, Float3 color)
{
    Layer layer{std::move(id), std::move(name), {}, false};
    layer.stops.reserve(points.size());
    for (const auto& [hu, opacity] : points) layer.stops.push_back({hu, {color.x, color.y, color.z, opacity}});
    return layer;
}

// Moves a run of stops together, as far as its neighbours allow. With stops at 250, 325, 475 and
// 550, moving only the second by 200 is cut to 149 and leaves it at 474.
HUColorCurve::Layer HUColorCurve::Layer::shifted(int from, int through, int by, std::optional<float> opacity) const
{
    const int count = int(stops.size());
    // An invalid range, or a layer without stops, gives back an unchanged copy.
    if (from < 0 || from > through || through >= count) return *this;
    // The free space ends one HU short of each neighbour, or at the limits of the scale, so the
    // stops stay strictly rising.
    const int lower = from == 0 ? minimumHU : stops[std::size_t(from - 1)].hu + 1;
    const int upper = through == count - 1 ? maximumHU : stops[std::size_t(through + 1)].hu - 1;
    int change = std::max(by, lower - stops[std::size_t(from)].hu);
    change = std::min(change, upper - stops[std::size_t(through)].hu);

    Layer result = *this;
    for (int k = from; k <= through; ++k) result.stops[std::size_t(k)].hu += change;
    // Opacity applies only when a single stop moves. NaN is ignored because clamping would let it
    // through.
    if (from == through && opacity && !std::isnan(*opacity))
        result.stops[std::size_t(from)].rgba.w = std::clamp(*opacity, 0.0f, 1.0f);
    return result;
}

PlistValue HUColorCurve::Layer::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("id", id);
    encoder.encode("name", name);
    encoder.encode("stops", toPlist(stops));
    encoder.encode("extendEnds", extendEnds);
    return std::move(encoder).finish();
}

HUColorCurve::Layer HUColorCurve::Layer::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    return {decoder.decode<QString>("id"), decoder.decode<QString>("name"),
            decoder.decode<std::vector<Stop>>("stops"), decoder.decode<bool>("extendEnds")};
}

// MARK: Basis

std::optional<HUColorCurve::Basis> HUColorCurve::Basis::make(int mode, std::vector<Layer> layers)
{
    // The layers are copied into this call because the basis keeps them afterwards. No native
    // window is passed, so every layer is drawn, whatever its id.
    auto curve = HUColorCurve::make(layers);
    if (!curve) return std::nullopt;
    Basis basis;
    basis.mode_ = mode;
    basis.layers_ = std::move(layers);
    // The basis keeps the table with the remapped opacity, not the plain one.
    basis.table_ = curve->renderTable_;
    return basis;
}

PlistValue HUColorCurve::Basis::encode() const
{
    KeyedEncoder encoder;
    encoder.encode("mode", mode_);
    encoder.encode("layers", toPlist(layers_));
    return std::move(encoder).finish();
}

HUColorCurve::Basis HUColorCurve::Basis::decode(const PlistValue& value)
{
    const KeyedDecoder decoder(value);
    const int mode = decoder.decode<int>("mode");
    auto basis = make(mode, decoder.decode<std::vector<Layer>>("layers"));
    // A basis whose layers make refuses is reported as a decoding error, unlike an invalid
    // argument to make, which only gives an empty result.
    if (!basis) throw CodingError("Key \"layers\": Invalid gallery reference");
    return *basis;
}

// MARK: Curve

std::optional<HUColorCurve> HUColorCurve::make(std::vector<Layer> layers, std::optional<WidthLevel> nativeWindow,
                                               std::optional<Basis> basis)
{
    std::set<QString> ids;
    for (const Layer& layer : layers) ids.insert(layer.id);
    // The set is smaller than the list exactly when two layers share an id.
    if (ids.size() < layers.size()) return std::nullopt;

    // With a native window and no basis the first layer is the base curve:
    // checked, but not drawn, and not counted among the drawn layers.
    bool hasBaseLayer = false;
    if (nativeWindow) {
        if (!std::isfinite(nativeWindow->width) || !(nativeWindow->width >= 1) || !std::isfinite(nativeWindow->level))
            return std::nullopt;
        if (!basis) {
            // Without a basis, the base layer must be present and come first; filterLayers and
            // fitted depend on that position.
            if (layers.empty() || layers.front().id != baseLayerID) return std::nullopt;
            hasBaseLayer = true;
        }
    }
    const std::size_t drawn = layers.size() - (hasBaseLayer ? 1 : 0);

    auto table = std::make_shared<Table>(std::size_t(tableSize), Float4{});
    std::vector<float> weight(std::size_t(tableSize), 0.0f);
    for (const Layer& layer : layers) {
        if (!isValid(layer)) return std::nullopt;
        if (hasBaseLayer && layer.id == baseLayerID) continue;

        const auto& stops = layer.stops;
        const int first = layer.extendEnds ? minimumHU : stops.front().hu;
        const int last = layer.extendEnds ? maximumHU : stops.back().hu;
        // Index of the current segment. It only moves forward, as h rises, and stops at the last
        // segment so that l + 1 remains a valid stop.
        std::size_t l = 0;
        for (int h = first; h <= last; ++h) {
            while (l + 2 < stops.size() && stops[l + 1].hu < h) ++l;
            const Stop& a = stops[l];
            const Stop& b = stops[l + 1];
            // The clamp holds the end colours beyond the outer stops when the ends are extended.
            // Between opacity 0 at 250 and 0.35 at 400, h = 325 gives t = 0.5 and opacity 0.175.
            const float t = std::clamp(float(h - a.hu) / float(b.hu - a.hu), 0.0f, 1.0f);
            const Float4 c = a.rgba + (b.rgba - a.rgba) * t;
            Float4& entry = (*table)[std::size_t(h - minimumHU)];
            // A single layer is stored directly, so its colour survives even where its opacity is
            // zero; a weighted sum would lose it there.
            if (drawn == 1) {
                entry = c;
            } else {
                // Sums colour times opacity, divided by the total weight below. Red at 0.3 over
                // blue at 0.1 ends as 0.75 red and 0.25 blue, with opacity 0.3.
                entry.x += c.x * c.w;
                entry.y += c.y * c.w;
                entry.z += c.z * c.w;
                entry.w = std::max(entry.w, c.w);
                weight[std::size_t(h - minimumHU)] += c.w;
            }
        }
    }
    // Overlapping layers: the opacity-weighted mean colour and the largest opacity.
    if (drawn > 1) {
        for (std::size_t i = 0; i < table->size(); ++i) {
            // Entries that no layer covers with any opacity are skipped, as dividing by zero would
            // fill them with NaN.
            if (weight[i] > 0) {
                (*table)[i].x /= weight[i];
                (*table)[i].y /= weight[i];
                (*table)[i].z /= weight[i];
            }
        }
    }
    // Same colours, with opacity bent by a power and scaled: 1 becomes 0.35, 0.5 about 0.076, and
    // 0 stays 0.
    auto renderTable = std::make_shared<Table>(std::size_t(tableSize));
    for (std::size_t i = 0; i < table->size(); ++i) {
        const Float4 e = (*table)[i];
        (*renderTable)[i] = {e.x, e.y, e.z, 0.35f * std::pow(e.w, 2.2f)};
    }

    HUColorCurve curve;
    curve.basis_ = std::move(basis);
    curve.renderTable_ = std::move(renderTable);
    curve.nativeWindow_ = nativeWindow;
    curve.layers_ = std::move(layers);
    curve.table_ = std::move(table);
    return curve;
}

std::optional<HUColorCurve> HUColorCurve::baseCurve(std::vector<Stop> stops)
{
    // No native window is passed, so this layer is drawn despite its reserved id, and its extended
    // ends cover the whole HU range.
    return make({Layer{baseLayerID, QStringLiteral("Base Curve"), std::move(stops), true}});
}

std::vector<HUColorCurve::Layer> HUColorCurve::filterLayers() const
{
    // The same condition under which make treats the first layer as the base; the two, and the one
    // in fitted, have to change together.
    if (nativeWindow_ && !basis_ && !layers_.empty()) return {layers_.begin() + 1, layers_.end()};
    return layers_;
}

// Reads just the outer stops, which suffices because stops rise. Layers over 250 to 550 and 100 to
// 300 give width 450 and level 325; no filter layers give no window.
std::optional<WidthLevel> HUColorCurve::filterWindow() const
{
    std::optional<int> low;
    std::optional<int> high;
    for (const Layer& layer : filterLayers()) {
        if (layer.stops.empty()) continue;
        low = std::min(low.value_or(layer.stops.front().hu), layer.stops.front().hu);
        high = std::max(high.value_or(layer.stops.back().hu), layer.stops.back().hu);
    }
    if (!low) return std::nullopt;
    return WidthLevel{float(*high - *low), float(*low + *high) / 2};
}

// Stretches and moves all filter layers together onto the requested window. Stops at 250, 325, 475
// and 550 fitted to width 600 and centre 400 land on 100, 250, 550 and 700.
HUColorCurve HUColorCurve::fitted(float width, float center) const
{
    const auto window = filterWindow();
    if (!window || !std::isfinite(width) || !std::isfinite(center)) return *this;
    const float w = window->width;
    const float c = window->level;

    // The filter layers are the layers after the base layer, if there is one.
    const std::size_t firstFilter = nativeWindow_ && !basis_ && !layers_.empty() ? 1 : 0;
    // The largest number of gaps between stops in one layer. The span cannot be smaller, or the
    // stops could not all have different whole values.
    std::size_t widest = 1;
    for (std::size_t k = firstFilter; k < layers_.size(); ++k)
        widest = std::max<std::size_t>(widest, layers_[k].stops.size() - 1);

    const int span = rounded(std::min(std::max(float(widest), width), 4095.0f));
    // Near either end of the scale the window is pushed inwards rather than cut, so it keeps its
    // full span.
    const int start = rounded(std::max(std::min(center - 0.5f * float(span), float(maximumHU - span)),
                                       float(minimumHU)));

    std::vector<Layer> moved = layers_;
    for (std::size_t k = firstFilter; k < moved.size(); ++k) {
        auto& stops = moved[k].stops;
        int previous = start - 1;
        for (std::size_t s = 0; s < stops.size(); ++s) {
            // Number of stops still to be placed; the upper limit below leaves one HU for each of
            // them.
            const int after = int(stops.size() - 1 - s);
            int hu = start + rounded((float(stops[s].hu) + w / 2 - c) / w * float(span));
            // Rounding can put two close stops on the same value, so each is pushed at least one
            // above the last. Four stops in a span of 3 take four consecutive values.
            hu = std::max(hu, previous + 1);
            hu = std::min(hu, start + span - after);
            stops[s].hu = hu;
            previous = hu;
        }
    }
    // The tables have to be rebuilt for the moved stops, with the same native window and basis; a
    // refusal returns the curve unchanged.
    if (auto curve = make(std::move(moved), nativeWindow_, basis_)) return *curve;
    return *this;
}

Float4 HUColorCurve::sample(const Table& table, float hu)
{
    // Entry 0 answers for -1024 HU, so 0.25 HU gives 1024.25 and lies a quarter of the way from
    // entry 1024 to the next.
    float x = hu + 1024;
    // Must come before the clamp, which passes NaN on to the integer conversion; NaN reads the
    // first entry instead.
    if (std::isnan(x)) x = 0;
    x = std::clamp(x, 0.0f, float(tableSize - 1));
    const int i = int(x);
    // The last entry is paired with itself, which avoids reading past the end of the table.
    const int j = i == tableSize - 1 ? i : i + 1;
    const Float4 a = table[std::size_t(i)];
    const Float4 b = table[std::size_t(j)];
    return a + (b - a) * (x - float(i));
}

Float4 HUColorCurve::tint(Float4 x, Float4 curve, Float4 basis)
{
    if (basis.w == 0 && curve.w > 0) return {curve.x, curve.y, curve.z, 0};
    return {std::clamp(x.x + curve.x - basis.x, 0.0f, 1.0f), std::clamp(x.y + curve.y - basis.y, 0.0f, 1.0f),
            std::clamp(x.z + curve.z - basis.z, 0.0f, 1.0f), 0};
}

PlistValue HUColorCurve::encode() const
{
    // Without a native window the value is a bare array of layers, in which a basis has no place;
    // otherwise it is a dictionary.
    if (!nativeWindow_) return toPlist(layers_);
    KeyedEncoder encoder;
    encoder.encode("layers", toPlist(layers_));
    encoder.encode("window", toPlist(*nativeWindow_));
    if (basis_) encoder.encode("basis", basis_->encode());
    return std::move(encoder).finish();
}

// Tries a dictionary, then an array of stops, then an array of layers. The first two swallow their
// decoding errors so that the next form gets its turn.
HUColorCurve HUColorCurve::decode(const PlistValue& value)
{
    if (value.isDict()) {
        try {
            const KeyedDecoder decoder(value);
            auto layers = decoder.decode<std::vector<Layer>>("layers");
            const auto window = decoder.decode<WidthLevel>("window");
            auto basis = decoder.decodeIfPresent<Basis>("basis");
            if (auto curve = make(std::move(layers), window, std::move(basis))) return *curve;
        } catch (const CodingError&) {
        }
    }
    // An empty array skips this form, as a base curve needs at least two stops, and goes on to be
    // read as layers.
    if (value.isArray() && !value.arrayValue().empty()) {
        try {
            if (auto curve = baseCurve(plistCast<std::vector<Stop>>(value))) return *curve;
        } catch (const CodingError&) {
        }
    }
    // The last form has no catch, so its decoding error reaches the caller; the sentence below is
    // for layers that decode but break a rule of make.
    if (auto curve = make(plistCast<std::vector<Layer>>(value))) return *curve;
    throw CodingError("Invalid HU filters");
}

}  // namespace cardenor
