#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "render/gpu/GpuContext.h"
#include "render/gpu/GpuObjects.h"
#include "render/gpu/GpuShaderLibrary.h"
#include "render/gpu/GpuWorker.h"
#include "render/gpu/GpuWeakTable.h"
#include "render/gpu/VRTMaskBuffers.h"
#include "scene/HUColorCurve.h"
#include "scene/Pane.h"

namespace cardenor {

class LesionMask;
class VRTFeatureFields;
class Volume;
class Workspace;
struct Camera;
struct GPUParameters;
struct MARDisplay;
struct VRTMask;

// A lesion's cells as an R8 texture of their bounding box (grown by one
// voxel), with the map from volume texture coordinates into the box.
struct GpuLesionField {
    GpuTexturePtr texture;
    Float4 offset;
    Float4 scale;
};

// The one GPU engine of the process: its GL context (the one queue of
// all GPU work), the shader programs, the colour-table buffer, the
// fallbacks bound where a pane lacks a resource, and the caches of
// per-volume textures and depth tables, per-workspace cut-mask buffers,
// per-lesion fields and the transfer texture of the last HU colour curve.
// Start-up happens once, on first access; a failure is remembered for the
// life of the process. Everything but `shared` runs on the main thread; the
// engine's uploader thread makes volume textures for live panes in a
// context of the same share group.
class GpuEngine {
public:
    // Byte layout of the parameter block shared with the shaders.
    static constexpr std::int64_t parameterBytes = 448;
    // The largest whole value a 16-bit signed normalised texel carries (its
    // one value more, −32768, reads back as −32767): the unit of compact
    // anatomy textures.
    static constexpr float compactUnit = 32767.0f;

    // What start-up reads, replaceable for tests: the shader text file and
    // the colour tables (the resources when absent), and a missing device.
    // `stop`, when given, ends the start between two shader compiles once
    // it is set (GpuStartStopped, not logged).
    struct Setup {
        std::optional<QString> shaderPath;
        std::optional<QByteArray> paletteData;
        bool withoutDevice = false;
        const std::atomic<bool>* stop = nullptr;
    };

    // The engine, made on first access; throws the error of the one
    // start-up attempt on this and every later access.
    static GpuEngine& shared();
    // Told once, on the main thread and after the first access has returned,
    // the renderer's name of the shared engine that started: the shell keeps
    // the CPU engine as the setting on a software rasteriser. Set it before
    // the first access.
    static void setStartObserver(std::function<void(const QString& renderer)> observer);
    // The shared engine without waiting for a start under way on another
    // thread: none while it runs; else as `shared` (which starts it here
    // when nothing has, and throws the start-up error).
    static GpuEngine* sharedIfStarted();
    // The start of the shared engine has ended without an engine (whatever
    // stopped it); `shared` then throws Failure `gpuDidNotStartSentence`
    // (render/EngineFailure.h).
    static bool startFailed();
    // Runs `ready` on the main thread once the start under way has ended
    // (soon, when none is); not when `receiver` is gone by then.
    static void whenStarted(QObject* receiver, std::function<void()> ready);
    // Starts the shared engine on a worker thread and warms its programs up
    // for the formats the panes bind, so that neither start-up nor a first
    // frame holds the main thread when a study opens. Idempotent. When the
    // application goes, a start under way is stopped between two shader
    // compiles and waited for, the warming up dropped and the engine's
    // work under way finished, before the driver's exit handlers run.
    static void startEarly();
    // A separate engine (tests of start-up); throws as `shared` would. A
    // failed start is logged (category "cardenor.render.gpu").
    static std::unique_ptr<GpuEngine> make(const Setup& setup);
    ~GpuEngine();

    // ---- Volume textures and depth tables --------------------------------

