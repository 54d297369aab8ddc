#include "render/gpu/GpuEngine.h"

#include <GL/glcorearb.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>

#include "core/Failure.h"
#include "core/Parallel.h"
#include "mar/MARDisplay.h"
#include "platform/GuardedWork.h"
#include "platform/Resources.h"
#include "render/EngineFailure.h"
#include "render/RayGridMaxima.h"
#include "render/gpu/GpuError.h"
#include "render/gpu/GpuMARTexture.h"
#include "render/gpu/VRTFeatureFields.h"
#include "scene/Palette.h"
#include "volume/Volume.h"
#include "vrt/VRTMask.h"

namespace cardenor {

namespace {

Q_LOGGING_CATEGORY(gpuLog, "cardenor.render.gpu")

std::function<void(const QString&)>& startObserver()
{
    static std::function<void(const QString&)> observer;
    return observer;
}

constexpr const char* deviceUnavailable = "GPU device or shader resource unavailable";
constexpr const char* paletteUnavailable = "Unable to load nuclear medicine color tables";
constexpr const char* allocationFailed = "GPU allocation failed";
constexpr const char* transferAllocationFailed = "GPU transfer allocation failed";

// Clears errors left by earlier calls, so that the next check sees only its own.
void clearErrors()
{
    for (int k = 0; k < 16 && glGetError() != GL_NO_ERROR; ++k) {
    }
}

// Every voxel a whole number within ±32767: the values 16-bit texels carry
// exactly.
bool fitsCompactTexels(const VoxelArray& voxels)
{
    std::atomic<bool> fits = true;
    parallelFor(voxels.size(), [&](std::size_t begin, std::size_t end) {
        bool ok = true;
        for (std::size_t i = begin; i < end && ok; ++i) {
            const float v = voxels[i];
            ok = v >= -GpuEngine::compactUnit && v <= GpuEngine::compactUnit && v == std::nearbyint(v);
        }
        if (!ok) fits = false;
    });
    return fits;
}

// A draw and a dispatch that bind nothing and read nothing (`letGo`).
constexpr const char* letGoText = R"(
#ifdef STAGE_VERTEX
void letGoVertex() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }
#endif
void letGoFragment() { }
#ifdef ENTRY_letGoCompute
layout(local_size_x = 1) in;
#endif
void letGoCompute() { }
)";

