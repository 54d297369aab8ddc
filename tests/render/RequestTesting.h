#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

#include "RayTesting.h"
#include "render/CPUProjectionRender.h"
#include "workspace/WorkspaceTesting.h"

namespace cardenor::test {

// A CT (or PT) of n³ voxels of 2 mm at `outside`, with a centred ball of
// `radius` voxels at `inside`.
inline std::shared_ptr<Volume> ball(const char* modality = "CT", std::int64_t n = 16, float radius = 5,
                                    float inside = 1000, float outside = -1000)
{
    BoxRecipe recipe;
    recipe.modality = QString::fromLatin1(modality);
    recipe.size = {n, n, n};
    recipe.spacing = {2, 2, 2};
    recipe.voxels = ballVoxels(n, radius, inside, outside);
    return box(recipe);
}

// What an asynchronous render delivered.
struct RenderOutcome {
    bool finished = false;
    QImage image;
    std::exception_ptr error;

    // The error's sentence, "Cancelled" for a cancellation, empty for none.
    std::string errorText() const
    {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

// Starts an asynchronous render with a completion and runs the event loop
// until the completion has run (at most 60 s).
inline RenderOutcome awaitRender(const std::function<void(QObject* receiver, RenderCompletion done)>& start)
{
    QObject receiver;
    RenderOutcome outcome;
    QEventLoop loop;
    start(&receiver, [&](QImage image, std::exception_ptr error) {
        outcome = {true, std::move(image), error};
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!outcome.finished) loop.exec();
    return outcome;
}

}  // namespace cardenor::test