    // The R32F texture of a volume's voxels (the placeholder for none);
    // none when GPU memory was refused.
    GpuTexturePtr texture(const std::shared_ptr<const Volume>& volume);
    // The texture of the anatomy, or of the corrected copy of a
    // metal-artifact display: 16-bit texels (`valueUnit` set) where every
    // voxel is a whole number within ±32767, as stored CT values are; else
    // R32F.
    GpuTexturePtr anatomyTexture(const std::shared_ptr<const Volume>& volume,
                                 const std::shared_ptr<const MARDisplay>& correction);
    // The R32F texture of a corrected CT volume with its block maxima, made
    // with a context of this engine's share group current on the calling
    // thread (the metal-artifact worker's) and finished; none when refused.
    GpuTexturePtr correctedTexture(const std::shared_ptr<const Volume>& volume);

    // The same textures for a live pane, made on a worker thread: the
    // texture once made; before, none with `pending` set, and `ready` runs
    // on the main thread when it is made (not when `receiver` is gone).
    // None with `pending` clear when GPU memory was refused.
    GpuTexturePtr textureSoon(const std::shared_ptr<const Volume>& volume, bool& pending, QObject* receiver,
                              std::function<void()> ready);
    GpuTexturePtr anatomyTextureSoon(const std::shared_ptr<const Volume>& volume,
                                     const std::shared_ptr<const MARDisplay>& correction, bool& pending,
                                     QObject* receiver, std::function<void()> ready);
    // The per-slice depth table of an unevenly spaced volume (noDepths for
    // none or an even stack); none when GPU memory was refused.
    GpuBufferPtr depthTable(const std::shared_ptr<const Volume>& volume);

    // ---- Transfer texture, masks, feature fields -------------------------

    // The RGBA32F table of a curve (its basis table behind it when it has
    // one); none without a curve. Only the last curve is kept.
    GpuTexturePtr transferTexture(const std::optional<HUColorCurve>& curve);
    // The cut-mask buffers of a workspace's masks, none for no masks or
    // when GPU memory was refused.
    // The workspace is only the cache key, dropped when it is destroyed.
    std::shared_ptr<VRTMaskBuffers> maskBuffers(const QObject& workspace, const std::vector<VRTMask>& masks);
    // The feature field of the pane's look (none for looks without one);
    // for the lesion look it writes featureOffset and featureScale.
    GpuTexturePtr featureTexture(Workspace& model, GPUParameters& params, const GpuTexturePtr& anatomy,
                                 const GpuTexturePtr& emission);

    // The box texture of a lesion mask's cells, made once per mask; none
    // for a mask without cells or volume. Throws Failure when refused.
    std::shared_ptr<GpuLesionField> lesionField(const std::shared_ptr<const LesionMask>& mask);

    // ---- Rendering --------------------------------------------------------

    // The resources of one pane pass; empty ones take the fallbacks.
    struct PaneResources {
        GpuTexturePtr anatomy;
        GpuTexturePtr emission;
        GpuTexturePtr feature;
        GpuTexturePtr transfer;
        GpuBufferPtr depths;
        std::shared_ptr<VRTMaskBuffers> masks;
    };
    // Encodes the pane pass ("fragmentMain", one triangle; for a slice pane
    // "fragmentSlice", the same picture without the projection and VRT
    // code) into the bound framebuffer of width × height pixels. Context
    // current.
    void encodePanePass(const GPUParameters& params, const PaneResources& resources, int width, int height);
    // The projection passes of a live projection pane: "projectMIP" into
    // `image` (RG32F) when `compute`, then "displayMIP" into the bound
    // framebuffer. Context current.
    void encodeProjection(const GPUParameters& params, const PaneResources& resources, const GpuTexture& image,
                          bool compute, int width, int height);

    // Draws one pane offscreen at the camera's size and reads it back;
    // blocks until the GPU has finished.
    QImage render(Workspace& model, Pane pane, const Camera& camera);
    // The pane pass of given parameters and resources, offscreen.
    QImage render(const GPUParameters& params, const PaneResources& resources, int width, int height);
    // A BGRA8 target texture (top row first) as an image.
    QImage readBack(const GpuTexture& texture);

