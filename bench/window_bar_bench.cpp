// The model work behind one pointer move of a window-bar drag: the new
// limit from the drag's arithmetic, then the workspace setter that stores
// it (for all seven panes of a synchronised workspace). The bar has a frame
// of about 16 ms per move to share with the redraw; this should take a
// small fraction of a millisecond.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

#include "BenchSupport.h"
#include "display/WindowBarMath.h"
#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceWindows.h"

using namespace cardenor;

namespace {

std::shared_ptr<Volume> box(const char* modality, const char* unit)
{
    Volume::Parameters p;
    p.modality = QString::fromLatin1(modality);
    p.unit = QString::fromLatin1(unit);
    p.size = {512, 512, 300};
    p.spacing = {1, 1, 1};
    p.frame = QStringLiteral("1.2.3");
    p.study = QStringLiteral("1.2.3");
    p.sourceStack = QString::fromLatin1(modality);
    return Volume::make(std::move(p));
}

void report(const char* what, int moves, double seconds)
{
    std::printf("%-44s %8d moves  %8.2f µs per move\n", what, moves, seconds / moves * 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());  // leave the user's settings alone
    QCoreApplication application(argc, argv);
    Workspace model;
    model.anatomy.set(box("CT", "HU"));
    model.nuclear.set(box("PT", "SUVbw"));
    constexpr int moves = 20000;

    {
        WindowBarDrag drag{WindowBarHandle::maximum, {400, 40}, Decimal(240), 4095};
        const WindowBarScale scale{-1024, 3071};
        const auto start = bench::Clock::now();
        for (int i = 0; i < moves; ++i) {
            const double t = -0.3 * double(i % 1000) / 1000;
            if (const auto limit = WindowBarMath::dragLimit(drag, t, scale))
                model.windowing().setAnatomicalBound(limit->toDouble(), true, Pane::anatomy);
        }
        report("CT maximum, linear scale", moves, bench::secondsSince(start));
    }
    {
        WindowBarDrag drag{WindowBarHandle::maximum, {400, 40}, Decimal(10), 30};
        const WindowBarScale scale{0, 30};
        const auto start = bench::Clock::now();
        for (int i = 0; i < moves; ++i) {
            const double t = -0.5 * double(i % 1000) / 1000;
            if (const auto limit = WindowBarMath::dragLimit(drag, t, scale))
                model.windowing().setEmissionUpperBound(*limit, Pane::emission);
        }
        report("PET maximum, linear scale", moves, bench::secondsSince(start));
    }
    {
        WindowBarDrag drag{WindowBarHandle::maximum, {400, 40}, Decimal(10), 30};
        const WindowBarScale scale{0, 30, true, 12};
        const auto start = bench::Clock::now();
        double sink = 0;
        for (int i = 0; i < moves; ++i) {
            const double t = -0.5 * double(i % 1000) / 1000;
            if (const auto limit = WindowBarMath::dragLimit(drag, t, scale)) sink += limit->toDouble();
        }
        report("PET maximum, activity scale (arithmetic only)", moves, bench::secondsSince(start));
        std::printf("(%g)\n", sink);
    }
    return 0;
}