// A framebuffer of one pixel without attachments: complete, so that a
// context without a surface can draw.
GLuint makeEmptyFramebuffer()
{
    GLuint name = 0;
    glCreateFramebuffers(1, &name);
    glNamedFramebufferParameteri(name, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
    glNamedFramebufferParameteri(name, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
    return name;
}

GLint integer(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

namespace {

// Where the shared engine's start stands, and who waits for its end.
enum class StartState { notStarted, starting, ended };
std::atomic<StartState> startState{StartState::notStarted};
std::atomic<bool> startFailedFlag{false};
std::mutex startWaitersMutex;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> startWaiters;
// Set when the application goes: the early start ends at its next shader
// compile.
std::atomic<bool> startStopped{false};
// The early start's thread, waited for when the application goes.
std::future<void> earlyStart;

}  // namespace

GpuEngine& GpuEngine::shared() { return started(false); }

GpuEngine& GpuEngine::started(bool warm)
{
    static std::once_flag once;
    // Lives to the end of the process: its GL objects go with the process,
    // not with static destruction after the application has gone.
    static GpuEngine* engine = nullptr;
    static std::exception_ptr failure;
    std::call_once(once, [warm] {
        {
            const std::lock_guard lock(startWaitersMutex);
            startState = StartState::starting;
        }
        try {
            Setup setup;
            setup.stop = &startStopped;
            engine = make(setup).release();
            // The workers end before the process's GL and windowing go
            // (the engine itself lives on to the end).
            std::atexit([] {
                if (engine->frames_) engine->frames_->stop();
                if (engine->uploader_) engine->uploader_->stop();
            });
            if (warm && engine->frames_) engine->frames_->postIdle([] { engine->warmUp(); });
        } catch (...) {
            // Whatever stopped it (no device, no memory, no thread, a
            // shader), the panes say the same sentence; the log keeps why,
            // unless the application going stopped it.
            if (!engine) {
                failure = std::make_exception_ptr(Failure(gpuDidNotStartSentence.toStdString()));
                if (!startStopped)
                    qCWarning(gpuLog).noquote() << "The GPU engine's start failed with"
                                                << failureKind(std::current_exception());
            }
        }
        {
            const std::lock_guard lock(startWaitersMutex);
            startState = StartState::ended;
            startFailedFlag = failure != nullptr;
            for (auto& [receiver, ready] : startWaiters)
                if (receiver) QMetaObject::invokeMethod(receiver, std::move(ready), Qt::QueuedConnection);
            startWaiters.clear();
        }
        if (!engine || startStopped) return;
        // Later, on the main thread, which owns the settings (and whose
        // observers must not run inside this first access).
        auto* application = QCoreApplication::instance();
        const std::function<void(const QString&)> observer = startObserver();
        if (!application || !observer) return;
        const QString renderer = QString::fromStdString(engine->deviceName());
        QMetaObject::invokeMethod(application, [observer, renderer] { observer(renderer); }, Qt::QueuedConnection);
    });
    if (failure) std::rethrow_exception(failure);
    return *engine;
}

bool GpuEngine::startFailed() { return startFailedFlag; }

GpuEngine* GpuEngine::sharedIfStarted()
{
    if (startState == StartState::starting) return nullptr;
    return &shared();
}

void GpuEngine::whenStarted(QObject* receiver, std::function<void()> ready)
{
    const std::lock_guard lock(startWaitersMutex);
    if (startState == StartState::starting)
        startWaiters.emplace_back(receiver, std::move(ready));
    else
        QMetaObject::invokeMethod(receiver, std::move(ready), Qt::QueuedConnection);
}

void GpuEngine::startEarly()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // When the application goes, a start under way is stopped at its
        // next shader compile and waited for, the warming up is dropped and
        // the work under way finished: the exit handlers that follow take
        // the driver's compiler down, and no thread of ours may be inside
        // it then.
        qAddPostRoutine([] {
            startStopped = true;
            if (earlyStart.valid()) earlyStart.wait();
            if (startState != StartState::ended) return;
            try {
                GpuEngine& engine = shared();
                if (engine.frames_) engine.frames_->drain();
                if (engine.uploader_) engine.uploader_->drain();
            } catch (const std::exception&) {
                // No engine started: nothing runs.
            }
        });
        // From here on a canvas does not wait for the start.
        StartState expected = StartState::notStarted;
        startState.compare_exchange_strong(expected, StartState::starting);
        try {
            earlyStart = std::async(std::launch::async, [] {
                try {
                    started(true);
                } catch (const std::exception&) {
                    // Remembered by `shared`; the panes show it.
                }
            });
        } catch (const std::system_error& error) {
            // No thread to start it on (an address-space or thread limit):
            // the first access starts it where it is made, and a failure
            // there is said as any other; nobody waits for a start that
            // never runs.
            qCWarning(gpuLog) << "The GPU engine's early start found no thread:" << error.what();
            expected = StartState::starting;
            startState.compare_exchange_strong(expected, StartState::notStarted);
        }
    });
}

void GpuEngine::setStartObserver(std::function<void(const QString& renderer)> observer)
{
    startObserver() = std::move(observer);
}

std::unique_ptr<GpuEngine> GpuEngine::make(const Setup& setup)
{
    try {
        return std::unique_ptr<GpuEngine>(new GpuEngine(setup));
    } catch (const GpuStartStopped&) {
        throw;
    } catch (const std::exception& error) {
        // The panes show the sentence; the log keeps why the GPU is out.
        qCWarning(gpuLog) << "The GPU engine did not start:" << error.what();
        throw;
    }
}