    // ---- Properties read by the renderers --------------------------------

    const std::shared_ptr<const GpuContext>& context() const { return context_; }
    // The GL renderer's name ("llvmpipe (LLVM 15.0.6, 256 bits)" without a GPU).
    std::string deviceName() const;
    const GpuShaderLibrary& library() const { return *library_; }
    VRTFeatureFields& features() { return *features_; }
    const GpuBufferPtr& palettes() const { return palettes_; }
    const GpuTexturePtr& placeholder() const { return placeholder_; }
    const GpuTexturePtr& blankTransfer() const { return blankTransfer_; }
    const GpuBufferPtr& noDepths() const { return noDepths_; }

    // Makes a texture of `target` (2D RGBA8 target, 2D RG32F image, 3D
    // R8/R16F fields), none when refused. Context current.
    GpuTexturePtr makeTexture(std::uint32_t target, std::uint32_t format, Int3 size);
    // A buffer of `length` bytes from `data` (zeros for none), none when
    // refused. Context current.
    GpuBufferPtr makeBuffer(std::int64_t length, const void* data, std::uint32_t flags = 0);

    // The first channel of a 3D texture as floats, x fastest (tests of
    // the analysis fields).
    std::vector<float> readVolume(const GpuTexture& texture);

    // Drops the cached objects of volumes and masks that are gone.
    void purgeCaches();

    // Volume textures held, for tests of the weak table.
    std::size_t cachedTextureCount() { return textures_.count(); }
    // The textures made for a volume so far, in either form, for tests
    // that follow a study's own textures.
    std::vector<GpuTexturePtr> texturesOf(const std::shared_ptr<const Volume>& volume);
    // The scheduled purges run so far, for tests that wait for one.
    int purgesRun() const { return purgesRun_; }

    // ---- The frame thread ---------------------------------------------------

    // The objects a pass uses that a context does not share: the parameter
    // block it writes, the empty vertex array and a framebuffer of one
    // pixel without attachments (where the context lets go, `letGo`).
    struct PassObjects {
        std::uint32_t parameters;
        std::uint32_t vertexArray;
        std::uint32_t emptyFramebuffer;
    };
    // The thread that draws and reads back the frames of live panes, its
    // context current (none when it could not start: canvases then draw on
    // the main thread).
    GpuWorker* frameWorker() const { return frames_.get(); }
    // The warm-up of `startEarly` has drawn its last pass (or given up):
    // the frame thread compiles nothing more of its own, and its stand-ins
    // go when that job ends. For tests that measure what a study holds.
    bool warmedUp() const { return warmedUp_; }
    // Runs `draw` on the frame thread with its pass objects, after the
    // work the main context has issued so far; without a frame thread, at
    // once on the main thread with the main context current.
    void onFrameThread(std::function<void(PassObjects objects)> draw);
    // Lets go of `state` on the frame thread (what it holds may belong to
    // that thread's context), or on the main thread with the context current.
    void releaseOnFrameThread(std::shared_ptr<void> state);
    void encodePanePass(const GPUParameters& params, const PaneResources& resources, int width, int height,
                        PassObjects objects);
    void encodeProjection(const GPUParameters& params, const PaneResources& resources, const GpuTexture& image,
                          bool compute, int width, int height, PassObjects objects);
    PassObjects mainPass() const;

private:
    struct Upload;

