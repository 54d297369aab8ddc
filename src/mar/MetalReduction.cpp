/*
 * Keeps one volume's reduction choice on the main thread and carries it out with up to two chained
 * worker jobs. A change of choice takes the shortest way to a display: the cache, a blend of
 * slices already corrected, or a full reconstruction whose result re-enters the same path to be
 * blended. Results return as queued main-thread calls and are applied only if the generation they
 * started with is still current. Finished displays sit in a process-wide cache, from which each
 * state removes its own keys when it goes.
 */
#include "mar/MetalReduction.h"

#include <mutex>

#include <QCache>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include "mar/MARError.h"
#include "mar/MARWorker.h"
#include "platform/PhysicalMemory.h"
#include "platform/ValueCoding.h"
#include "volume/Volume.h"

namespace cardenor {
namespace {

Q_LOGGING_CATEGORY(reductionLog, "cardenor.mar.state")

// Finished displays by volume and strength, within an eighth of the memory.
// Entries are heap wrappers of the shared display, so a refused insert only
// drops the wrapper. Never destroyed: volumes may go after static teardown.
QCache<QString, std::shared_ptr<const MARDisplay>>& cache()
{
    // The limit is in bytes. With 16 GiB of memory it is 2 GiB; a display of 512 x 512 x 200
    // voxels, charged at eight bytes a voxel, costs 419,430,400, so five fit.
    static auto* displays = new QCache<QString, std::shared_ptr<const MARDisplay>>(qint64(physicalMemoryBytes() / 8));
    return *displays;
}

// Runs `work` on the main thread later; dropped when there is no application.
void onMainThread(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// MARError comes first because its text is written for the reader. Running out of memory gets its
// own sentence, as what() of bad_alloc is implementation-defined.
QString failureText(const std::exception& error)
{
    if (const auto* mar = dynamic_cast<const MARError*>(&error)) return mar->text();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("Insufficient memory for the corrected CT volume.");
    return QString::fromUtf8(error.what());
}

// Called on the worker thread, from within the blend. A null texture is a valid result, while an
// exception from the service passes through and fails the job.
std::shared_ptr<const MARTexture> textureOf(const std::shared_ptr<const Volume>& corrected)
{
    const auto make = MARWorker::gpu().texture;
    std::shared_ptr<const MARTexture> texture = make ? make(corrected) : nullptr;
    if (!texture) {
        static std::once_flag logged;
        std::call_once(logged, [] {
            qCWarning(reductionLog) << "No GL context for the corrected CT texture; panes upload the corrected volume";
        });
    }
    return texture;
}

}  // namespace

MetalReduction::MetalReduction(QObject* parent) : QObject(parent) {}

MetalReduction::~MetalReduction()
{
    cancelWork();
    // Keys the cache has evicted since are still in the set; removing them does nothing.
    for (const QString& key : std::as_const(cacheKeys_)) cache().remove(key);
}

MetalReduction& Volume::metalReduction() const
{
    // Two first callers never make two states, and one made off the main
    // thread still lives on it (its deletion and queued calls go there).
    std::call_once(metalReductionOnce_, [this] {
        auto* state = new MetalReduction;
        // An object can be moved only from the thread it lives on, here the one that has just made
        // it, so the move belongs inside this call.
        if (QCoreApplication* application = QCoreApplication::instance()) state->moveToThread(application->thread());
        metalReduction_.reset(state);
    });
    return static_cast<MetalReduction&>(*metalReduction_);
}

QString MetalReduction::noMetalText()
{
    return QStringLiteral(
        "No qualifying internal metal core (12 connected pixels above 2,500 HU, or 2,100 HU on lower-density slices)");
}

bool MetalReduction::cacheContains(const QString& key) { return cache().contains(key); }
void MetalReduction::clearCache() { cache().clear(); }

void MetalReduction::update(bool enabled, MARStrength strength, const std::shared_ptr<const Volume>& shared,
                            const SettingsSource& settings)
{
    if (!shared) return;
    const Volume& volume = *shared;
    if (volume.modality() != u"CT" || volume.unit() != u"HU") return;
    if (enabled == enabled_ && strength == strength_) return;
    settings_ = settings;
    setStrength(strength);
    setEnabled(enabled);
    setMessage({});
    // Only a reconstruction under way with reduction still on is left alone, because its slices do
    // not depend on the strength. A blend is tied to the old strength and has to start again.
    if (!enabled || !work_ || blending_) {
        // Cancelling cannot recall a result already queued for the main thread; the new generation
        // makes such a call do nothing.
        ++generation_;
        cancelWork();
        if (enabled) {
            start(shared);
        } else {
            // The corrected slices are kept, so switching on again needs at most a blend.
            publishDisplay(nullptr);
            setProgress(std::nullopt);
        }
    }
    // Otherwise the reconstruction under way goes on and blends with the
    // strength current when it ends.
    emit selectionChanged(enabled, strength);
}

void MetalReduction::cancelWork()
{
    if (work_) work_->cancel();
    work_.reset();
    blending_ = false;
}

void MetalReduction::start(const std::shared_ptr<const Volume>& held)
{
    const Volume& volume = *held;
    // The strength is part of the key, so each strength of a volume has its own cached display.
    const QString key = volume.id() + rawValue(strength_);
    if (const auto* cached = cache().object(key)) {
        publishDisplay(*cached);
        setProgress(std::nullopt);
        return;
    }
    const int g = generation_;
    // A list that is present but empty settles the answer without a job. With no list at all, the
    // worker searches the slices itself.
    if (const auto& listed = volume.metalSliceIndices(); listed && listed->empty())
        reconstruction_ = std::make_shared<const MARSlices>();
    QPointer<MetalReduction> self(this);
    CancellationToken token;

    if (reconstruction_) {
        // No slice could be corrected, so there is nothing to blend: reduction stays on with a
        // message and no display.
        if (reconstruction_->corrected.empty()) {
            setProgress(std::nullopt);
            setMessage(noMetalText());
            return;
        }
        // Strength, key and generation are fixed here, so the display is cached under the strength
        // it was blended with.
        const MARStrength t = strength_;
        blending_ = true;
        setProgress(0.95);
        work_ = token;
        // The blend holds its volume until it ends.
        MARWorker::shared().post(token, [self, held, slices = reconstruction_, t, g, key](const CancellationToken& c) {
            try {
                auto display = std::make_shared<const MARDisplay>(MARWorker::assemble(*held, *slices, t, textureOf, c));
                onMainThread([self, display, g, key] {
                    // self is tested here, on the thread that deletes the object, so it cannot
                    // vanish between the test and its use.
                    if (!self || self->generation_ != g) return;
                    const auto cost = qint64(display->volume->voxels().size()) * 8;
                    // The cache owns the wrapper from this call on and deletes it if it refuses
                    // it. The key is recorded only when the entry went in.
                    if (cache().insert(key, new std::shared_ptr<const MARDisplay>(display), cost))
                        self->cacheKeys_.insert(key);
                    self->work_.reset();
                    self->blending_ = false;
                    self->publishDisplay(display);
                    self->setProgress(std::nullopt);
                });
            } catch (const CancellationError&) {
                // Caught ahead of the general handler, so a cancelled job is not reported as a
                // failure.
                throw;
            } catch (const std::exception& error) {
                onMainThread([self, text = failureText(error), g] {
                    if (self) self->fail(text, g);
                });
            }
        });
        return;
    }

    setProgress(0.0);
    work_ = token;
    // Held weakly, so a reconstruction does not keep a closed volume alive; the next slice copy
    // finds it gone and ends the job.
    const std::weak_ptr<const Volume> weak = held;
    const bool gpu = settings_.projectionEngine() == ComputeEngine::gpu;
    const auto voxelCount = std::int64_t(volume.voxels().size());
    MARWorker::shared().post(token, [self, weak, g, gpu, voxelCount, metal = volume.metalSliceIndices(),
                                     size = volume.size(), spacing = volume.spacing()](const CancellationToken& c) {
        // Each slice is copied while the volume is held for that moment.
        const MARWorker::SliceSource slices = [weak, count = size.x * size.y](std::int64_t z) {
            const std::shared_ptr<const Volume> v = weak.lock();
            if (!v) throw CancellationError();
            // The index is already within the volume: reconstruct() checks it before asking for a
            // slice.
            const float* first = v->voxels().data() + z * count;
            return std::vector<float>(first, first + count);
        };
        const auto progress = [self, g](double value) {
            onMainThread([self, value, g] {
                if (self) self->reportProgress(value, g);
            });
        };
        try {
            auto result = std::make_shared<const MARSlices>(MARWorker::reconstruct(
                slices, voxelCount, metal, progress, size, spacing, [gpu] { return MARWorker::engine(gpu); }, c));
            onMainThread([self, weak, result, g] {
                const std::shared_ptr<const Volume> v = weak.lock();
                if (!self || !v || self->generation_ != g) return;
                // Cleared before start() runs, which sets it anew if it posts the blend. The
                // generation stays the same, and the strength is read afresh, so a change made
                // during the reconstruction takes effect here.
                self->work_.reset();
                self->reconstruction_ = result;
                self->start(v);
            });
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            onMainThread([self, text = failureText(error), g] {
                if (self) self->fail(text, g);
            });
        }
    });
}

void MetalReduction::reportProgress(double value, int generation)
{
    // Lets through only steps of at least 0.01, to spare listeners: after 0.10, a report of 0.105
    // is dropped and 0.12 is shown. Without a current progress, a late report cannot bring it
    // back.
    if (generation != generation_ || !progress_ || !(value >= *progress_ + 0.01)) return;
    setProgress(value);
}

void MetalReduction::fail(const QString& text, int generation)
{
    if (generation != generation_) return;
    qCWarning(reductionLog) << "Metal-artifact reduction failed:" << text;
    work_.reset();
    blending_ = false;
    setProgress(std::nullopt);
    // Switching off also lets the reader ask for the same strength again; update() would otherwise
    // see no change and return. Corrected slices from an earlier success are kept for that retry.
    setEnabled(false);
    publishDisplay(nullptr);
    setMessage(text);
}

void MetalReduction::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit changed();
}

void MetalReduction::setStrength(MARStrength strength)
{
    if (strength == strength_) return;
    strength_ = strength;
    emit changed();
}

void MetalReduction::setProgress(std::optional<double> progress)
{
    if (progress == progress_) return;
    progress_ = progress;
    emit changed();
}

void MetalReduction::setMessage(const QString& message)
{
    if (message == message_) return;
    message_ = message;
    emit changed();
}

void MetalReduction::publishDisplay(std::shared_ptr<const MARDisplay> display)
{
    // Stored before the signals, so listeners read the new display. Unlike the other setters this
    // one announces even an unchanged value.
    display_ = std::move(display);
    emit displayChanged();
    emit changed();
}

void MetalReduction::setDisplay(std::shared_ptr<const MARDisplay> display) { publishDisplay(std::move(display)); }

}  // namespace cardenor
