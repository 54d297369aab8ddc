// Pane drop targets: the decision of a drag's entry (operation and
// border), hovering, leaving and dropping; the widget under Qt's drag
// events; the pane-grid and oblique-tab bindings on real workspaces.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

#include "browser/views/ObliqueFusionDropTarget.h"
#include "browser/views/PaneDropTarget.h"
#include "support/ScopedTheme.h"
#include "theme/WorkstationTheme.h"
#include "workspace/PaneDropRules.h"
#include "workspace/WorkspaceStudy.h"
#include "workspace/WorkspaceTabs.h"
#include "workspace/WorkspaceTesting.h"
#include "workspace/WorkspaceLayout.h"
#include "workspace/WorkspaceLoading.h"

namespace cardenor {
namespace {

using enum SeriesDropMode;

// The counting closures below ignore the payload they are given, so this id need belong to no
// workspace. The tests on real workspaces take theirs from study().browserSession.
const QString session = QStringLiteral("0F3A62C4-9B1E-4D7A-8C55-2E4F6A7B8C9D");
const BrowserSeries series{session, BrowserSeries::Kind::volume, QStringLiteral("A1B2C3D4-E5F6-4789-ABCD-EF0123456789"),
                           false};
const PaneDrag pane{session, 2};

// Bindings that count their calls and answer as told.
struct Owner {
    // The closures read mode and swappable at each call, so a test can change an answer after
    // handing the bindings over.
    SeriesDropMode mode = assign;
    bool swappable = true;
    // Questions (modes, canSwaps) and actions (accepts, swaps) are counted apart, to show that an
    // entry only asks and a drop only acts.
    int accepts = 0, modes = 0, canSwaps = 0, swaps = 0;

