#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "scene/Camera.h"
#include "segmentation/FreehandSlice.h"
#include "segmentation/LesionMask.h"
#include "segmentation/SegmentationError.h"
#include "volume/Volume.h"

// Tracing a freehand stroke into a FreehandSlice. Everything here works in
// the view points of the pane the stroke was drawn on, in double precision.

namespace cardenor {

namespace {

const char* const strokeTooShort = "Trace the new boundary on this slice.";
const char* const noBoundary = "Start and finish the adjustment on the same contour boundary.";
const char* const noArea = "Trace a boundary with visible area.";

// The radius within which a stroke end attaches to the outline, points.
constexpr double attachRadius = 10;

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point a) { return std::hypot(a.x, a.y); }

// A view point at a resolution of 0.01 point: the node of the boundary graph.
struct NodeKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(NodeKey, NodeKey) = default;
};

struct NodeKeyHash {
    std::size_t operator()(NodeKey key) const noexcept
    {
        return std::hash<std::uint64_t>()(std::uint64_t(key.x) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t(key.y));
    }
};

NodeKey key(Point p) { return {std::llround(p.x * 100), std::llround(p.y * 100)}; }  // halves away from zero

// One segment of the mask's outline, or of the stroke, in view points.
struct ScreenEdge {
    Point a;
    Point b;
};

// Where a stroke end meets the outline: the edge, its parameter and the point.
struct Attachment {
    std::size_t edge = 0;
    double t = 0;
    Point point;
};

// The boundary stretch an adjustment keeps, from the end attachment back
// to the start attachment, and the side of it the old lesion lies on.
struct BoundaryArc {
    // One directed edge of the boundary graph.
    struct Step {
        NodeKey to;
        double cost = 0;
        bool interiorOnLeft = false;
    };

    std::vector<Point> points;
    bool interiorOnLeft = false;
};

std::optional<Attachment> attach(Point p, const std::vector<ScreenEdge>& edges)
{
    std::optional<Attachment> best;
    double bestDistance = attachRadius;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Point a = edges[i].a;
        const Point ab = edges[i].b - a;
        double t = dot(p - a, ab) / dot(ab, ab);
        t = t > 0 ? std::min(t, 1.0) : 0.0;  // negative or no number: the start
        const Point c = a + ab * t;
        const double distance = length(c - p);
        if (distance <= bestDistance) {  // a later edge wins a tie
            bestDistance = distance;
            best = Attachment{i, t, c};
        }
    }
    return best;
}

double distanceToStroke(Point p, const std::vector<ScreenEdge>& segments)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (const ScreenEdge& s : segments) {
        const Point ab = s.b - s.a;
        double t = dot(p - s.a, ab) / dot(ab, ab);
        t = t > 0 ? std::min(t, 1.0) : 0.0;
        nearest = std::min(nearest, length(s.a + ab * t - p));
    }
    return nearest;
}

// The boundary graph of an adjustment: node positions and the directed
// steps out of each node.
struct BoundaryGraph {
    std::unordered_map<NodeKey, Point, NodeKeyHash> positions;
    std::unordered_map<NodeKey, std::vector<BoundaryArc::Step>, NodeKeyHash> adjacency;
};

// The least-cost walk from `source` to `target` over the steps with the old
// interior on `side`, with its cost; nothing when the target is not reached.
// The open set is scanned linearly: boundaries are a few hundred nodes.
std::optional<std::pair<BoundaryArc, double>> leastCostArc(const BoundaryGraph& graph, NodeKey source, NodeKey target,
                                                           bool side)
{
    std::unordered_map<NodeKey, double, NodeKeyHash> distances{{source, 0.0}};
    std::unordered_map<NodeKey, NodeKey, NodeKeyHash> predecessors;
    std::vector<NodeKey> open{source};
    while (!open.empty()) {
        std::size_t pick = 0;
        for (std::size_t i = 1; i < open.size(); ++i)
            if (distances[open[i]] < distances[open[pick]]) pick = i;
        const NodeKey node = open[pick];
        const double distance = distances[node];
        if (node == target) {
            BoundaryArc arc{{}, side};
            for (NodeKey k = target;; k = predecessors.at(k)) {
                arc.points.push_back(graph.positions.at(k));
                if (k == source) break;
            }
            std::reverse(arc.points.begin(), arc.points.end());
            return std::pair(std::move(arc), distance);
        }
        open.erase(open.begin() + std::ptrdiff_t(pick));
        const auto steps = graph.adjacency.find(node);
        if (steps == graph.adjacency.end()) continue;
        for (const BoundaryArc::Step& step : steps->second) {
            if (step.interiorOnLeft != side) continue;
            const double next = distance + step.cost;
            const auto known = distances.find(step.to);
            if ((known == distances.end() && std::isfinite(next)) || (known != distances.end() && next < known->second)) {
                distances[step.to] = next;
                predecessors[step.to] = node;
                if (std::find(open.begin(), open.end(), step.to) == open.end()) open.push_back(step.to);
            }
        }
    }
    return std::nullopt;
}

