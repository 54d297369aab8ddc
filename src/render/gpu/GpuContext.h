#pragma once

#include <functional>
#include <memory>

#include <EGL/egl.h>

namespace cardenor {

// The one OpenGL 4.5 core context of a GPU engine: an EGL context without
// a surface or config (surfaceless Mesa where there is no display). Qt and
// other code may change the current context, so every use of GL is
// wrapped in a `Current` scope. Main thread only; a second context of its
// share group serves one worker thread.
class GpuContext {
public:
    // Throws GpuPlatformError when EGL or the context cannot be had.
    GpuContext();
    // A context of the share group of `group` (its textures, buffers and
    // programs are this one's), for work on one other thread. Throws
    // GpuPlatformError.
    struct Sharing {
        const GpuContext& group;
    };
    explicit GpuContext(Sharing sharing);
    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // Makes the context current for the life of the scope and restores
    // whatever was current before.
    class Current {
    public:
        explicit Current(const GpuContext& context);
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

    private:
        EGLDisplay previousDisplay_;
        EGLContext previousContext_;
        EGLSurface previousDraw_;
        EGLSurface previousRead_;
        bool restore_;
    };

    EGLDisplay display() const { return display_; }
    EGLContext context() const { return context_; }

    // Runs `work` with the context current on the main thread: at once when
    // called there, else queued to it (GL names of objects that die on a
    // worker thread are deleted this way).
    static void onMainThread(const std::shared_ptr<const GpuContext>& context, std::function<void()> work);

    // Told, on the main thread, each time objects of the share group were
    // deleted with this context current. A texture's storage lives on while
    // a context of the group holds it (bound in its driver until its next
    // draw or dispatch, or a view of it that context keeps until it next
    // flushes): the engine has its contexts let go. Set before the context
    // is handed out, cleared before whatever it calls goes.
    void setAfterDelete(std::function<void()> work) const { afterDelete_ = std::move(work); }
    void deleted() const
    {
        if (afterDelete_) afterDelete_();
    }

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    mutable std::function<void()> afterDelete_;
};

}  // namespace cardenor