    // The closures capture this: the Owner must stay where it is and outlive whatever holds its
    // bindings.
    PaneDropBindings bindings()
    {
        return {
            .accept = [this](const BrowserSeries&) { return ++accepts, true; },
            .dropMode = [this](const BrowserSeries&) { return ++modes, mode; },
            .canSwap = [this](const PaneDrag&) { return ++canSwaps, swappable; },
            .swap = [this](const PaneDrag&) { return ++swaps, true; },
        };
    }
};

// An absent optional leaves its format out of the data altogether, which is not the same as a
// format with malformed bytes. The caller owns the result; in calls such as drag(...).get() the
// temporary lives until the full expression ends, long enough for the call that reads it.
std::unique_ptr<QMimeData> drag(std::optional<QByteArray> seriesBytes, std::optional<QByteArray> paneBytes = {})
{
    auto data = std::make_unique<QMimeData>();
    if (seriesBytes) data->setData(BrowserSeries::dragType, *seriesBytes);
    if (paneBytes) data->setData(PaneDrag::dragType, *paneBytes);
    return data;
}

// The expected fusion border. It matches only while a ScopedTheme has set the pink accent, so each
// test that compares with it sets one first.
QColor accent() { return workstationAccentColor(WorkstationAccent::pink, {}); }
// The border of every accepted entry that does not fuse, swaps included.
const QColor grey(170, 170, 170);

TEST(PaneDropRules, TheEntryDecidesOperationAndBorderAndTheDropCallsOneClosure)
{
    const test::ScopedTheme pink([](StationConfiguration& c) { c.accent = WorkstationAccent::pink; });
    struct Case {
        const char* what;
        bool source;
        std::optional<QByteArray> series, pane;
        SeriesDropMode mode;
        bool swappable;
        Qt::DropAction operation;
        std::optional<QColor> border;
        int swaps, accepts;  // at the drop
    };
    // Rows with both payloads show which one wins. If the pane may swap, the entry answers
    // MoveAction and the series' mode is not used, so the border is grey although the mode is
    // fusion. If it may not, the entry falls back to the series and answers CopyAction. The drop
    // goes by the payload and not by that answer: with a pane in the data it calls swap, so the
    // fourth row ends with one swap and no accept.
    const QByteArray s = series.json(), p = pane.json();
    const Case cases[] = {
        {"another program's drag", false, s, p, fusion, true, Qt::IgnoreAction, std::nullopt, 0, 0},
        {"a pane that may swap", true, s, p, fusion, true, Qt::MoveAction, grey, 1, 0},
        {"a pane that may not", true, std::nullopt, p, assign, false, Qt::IgnoreAction, std::nullopt, 1, 0},
        {"a pane that may not, with a series", true, s, p, assign, false, Qt::CopyAction, grey, 1, 0},
        {"a series to load", true, s, std::nullopt, assign, true, Qt::CopyAction, grey, 0, 1},
        {"a series to review", true, s, std::nullopt, reviewFusion, true, Qt::CopyAction, grey, 0, 1},
        {"a series to fuse", true, s, std::nullopt, fusion, true, Qt::CopyAction, accent(), 0, 1},
        {"a series refused", true, s, std::nullopt, unavailable, true, Qt::IgnoreAction, std::nullopt, 0, 1},
        {"malformed JSON", true, QByteArray("{\"session\""), std::nullopt, assign, true, Qt::IgnoreAction, std::nullopt, 0, 0},
        {"nothing of ours", true, std::nullopt, std::nullopt, assign, true, Qt::IgnoreAction, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner owner{.mode = c.mode, .swappable = c.swappable};
        PaneDropRules rules;
        rules.setBindings(owner.bindings());
        const auto data = drag(c.series, c.pane);
        // Entry compares operation and border together, so a refused entry must also come without
        // a border.
        EXPECT_EQ(rules.enter(c.source, data.get()), (PaneDropRules::Entry{c.operation, c.border}));
        EXPECT_EQ(rules.border(), c.border);
        EXPECT_EQ(owner.accepts + owner.swaps, 0);
        // A drag from another program is turned away before any closure is asked.
        if (!c.source) EXPECT_EQ(owner.modes + owner.canSwaps, 0);

        // Hovering keeps the entry's answer and asks nothing, whatever changed.
        const int asked = owner.modes + owner.canSwaps;
        // The new mode differs from the old one in every row: fusion becomes unavailable, the
        // others become fusion. An answer worked out again while hovering would therefore show.
        owner.mode = c.mode == fusion ? unavailable : fusion;
        owner.swappable = !c.swappable;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rules.allowed(), c.operation);
        EXPECT_EQ(owner.modes + owner.canSwaps, asked);

        // The drop asks nothing again and calls one closure once, even after
        // a refused entry; the border goes.
        rules.drop(c.source, data.get());
        EXPECT_EQ(owner.modes + owner.canSwaps, asked);
        EXPECT_EQ(owner.swaps, c.swaps);
        EXPECT_EQ(owner.accepts, c.accepts);
        EXPECT_FALSE(rules.border());
    }
}

TEST(PaneDropRules, WithoutClosuresEveryDragIsRefusedAndLeavingClearsTheBorder)
{
    PaneDropRules rules;
    // No bindings are set yet, so the closures are empty. Calling an empty std::function throws,
    // so both the entry and the drop must check first.
    EXPECT_EQ(rules.enter(true, drag(series.json(), pane.json()).get()).operation, Qt::IgnoreAction);
    EXPECT_FALSE(rules.drop(true, drag(series.json(), pane.json()).get()));

    Owner owner;
    rules.setBindings(owner.bindings());
    // The same rules object takes bindings later on; a default Owner answers assign, hence grey.
    EXPECT_EQ(rules.enter(true, drag(series.json()).get()).border, grey);
    rules.leave();
    EXPECT_FALSE(rules.border());
    EXPECT_EQ(rules.allowed(), Qt::CopyAction);  // until the next entry
    // A refused entry overwrites the CopyAction left over from the drag before it.
    EXPECT_EQ(rules.enter(false, drag(series.json()).get()).operation, Qt::IgnoreAction);
    EXPECT_EQ(rules.allowed(), Qt::IgnoreAction);
}

TEST(PaneDropTarget, QtDragsFromOutsideAreRefusedAndOursHighlightThePane)
{
    const test::ScopedTheme pink([](StationConfiguration& c) { c.accent = WorkstationAccent::pink; });
    Owner owner{.mode = fusion};
    // Created without a parent: the target adopts the pane, keeps it at its own size and deletes
    // it as its child.
    auto* pane = new QWidget;
    PaneDropTarget target(pane, owner.bindings());
    target.resize(120, 90);
    target.show();
    EXPECT_TRUE(target.acceptDrops());
    EXPECT_EQ(pane->parentWidget(), &target);
    EXPECT_EQ(pane->geometry(), target.rect());

    // Synthetic Qt drag events have no source: a drag from another program.
    const auto data = drag(series.json());
    QDragEnterEvent enter({10, 10}, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&target, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop({10, 10}, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&target, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(owner.modes + owner.accepts, 0);
    EXPECT_FALSE(target.highlight()->isVisible());

    // A drag of this application: the accent border over the pane.
    EXPECT_EQ(target.enterDrag(true, data.get()), Qt::CopyAction);
    EXPECT_TRUE(target.highlight()->isVisible());
    EXPECT_EQ(target.highlight()->geometry(), target.rect());
    EXPECT_EQ(target.childAt(10, 10), pane);  // the border lets the mouse through
    const QImage shot = target.grab().toImage();
    // Row 45 is half way down the 90 pixels, away from the corners. Columns 0 and 1 carry the
    // accent and column 2 does not: the border is two pixels wide.
    EXPECT_EQ(shot.pixelColor(0, 45), accent());
    EXPECT_EQ(shot.pixelColor(1, 45), accent());
    EXPECT_NE(shot.pixelColor(2, 45), accent());
    target.leaveDrag();
    EXPECT_FALSE(target.highlight()->isVisible());

    // No new bindings are needed, but the border changes only with the next entry, which asks
    // again.
    owner.mode = assign;
    target.enterDrag(true, data.get());
    EXPECT_EQ(target.border(), grey);
    EXPECT_TRUE(target.dropDrag(true, data.get()));
    EXPECT_EQ(owner.accepts, 1);
    EXPECT_FALSE(target.highlight()->isVisible());

    // A new pane keeps the border above it.
    auto* replacement = new QWidget;
    target.setContent(replacement);
    target.enterDrag(true, data.get());
    EXPECT_EQ(target.childAt(10, 10), replacement);
    // Qt paints sibling widgets in the order of their parent's children, so a later index means on
    // top. Content added after the highlight would cover it unless the order is restored.
    EXPECT_GT(target.children().indexOf(target.highlight()), target.children().indexOf(replacement));
}

TEST(PaneDropTarget, ThePaneGridBindingsSwapPanesAndDropSeriesThroughTheWorkspace)
{
    Workspace w;
    const auto ct = test::ct();
    w.volumes.set({ct});
    // The target is place 0 of the grid, so a successful swap with 2 puts 2 at the front of the
    // pane order.
    PaneDropTarget target(new QWidget, paneGridDropBindings(w, 0, Pane::anatomy));

    const auto swap = drag(std::nullopt, PaneDrag{w.study().browserSession, 2}.json());
    EXPECT_EQ(target.enterDrag(true, swap.get()), Qt::MoveAction);
    EXPECT_TRUE(target.dropDrag(true, swap.get()));
    EXPECT_EQ(w.layout().paneOrder().front(), 2);
    // The session is right and only the index equals the target's own: a pane cannot be swapped
    // with itself.
    const auto itself = drag(std::nullopt, PaneDrag{w.study().browserSession, 0}.json());
    EXPECT_EQ(target.enterDrag(true, itself.get()), Qt::IgnoreAction);

    const auto load = drag(BrowserSeries{w.study().browserSession, BrowserSeries::Kind::volume, ct->id(), false}.json());
    EXPECT_EQ(target.enterDrag(true, load.get()), Qt::CopyAction);
    EXPECT_EQ(target.border(), grey);
    EXPECT_TRUE(target.dropDrag(true, load.get()));
    // The volume id is one the workspace holds, so the refusal rests on the session alone.
    const auto foreign = drag(BrowserSeries{QStringLiteral("9F3A62C4-9B1E-4D7A-8C55-2E4F6A7B8C9D"),
                                            BrowserSeries::Kind::volume, ct->id(), false}
                                  .json());
    EXPECT_EQ(target.enterDrag(true, foreign.get()), Qt::IgnoreAction);
    EXPECT_FALSE(target.dropDrag(true, foreign.get()));  // the workspace checks again
}

TEST(ObliqueFusionDropTarget, OnlyAnEmissionSeriesOfTheTabsFrameFuses)
{
    const test::ScopedTheme pink([](StationConfiguration& c) { c.accent = WorkstationAccent::pink; });
    test::Reconstructions r;
    Workspace w;
    // The right modality in another frame of reference: this series can be refused only for its
    // frame.
    test::BoxRecipe elsewhere;
    elsewhere.modality = QStringLiteral("PT");
    elsewhere.frame = QStringLiteral("7.7");
    const auto apart = test::box(elsewhere);
    w.volumes.set({r.thick, r.pet, apart});
    w.loading().install(r.thick, r.pet, {0, 0, 0});
    w.focus(Pane::anatomy);
    w.tabs().openObliqueTab();
    Workspace& tab = *w.tabs().obliqueTab();
    // The window has an emission volume installed but the tab starts without one, so the nuclear
    // volume found after the drop must have come from it.
    ASSERT_FALSE(tab.nuclear());
    ObliqueFusionDropTarget target(w, tab, Pane::sagittal, new QWidget);

    // Builds a volume's payload for this window's session unless another session is named.
    const auto payload = [&](const std::shared_ptr<Volume>& volume, QString from = {}) {
        return drag(BrowserSeries{from.isEmpty() ? w.study().browserSession : from, BrowserSeries::Kind::volume, volume->id(),
                                  false}
                        .json());
    };
    // An oblique tab takes no pane swaps, even from its own session.
    EXPECT_EQ(target.enterDrag(true, drag(std::nullopt, PaneDrag{w.study().browserSession, 1}.json()).get()), Qt::IgnoreAction);
    EXPECT_FALSE(target.dropDrag(true, drag(std::nullopt, PaneDrag{w.study().browserSession, 1}.json()).get()));
    EXPECT_EQ(target.enterDrag(true, payload(r.thick).get()), Qt::IgnoreAction);
    EXPECT_EQ(target.enterDrag(true, payload(apart).get()), Qt::IgnoreAction);
    EXPECT_EQ(target.enterDrag(true, payload(r.pet, QStringLiteral("9F3A62C4-9B1E-4D7A-8C55-2E4F6A7B8C9D")).get()),
              Qt::IgnoreAction);
    // The PET refused here is accepted below once the flag is reset, so loading alone makes the
    // difference.
    w.study().loading.set(true);
    EXPECT_EQ(target.enterDrag(true, payload(r.pet).get()), Qt::IgnoreAction);
    w.study().loading.set(false);

    // fusionOnly false: fused all the same.
    const auto fused = payload(r.pet);
    EXPECT_EQ(target.enterDrag(true, fused.get()), Qt::CopyAction);
    EXPECT_EQ(target.border(), accent());
    EXPECT_TRUE(target.dropDrag(true, fused.get()));
    // The drop changes the tab's workspace, not the window's, and focuses the pane the target was
    // made for.
    EXPECT_EQ(tab.nuclear(), r.pet);
    EXPECT_EQ(tab.focusedPane(), Pane::sagittal);
    EXPECT_FALSE(target.border());
}

}  // namespace
}  // namespace cardenor