    explicit GpuEngine(const Setup& setup);
    void bindPaneResources(const GPUParameters& params, const PaneResources& resources, std::uint32_t parameters);
    // Makes the frame thread's objects (on that thread).
    void startFrameThread();
    // Has every context of the engine let go of the objects the main
    // context deleted.
    void releaseDeleted();
    // Has the current context's driver let go of the textures, images and
    // buffers its last draw and dispatch used, then flushes.
    void letGo(PassObjects objects);
    void schedulePurge();
    static constexpr int purgeDelayMs = 500;
    // Unbinds what a pass bound, so that no context holds a texture or
    // buffer past the pass that used it.
    static void unbindPaneResources();
    // The texture of a volume's voxels, made in the current context.
    GpuTexturePtr makeVolumeTexture(const std::shared_ptr<const Volume>& volume, bool compact);
    static bool isDone(Upload& upload);
    GpuWeakTable<const Volume, bool>& refused(bool compact) { return compact ? refusedCompact_ : refusedFloat_; }
    GpuTexturePtr cachedOrWaited(const std::shared_ptr<const Volume>& volume, bool compact);
    // The texture made on the calling thread (or the upload under way waited for).
    GpuTexturePtr textureNow(const std::shared_ptr<const Volume>& volume, bool compact);
    GpuTexturePtr textureSoon(const std::shared_ptr<const Volume>& volume, bool compact, bool& pending,
                              QObject* receiver, std::function<void()> ready);
    void adopt(const std::shared_ptr<Upload>& upload);
    void postUploads();
    // The shared engine, warmed up when `warm` and this access starts it.
    static GpuEngine& started(bool warm);
    // Draws the slice and projection passes once over stand-ins of the
    // pane formats, on the frame thread.
    void warmUp();

    std::shared_ptr<const GpuContext> context_;
    std::unique_ptr<GpuShaderLibrary> library_;
    std::unique_ptr<VRTFeatureFields> features_;
    GpuProgramPtr pipeline_;
    GpuProgramPtr slicePipeline_;  // slice panes only; none when the text lacks the entry
    GpuProgramPtr projectMIP_;
    GpuProgramPtr displayMIP_;
    GpuBufferPtr palettes_;
    GpuBufferPtr parameters_;
    GpuTexturePtr placeholder_;
    GpuTexturePtr blankTransfer_;
    GpuBufferPtr noDepths_;
    std::uint32_t vertexArray_ = 0;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t emptyFramebuffer_ = 0;
    std::uint32_t linearSampler_ = 0;
    // A draw and a dispatch that read nothing (`letGo`).
    GpuProgramPtr letGoDraw_;
    GpuProgramPtr letGoDispatch_;

    std::optional<HUColorCurve> cachedCurve_;
    GpuTexturePtr cachedTransfer_;
    GpuWeakTable<const Volume, GpuTexturePtr> textures_;
    GpuWeakTable<const Volume, GpuTexturePtr> anatomyTextures_;  // compact where the values allow
    // Textures being made on the uploader thread, by volume and form.
    std::map<std::pair<const Volume*, bool>, std::shared_ptr<Upload>> uploads_;
    std::vector<std::shared_ptr<Upload>> unposted_;
    // Volumes whose texture was refused on the uploader thread.
    GpuWeakTable<const Volume, bool> refusedFloat_;
    GpuWeakTable<const Volume, bool> refusedCompact_;
    GpuWeakTable<const Volume, GpuBufferPtr> depthTables_;
    GpuWeakTable<const LesionMask, std::shared_ptr<GpuLesionField>> lesionFields_;
    // Cut-mask buffers per workspace, dropped when the workspace is destroyed.
    std::map<const QObject*, std::shared_ptr<VRTMaskBuffers>> maskCache_;
    QObject connections_;
    // Last: their threads end before the objects they may use go.
    std::unique_ptr<GpuWorker> uploader_;
    std::unique_ptr<GpuWorker> frames_;
    PassObjects framePass_{0, 0, 0};
    GpuBufferPtr frameParameters_;
    std::atomic<bool> releasing_{false};
    std::atomic<bool> warmedUp_{false};
    bool purgeScheduled_ = false;
    int purgesRun_ = 0;
    bool mainLetGoScheduled_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cardenor