// The kept arc of an adjustment stroke, or the failure of the trace.
BoundaryArc boundaryArc(std::span<const Point> stroke, const Camera& camera, const LesionMask& mask)
{
    std::vector<ScreenEdge> edges;
    for (const LesionLine& line : mask.outline(camera.normal, camera.center)) {
        const ScreenEdge edge{camera.viewPoint(line.a), camera.viewPoint(line.b)};
        if (!(key(edge.a) == key(edge.b))) edges.push_back(edge);
    }
    const std::optional<Attachment> start = attach(stroke.front(), edges);
    const std::optional<Attachment> end = attach(stroke.back(), edges);
    if (!start || !end || key(start->point) == key(end->point)) throw SegmentationError(noBoundary);

    std::vector<ScreenEdge> segments;
    for (std::size_t i = 1; i < stroke.size(); ++i)
        if (!(stroke[i - 1] == stroke[i])) segments.push_back({stroke[i - 1], stroke[i]});
    // The size of a voxel in view points.
    const double vp = double(mask.source ? mask.source->minimumSpacing() : 1.0f) / double(camera.scale);

    BoundaryGraph graph;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Point a = edges[i].a;
        const Point b = edges[i].b;
        const Point ab = b - a;
        const double len = length(ab);
        // Which side of the edge the lesion lies on, probed a little off its middle.
        const Point m = (a + b) * 0.5;
        const double probe = std::min(0.05 * vp, 0.1 * len);
        const Point n = Point{-ab.y, ab.x} * (probe / len);
        const bool inLeft = mask.contains(camera.worldPoint(m + n));
        const bool inRight = mask.contains(camera.worldPoint(m - n));
        if (inLeft == inRight) continue;

        std::vector<double> parameters{0.0, 1.0};
        if (i == start->edge) parameters.push_back(start->t);
        if (i == end->edge) parameters.push_back(end->t);
        std::sort(parameters.begin(), parameters.end());
        for (std::size_t j = 1; j < parameters.size(); ++j) {
            const Point p = a + ab * parameters[j - 1];
            const Point q = a + ab * parameters[j];
            const NodeKey from = key(p);
            const NodeKey to = key(q);
            if (from == to) continue;
            graph.positions[from] = p;
            graph.positions[to] = q;
            const double d = distanceToStroke((p + q) * 0.5, segments);
            const double cost = length(q - p) * (1 + d / std::max(vp, 1.0));
            graph.adjacency[from].push_back({to, cost, inLeft});
            graph.adjacency[to].push_back({from, cost, inRight});  // backwards the sides swap
        }
    }

    // From the end attachment back to the start; the cheaper side wins, the
    // interior-on-left arc on a tie.
    std::optional<std::pair<BoundaryArc, double>> best;
    for (const bool side : {true, false}) {
        auto found = leastCostArc(graph, key(end->point), key(start->point), side);
        if (found && (!best || found->second < best->second)) best = std::move(found);
    }
    if (!best) throw SegmentationError(noBoundary);
    return std::move(best->first);
}

}  // namespace

FreehandSlice FreehandSlice::make(std::span<const Point> stroke, const Camera& camera, const LesionMask& mask)
{
    if (stroke.size() < 3) throw SegmentationError(strokeTooShort);

    double strokeLength = 0;
    for (std::size_t i = 1; i < stroke.size(); ++i) strokeLength += length(stroke[i] - stroke[i - 1]);
    const double gap = length(stroke.back() - stroke.front());
    const double tolerance = std::min(0.1 * strokeLength, 9.0);

    // One pass of corner cutting: 2n points for n.
    std::vector<Point> outline{stroke.front()};
    outline.reserve(2 * stroke.size());
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        const Point p = stroke[i - 1];
        const Point pq = stroke[i] - p;
        outline.push_back(p + pq * 0.25);
        outline.push_back(p + pq * 0.75);
    }
    outline.push_back(stroke.back());

    std::optional<bool> oldInteriorOnLeft;
    if (!(tolerance >= gap)) {
        BoundaryArc arc = boundaryArc(stroke, camera, mask);
        outline.insert(outline.end(), arc.points.begin(), arc.points.end());
        oldInteriorOnLeft = arc.interiorOnLeft;
    }

    FreehandSlice slice;
    slice.normal = camera.normal;
    slice.right = camera.right;
    slice.down = camera.down;
    slice.origin = camera.center;
    slice.oldInteriorOnLeft = oldInteriorOnLeft;
    slice.world.reserve(outline.size());
    slice.polygon.reserve(outline.size());
    for (Point p : outline) {
        const Float3 w = camera.worldPoint(p);
        slice.world.push_back(w);
        slice.polygon.push_back({cardenor::dot(w - camera.center, camera.right), cardenor::dot(w - camera.center, camera.down)});
    }

    if (!oldInteriorOnLeft) {
        // Twice the signed area, in single precision like the plane points.
        float doubleArea = 0;
        const std::size_t n = slice.polygon.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Float2 p = slice.polygon[i];
            const Float2 q = slice.polygon[(i + 1) % n];
            doubleArea += p.x * q.y - q.x * p.y;
        }
        if (!(std::abs(doubleArea) > 0.01f)) throw SegmentationError(noArea);
    }
    return slice;
}

}  // namespace cardenor