GpuEngine::GpuEngine(const Setup& setup)
{
    // Members are released in reverse order when a step throws, so a failed
    // start-up leaves nothing behind.
    if (setup.withoutDevice) throw Failure(deviceUnavailable);
    if (setup.stop && *setup.stop) throw GpuStartStopped();
    try {
        context_ = std::make_shared<const GpuContext>();
    } catch (const GpuPlatformError&) {
        throw Failure(deviceUnavailable);
    }
    const GpuContext::Current current(*context_);
    if (!glGetString(GL_VERSION)) throw Failure(deviceUnavailable);

    const std::optional<QString> shaderPath =
        setup.shaderPath ? setup.shaderPath : Resources::path(QStringLiteral("VolumeShader"), QStringLiteral("txt"));
    if (!shaderPath || !QFile::exists(*shaderPath)) throw Failure(deviceUnavailable);

    const std::optional<QByteArray>& tables = setup.paletteData ? setup.paletteData : paletteTableData();
    if (!tables || tables->size() != paletteResourceByteCount) throw Failure(paletteUnavailable);
    palettes_ = makeBuffer(paletteResourceByteCount, tables->constData());
    if (!palettes_) throw Failure(paletteUnavailable);

    QFile file(*shaderPath);
    if (!file.open(QIODevice::ReadOnly)) throw GpuPlatformError(file.errorString().toStdString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) throw GpuPlatformError(file.errorString().toStdString());
    library_ = std::make_unique<GpuShaderLibrary>(context_, QString::fromUtf8(text).toStdString(), setup.stop);
    features_ = std::make_unique<VRTFeatureFields>(*this);

    pipeline_ = library_->renderProgram("vertexMain", "fragmentMain");
    if (library_->hasEntry("fragmentSlice")) slicePipeline_ = library_->renderProgram("vertexMain", "fragmentSlice");
    if (!library_->hasEntry("projectMIP")) throw Failure("MIP shader unavailable");
    projectMIP_ = library_->computeProgram("projectMIP");
    displayMIP_ = library_->renderProgram("vertexMain", "displayMIP");
    const GpuShaderLibrary letGoLibrary(context_, letGoText, setup.stop);
    letGoDraw_ = letGoLibrary.renderProgram("letGoVertex", "letGoFragment");
    letGoDispatch_ = letGoLibrary.computeProgram("letGoCompute");

    placeholder_ = makeTexture(GL_TEXTURE_3D, GL_R32F, {1, 1, 1});
    if (!placeholder_) throw Failure(allocationFailed);
    blankTransfer_ = makeTexture(GL_TEXTURE_1D, GL_RGBA32F, {1, 1, 1});
    if (!blankTransfer_) throw Failure(transferAllocationFailed);
    noDepths_ = makeBuffer(4, nullptr);
    if (!noDepths_) throw Failure(allocationFailed);

    // The parameter block, the empty vertex array a core context needs for
    // a draw without vertex buffers, the framebuffer of offscreen passes
    // and the filtering sampler of the projection image.
    parameters_ = makeBuffer(parameterBytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    if (!parameters_) throw Failure(allocationFailed);
    glCreateVertexArrays(1, &vertexArray_);
    glCreateFramebuffers(1, &framebuffer_);
    emptyFramebuffer_ = makeEmptyFramebuffer();
    glCreateSamplers(1, &linearSampler_);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(linearSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Once now, so that a software rasteriser has compiled it: a later one
    // may come while the process exits, when the compiler has already gone.
    if (setup.stop && *setup.stop) throw GpuStartStopped();
    letGo(mainPass());
    try {
        uploader_ = std::make_unique<GpuWorker>(*context_);
        frames_ = std::make_unique<GpuWorker>(*context_);
        frameParameters_ = makeBuffer(parameterBytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
        if (!frameParameters_) throw GpuPlatformError("no parameter block for the frame thread");
        glFinish();  // complete before the other contexts use it
        frames_->post([this] { startFrameThread(); });
    } catch (const GpuPlatformError& error) {
        // Live panes then make their textures and frames on the main thread.
        qCWarning(gpuLog) << "No worker threads for the GPU engine:" << error.what();
        frames_.reset();
        uploader_.reset();
    }
    context_->setAfterDelete([this] { releaseDeleted(); });
}

void GpuEngine::startFrameThread()
{
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    framePass_ = {frameParameters_->name(), vertexArray, makeEmptyFramebuffer()};
    letGo(framePass_);  // compiled now, as in the main context
}

void GpuEngine::releaseDeleted()
{
    // A deleted texture's storage lives on while a context of the group
    // still holds it: bound in its driver since its last draw or dispatch
    // (unbinding reaches a driver only with the next one, which after a
    // study closed may be when the next one opens), or a view of it that
    // the context frees when it next flushes. The worker contexts stay
    // current and may draw nothing more for the rest of the session, the
    // main context likewise. Each lets go once, however many objects went
    // meanwhile; the uploader only writes textures and only flushes.
    schedulePurge();
    if (QCoreApplication* application = QCoreApplication::instance(); application && !mainLetGoScheduled_) {
        // Later: the deletion may have come in the middle of a pass.
        mainLetGoScheduled_ = true;
        QMetaObject::invokeMethod(
            application,
            [this, alive = std::weak_ptr<bool>(alive_)] {
                if (alive.expired()) return;
                mainLetGoScheduled_ = false;
                const GpuContext::Current current(*context_);
                letGo(mainPass());
            },
            Qt::QueuedConnection);
    }
    if (releasing_.exchange(true)) return;
    if (frames_)
        frames_->post([this] {
            releasing_ = false;
            letGo(framePass_);
        });
    if (uploader_) uploader_->post([] { glFlush(); });
    if (!frames_) releasing_ = false;
}

void GpuEngine::letGo(PassObjects objects)
{
    // The draw and the dispatch bind the programs' (empty) sets of
    // textures, images and buffers in place of the last pass's.
    glBindFramebuffer(GL_FRAMEBUFFER, objects.emptyFramebuffer);
    glViewport(0, 0, 1, 1);
    glUseProgram(letGoDraw_->name());
    glBindVertexArray(objects.vertexArray);
    glDrawArrays(GL_POINTS, 0, 1);
    glUseProgram(letGoDispatch_->name());
    glDispatchCompute(1, 1, 1);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
}

void GpuEngine::schedulePurge()
{
    // The caches let go of a volume's textures when next used, which after
    // a study closed may be when the next one opens: a while after GL
    // objects went (the panes' frames, as a study closes) they are looked
    // through, and again while they hold textures, since a volume may go
    // after its panes (held by other work, or by its own upload).
    QCoreApplication* application = QCoreApplication::instance();
    if (purgeScheduled_ || !application) return;
    purgeScheduled_ = true;
    QTimer::singleShot(purgeDelayMs, application, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        purgeScheduled_ = false;
        purgeCaches();
        ++purgesRun_;
    });
}

void GpuEngine::purgeCaches()
{
    textures_.purge();
    anatomyTextures_.purge();
    refusedFloat_.purge();
    refusedCompact_.purge();
    depthTables_.purge();
    lesionFields_.purge();
    features_->purge();
    if (textures_.count() + anatomyTextures_.count() > 0) schedulePurge();
}

GpuEngine::~GpuEngine()
{
    if (context_) context_->setAfterDelete(nullptr);
    if (frames_) {
        const PassObjects objects = framePass_;
        frames_->post([objects] {
            glDeleteVertexArrays(1, &objects.vertexArray);
            glDeleteFramebuffers(1, &objects.emptyFramebuffer);
        });
    }
    frames_.reset();
    uploader_.reset();
    if (!context_) return;
    const GpuContext::Current current(*context_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteFramebuffers(1, &framebuffer_);
    glDeleteFramebuffers(1, &emptyFramebuffer_);
    glDeleteSamplers(1, &linearSampler_);
}

std::string GpuEngine::deviceName() const
{
    const GpuContext::Current current(*context_);
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

GpuTexturePtr GpuEngine::makeTexture(std::uint32_t target, std::uint32_t format, Int3 size)
{
    const GLint largest = target == GL_TEXTURE_3D ? integer(GL_MAX_3D_TEXTURE_SIZE) : integer(GL_MAX_TEXTURE_SIZE);
    const int dimensions = target == GL_TEXTURE_1D ? 1 : target == GL_TEXTURE_2D ? 2 : 3;
    for (int a = 0; a < dimensions; ++a)
        if (size[a] < 1 || size[a] > largest) return nullptr;
    clearErrors();
    GLuint name = 0;
    glCreateTextures(target, 1, &name);
    if (target == GL_TEXTURE_1D)
        glTextureStorage1D(name, 1, format, GLsizei(size.x));
    else if (target == GL_TEXTURE_2D)
        glTextureStorage2D(name, 1, format, GLsizei(size.x), GLsizei(size.y));
    else
        glTextureStorage3D(name, 1, format, GLsizei(size.x), GLsizei(size.y), GLsizei(size.z));
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    // Volumes are sampled by texel fetches in the shaders; filtering only
    // serves the projection image and the feature fields.
    const GLint filter = format == GL_RGBA8 || format == GL_RGBA32F ? GL_NEAREST : GL_LINEAR;
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, filter);
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return std::make_shared<GpuTexture>(context_, target, format, name, size);
}

GpuBufferPtr GpuEngine::makeBuffer(std::int64_t length, const void* data, std::uint32_t flags)
{
    if (length < 1) return nullptr;
    clearErrors();
    GLuint name = 0;
    glCreateBuffers(1, &name);
    std::vector<std::uint8_t> zeros;
    if (!data) {
        zeros.assign(std::size_t(length), 0);
        data = zeros.data();
    }
    glNamedBufferStorage(name, GLsizeiptr(length), data, flags);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    return std::make_shared<GpuBuffer>(context_, name, length);
}

// ---- Volume textures and depth tables ------------------------------------

// A texture being made on the uploader thread. `done` and `texture` are
// shared with that thread; the rest is the main thread's.
struct GpuEngine::Upload {
    std::shared_ptr<const Volume> volume;
    bool compact = false;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    GpuTexturePtr texture;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
};

GpuTexturePtr GpuEngine::makeVolumeTexture(const std::shared_ptr<const Volume>& shared, bool compact)
{
    const Volume& volume = *shared;
    const Int3 size = volume.size();
    // The byte counts of a row, an image and the whole must fit 64 bits.
    const __int128 bytes = __int128(4) * size.x * size.y * size.z;
    if (bytes <= 0 || bytes > __int128(INT64_MAX) || std::int64_t(volume.voxels().size()) * 4 != std::int64_t(bytes))
        return nullptr;
    const VoxelArray& voxels = volume.voxels();
    compact = compact && fitsCompactTexels(voxels);
    GpuTexturePtr made = makeTexture(GL_TEXTURE_3D, compact ? GL_R16_SNORM : GL_R32F, size);
    if (!made) return nullptr;
    clearErrors();
    if (compact) {
        // Slabs of 16-bit texels: no second copy of the whole volume.
        const std::int64_t image = size.x * size.y;
        const std::int64_t slab = std::max<std::int64_t>(1, (std::int64_t(1) << 22) / image);
        std::vector<std::int16_t> texels(std::size_t(image * std::min(slab, size.z)));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        for (std::int64_t z = 0; z < size.z; z += slab) {
            const std::int64_t depth = std::min(slab, size.z - z);
            const float* from = voxels.data() + z * image;
            for (std::int64_t i = 0; i < depth * image; ++i) texels[std::size_t(i)] = std::int16_t(from[i]);
            glTextureSubImage3D(made->name(), 0, 0, 0, GLint(z), GLsizei(size.x), GLsizei(size.y), GLsizei(depth),
                                GL_RED, GL_SHORT, texels.data());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        made->valueUnit = GpuEngine::compactUnit;
    } else {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTextureSubImage3D(made->name(), 0, 0, 0, 0, GLsizei(size.x), GLsizei(size.y), GLsizei(size.z), GL_RED,
                            GL_FLOAT, voxels.data());
    }
    if (glGetError() != GL_NO_ERROR) return nullptr;
    // The block maxima are a small extra; without them the passes sample
    // every step. They hold the values themselves, in either form.
    const std::shared_ptr<const RayGridMaxima> maxima = RayGridMaxima::of(RayGrid::of(shared));
    made->blockMaxima = makeTexture(GL_TEXTURE_3D, GL_R32F, maxima->blocks());
    if (made->blockMaxima) {
        const Int3 blocks = maxima->blocks();
        glTextureSubImage3D(made->blockMaxima->name(), 0, 0, 0, 0, GLsizei(blocks.x), GLsizei(blocks.y),
                            GLsizei(blocks.z), GL_RED, GL_FLOAT, maxima->data());
    }
    return made;
}

GpuTexturePtr GpuEngine::cachedOrWaited(const std::shared_ptr<const Volume>& volume, bool compact)
{
    GpuWeakTable<const Volume, GpuTexturePtr>& table = compact ? anatomyTextures_ : textures_;
    if (GpuTexturePtr* found = table.find(volume); found && *found) return *found;
    const auto pending = uploads_.find({volume.get(), compact});
    if (pending == uploads_.end()) return nullptr;
    // Made on the uploader thread already or soon: waiting beats a second upload.
    const std::shared_ptr<Upload> upload = pending->second;
    postUploads();
    {
        std::unique_lock lock(upload->mutex);
        upload->finished.wait(lock, [&] { return upload->done; });
    }
    adopt(upload);
    return upload->texture;
}

namespace {

// The anatomy a pane shows: the corrected copy of a metal-artifact display
// (uploaded like any volume when it has no texture of this engine), else
// the volume itself.
std::shared_ptr<const Volume> shownAnatomy(const std::shared_ptr<const Volume>& volume,
                                           const std::shared_ptr<const MARDisplay>& correction)
{
    return correction && correction->volume ? correction->volume : volume;
}

}  // namespace

GpuTexturePtr GpuEngine::textureNow(const std::shared_ptr<const Volume>& volume, bool compact)
{
    if (!volume) return placeholder_;
    if (GpuTexturePtr made = cachedOrWaited(volume, compact)) return made;
    const GpuContext::Current current(*context_);
    GpuTexturePtr made = makeVolumeTexture(volume, compact);
    if (made) (compact ? anatomyTextures_ : textures_).store(volume, made);
    schedulePurge();
    return made;
}

GpuTexturePtr GpuEngine::texture(const std::shared_ptr<const Volume>& volume) { return textureNow(volume, false); }

// The texture a metal-artifact display brings, when this engine's share group made it.
static GpuTexturePtr ownCorrectedTexture(const GpuEngine& engine, const std::shared_ptr<const MARDisplay>& correction)
{
    const auto* made = correction ? dynamic_cast<const GpuMARTexture*>(correction->texture.get()) : nullptr;
    return made && made->engine == &engine ? made->texture : nullptr;
}

GpuTexturePtr GpuEngine::correctedTexture(const std::shared_ptr<const Volume>& volume)
{
    GpuTexturePtr made = makeVolumeTexture(volume, false);
    // Complete before the main context samples it.
    glFinish();
    return made;
}

GpuTexturePtr GpuEngine::anatomyTexture(const std::shared_ptr<const Volume>& volume,
                                        const std::shared_ptr<const MARDisplay>& correction)
{
    if (GpuTexturePtr own = ownCorrectedTexture(*this, correction)) return own;
    return textureNow(shownAnatomy(volume, correction), true);
}

GpuTexturePtr GpuEngine::textureSoon(const std::shared_ptr<const Volume>& volume, bool& pending, QObject* receiver,
                                     std::function<void()> ready)
{
    if (!volume) return placeholder_;
    return textureSoon(volume, false, pending, receiver, std::move(ready));
}

GpuTexturePtr GpuEngine::anatomyTextureSoon(const std::shared_ptr<const Volume>& volume,
                                            const std::shared_ptr<const MARDisplay>& correction, bool& pending,
                                            QObject* receiver, std::function<void()> ready)
{
    pending = false;
    if (GpuTexturePtr own = ownCorrectedTexture(*this, correction)) return own;
    const std::shared_ptr<const Volume> shown = shownAnatomy(volume, correction);
    if (!shown) return placeholder_;
    return textureSoon(shown, true, pending, receiver, std::move(ready));
}

GpuTexturePtr GpuEngine::textureSoon(const std::shared_ptr<const Volume>& volume, bool compact, bool& pending,
                                     QObject* receiver, std::function<void()> ready)
{
    pending = false;
    GpuWeakTable<const Volume, GpuTexturePtr>& table = compact ? anatomyTextures_ : textures_;
    if (GpuTexturePtr* found = table.find(volume); found && *found) return *found;
    if (refused(compact).find(volume)) return nullptr;  // not tried again for every frame
    if (!uploader_ || !QCoreApplication::instance()) return textureNow(volume, compact);
    std::shared_ptr<Upload>& upload = uploads_[{volume.get(), compact}];
    if (!upload) {
        upload = std::make_shared<Upload>();
        upload->volume = volume;
        upload->compact = compact;
        // Posted together after this pass of the event loop, smallest
        // first: the panes that need only a small volume are drawn first.
        if (unposted_.empty())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { postUploads(); }, Qt::QueuedConnection);
        unposted_.push_back(upload);
    } else if (const std::shared_ptr<Upload> kept = upload; isDone(*kept)) {
        // Finished, its hand-over still queued.
        adopt(kept);
        return kept->texture;
    }
    const bool waits = std::any_of(upload->waiting.begin(), upload->waiting.end(),
                                   [receiver](const auto& entry) { return entry.first == receiver; });
    if (!waits) upload->waiting.emplace_back(receiver, std::move(ready));
    pending = true;
    return nullptr;
}

void GpuEngine::postUploads()
{
    std::vector<std::shared_ptr<Upload>> uploads = std::move(unposted_);
    unposted_.clear();
    std::stable_sort(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) {
        return a->volume->voxels().size() < b->volume->voxels().size();
    });
    for (const std::shared_ptr<Upload>& upload : uploads)
        uploader_->post([this, upload] {
            GpuTexturePtr made;
            try {
                made = makeVolumeTexture(upload->volume, upload->compact);
            } catch (const std::exception& error) {
                qCWarning(gpuLog) << "A volume texture was not made:" << error.what();
            }
            // Complete before the main context samples it.
            glFinish();
            {
                const std::lock_guard lock(upload->mutex);
                upload->texture = std::move(made);
                upload->done = true;
            }
            upload->finished.notify_all();
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, [this, upload] { adopt(upload); }, Qt::QueuedConnection);
        });
}

bool GpuEngine::isDone(Upload& upload)
{
    const std::lock_guard lock(upload.mutex);
    return upload.done;
}

void GpuEngine::adopt(const std::shared_ptr<Upload>& upload)
{
    const auto key = std::make_pair(upload->volume.get(), upload->compact);
    const auto entry = uploads_.find(key);
    if (entry == uploads_.end() || entry->second != upload) return;  // adopted already
    uploads_.erase(entry);
    if (upload->texture)
        (upload->compact ? anatomyTextures_ : textures_).store(upload->volume, upload->texture);
    else
        refused(upload->compact).store(upload->volume, true);
    upload->volume.reset();
    schedulePurge();
    for (auto& [receiver, ready] : upload->waiting)
        if (receiver && ready)
            QMetaObject::invokeMethod(receiver, std::move(ready), Qt::QueuedConnection);
    upload->waiting.clear();
}

std::vector<GpuTexturePtr> GpuEngine::texturesOf(const std::shared_ptr<const Volume>& volume)
{
    std::vector<GpuTexturePtr> made;
    for (GpuWeakTable<const Volume, GpuTexturePtr>* table : {&textures_, &anatomyTextures_})
        if (GpuTexturePtr* found = table->find(volume); found && *found) made.push_back(*found);
    return made;
}

GpuBufferPtr GpuEngine::depthTable(const std::shared_ptr<const Volume>& volume)
{
    if (!volume || volume->depths().empty()) return noDepths_;
    if (GpuBufferPtr* found = depthTables_.find(volume); found && *found) return *found;
    const std::vector<float>& depths = volume->depths();
    const GpuContext::Current current(*context_);
    GpuBufferPtr made = makeBuffer(std::int64_t(depths.size()) * 4, depths.data());
    if (!made) return nullptr;
    depthTables_.store(volume, made);
    return made;
}

// ---- Transfer texture ----------------------------------------------------

GpuTexturePtr GpuEngine::transferTexture(const std::optional<HUColorCurve>& curve)
{
    if (!curve) return nullptr;
    if (cachedCurve_ && *cachedCurve_ == *curve && cachedTransfer_) return cachedTransfer_;
    const HUColorCurve::Table& table = curve->renderTable();
    const auto n = std::int64_t(table.size());
    const bool withBasis = curve->basis().has_value();
    const GpuContext::Current current(*context_);
    GpuTexturePtr made = makeTexture(GL_TEXTURE_1D, GL_RGBA32F, {withBasis ? 2 * n : n, 1, 1});
    if (!made) throw Failure("Unable to allocate the VRT transfer texture");
    static_assert(sizeof(Float4) == 16);
    glTextureSubImage1D(made->name(), 0, 0, GLsizei(n), GL_RGBA, GL_FLOAT, table.data());
    if (withBasis) {
        const HUColorCurve::Table& basis = curve->basis()->table();
        glTextureSubImage1D(made->name(), 0, GLint(n), GLsizei(std::min<std::int64_t>(n, std::int64_t(basis.size()))),
                            GL_RGBA, GL_FLOAT, basis.data());
    }
    cachedCurve_ = curve;
    cachedTransfer_ = made;
    return made;
}

// ---- Cut masks -------------------------------------------------------------

std::shared_ptr<VRTMaskBuffers> GpuEngine::maskBuffers(const QObject& workspace, const std::vector<VRTMask>& masks)
{
    if (masks.empty()) return nullptr;
    const auto found = maskCache_.find(&workspace);
    if (found != maskCache_.end()) {
        const std::vector<QString>& ids = found->second->ids;
        bool same = ids.size() == masks.size();
        for (std::size_t k = 0; same && k < masks.size(); ++k) same = ids[k] == masks[k].id;
        if (same) return found->second;
    }
    std::shared_ptr<VRTMaskBuffers> made;
    {
        const GpuContext::Current current(*context_);
        made = VRTMaskBuffers::make(*this, masks);
    }
    if (!made) return nullptr;
    if (found == maskCache_.end()) {
        const QObject* key = &workspace;
        // Direct: the engine may have been made on a thread that has ended,
        // where a queued call would never run and the buffers would stay.
        QObject::connect(&workspace, &QObject::destroyed, &connections_, [this, key] { maskCache_.erase(key); },
                         Qt::DirectConnection);
    }
    maskCache_[&workspace] = made;
    return made;
}

std::shared_ptr<VRTMaskBuffers> VRTMaskBuffers::make(GpuEngine& engine, const std::vector<VRTMask>& masks)
{
    constexpr std::size_t recordBytes = 96;
    std::vector<std::uint8_t> records(masks.size() * recordBytes, 0);
    std::uint64_t total = 0;
    for (const VRTMask& mask : masks) {
        const auto count = std::uint64_t(mask.pixels.size());
        if (total + count > 0xFFFFFFFFull || mask.width < 0 || mask.height < 0 || mask.width > 0xFFFFFFFFll ||
            mask.height > 0xFFFFFFFFll)
            return nullptr;
        total += count;
    }
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t((total + 3) / 4 * 4));
    for (std::size_t k = 0; k < masks.size(); ++k) {
        const VRTMask& mask = masks[k];
        // The shader indexes the pixels by row × width + column: a mask
        // without exactly that many would read into the next mask's. Its
        // record stays zero, which covers nothing (w = 0).
        if (std::uint64_t(mask.pixels.size()) != std::uint64_t(mask.width) * std::uint64_t(mask.height)) {
            qCWarning(gpuLog) << "A cut mask of" << mask.width << "×" << mask.height << "pixels holds"
                              << mask.pixels.size() << "values and is not drawn";
            continue;
        }
        std::uint8_t* record = records.data() + k * recordBytes;
        const auto put = [record](std::size_t at, const void* data, std::size_t size) {
            std::memcpy(record + at, data, size);
        };
        put(0, &mask.u, 16);
        put(16, &mask.v, 16);
        put(32, &mask.depthAxis, 16);
        const Float2 bounds = mask.bounds();
        put(48, &bounds, 8);
        put(64, &mask.projectionAxis, 16);
        const std::uint32_t numbers[3] = {std::uint32_t(mask.width), std::uint32_t(mask.height),
                                          std::uint32_t(pixels.size())};
        put(80, numbers, 12);
        pixels.insert(pixels.end(), mask.pixels.begin(), mask.pixels.end());
    }
    // The shaders read the pixels as words.
    pixels.resize(std::max<std::size_t>((pixels.size() + 3) / 4 * 4, 4), 0);
    // Shader storage blocks are limited in size; a larger total is refused.
    GLint largest = 0;
    glGetIntegerv(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &largest);
    if (std::uint64_t(pixels.size()) > std::uint64_t(std::uint32_t(largest))) return nullptr;

    auto buffers = std::make_shared<VRTMaskBuffers>();
    buffers->descriptors = engine.makeBuffer(std::int64_t(records.size()), records.data());
    buffers->pixels = engine.makeBuffer(std::int64_t(pixels.size()), pixels.data());
    if (!buffers->descriptors || !buffers->pixels) return nullptr;
    for (const VRTMask& mask : masks) buffers->ids.push_back(mask.id);
    return buffers;
}

// ---- Read-back ---------------------------------------------------------------

std::vector<float> GpuEngine::readVolume(const GpuTexture& texture)
{
    const Int3 size = texture.size();
    std::vector<float> values(std::size_t(size.x * size.y * size.z));
    const GpuContext::Current current(*context_);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(texture.name(), 0, GL_RED, GL_FLOAT, GLsizei(values.size() * 4), values.data());
    return values;
}

QImage GpuEngine::readBack(const GpuTexture& texture)
{
    const int width = int(texture.size().x), height = int(texture.size().y);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throw Failure("Unable to create rendered image");
    const GpuContext::Current current(*context_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The shaders put the picture's top row in the texture's first row, so
    // the rows come back in image order. BGRA bytes are the image's
    // 32-bit little-endian ARGB words.
    if (image.bytesPerLine() == width * 4) {
        glGetTextureImage(texture.name(), 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(image.sizeInBytes()), image.bits());
    } else {
        std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
        glGetTextureImage(texture.name(), 0, GL_BGRA, GL_UNSIGNED_BYTE, GLsizei(bytes.size()), bytes.data());
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), bytes.data() + std::size_t(y) * std::size_t(width) * 4, std::size_t(width) * 4);
    }
    return image;
}

}  // namespace cardenor
