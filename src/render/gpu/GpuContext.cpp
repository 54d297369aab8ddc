/*
 * Creates surfaceless OpenGL contexts through EGL and lends them to threads one scope at a time.
 * The first constructor finds and initialises a display; the sharing constructor borrows that
 * display and joins the existing context's share group, so the group's context has to come first.
 * Neither leaves its context current: Current binds it, remembering what the calling thread had
 * bound. onMainThread builds on Current to run work directly or through Qt's event queue.
 */
#include "render/gpu/GpuContext.h"

#include <EGL/eglext.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "render/gpu/GpuError.h"

namespace cardenor {

namespace {

// eglGetError reports the calling thread's latest EGL call, so callers build this text before
// cleanup such as eglTerminate replaces the code.
std::string eglErrorText(const char* what)
{
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
    return std::string(what) + " (EGL error " + code + ")";
}

bool hasExtension(const char* list, const char* name)
{
    if (!list) return false;
    // The padding makes only whole names match: "EGL_KHR_image" is not found in a list holding
    // just "EGL_KHR_image_base".
    const std::string all = std::string(" ") + list + " ";
    return all.find(std::string(" ") + name + " ") != std::string::npos;
}

const EGLint coreProfile[] = {EGL_CONTEXT_MAJOR_VERSION,
                              4,
                              EGL_CONTEXT_MINOR_VERSION,
                              5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};

// Without an application there is no event queue to post to, so any thread counts as the main one
// and work runs in place.
bool onMainThreadNow()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace

GpuContext::GpuContext()
{
    // Surfaceless Mesa needs no display server; other platforms fall back
    // to the default display.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // A surfaceless display that fails to initialise is dropped here, which sends it through the
    // default display below.
    if (display_ != EGL_NO_DISPLAY && !eglInitialize(display_, &major, &minor)) display_ = EGL_NO_DISPLAY;
    if (display_ == EGL_NO_DISPLAY) {
        display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, &major, &minor))
            throw GpuPlatformError(eglErrorText("No EGL display"));
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        const std::string text = eglErrorText("OpenGL is not available through EGL");
        eglTerminate(display_);
        throw GpuPlatformError(text);
    }
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, coreProfile);
    if (context_ == EGL_NO_CONTEXT) {
        const std::string text = eglErrorText("No OpenGL 4.5 core context");
        eglTerminate(display_);
        throw GpuPlatformError(text);
    }
}

GpuContext::GpuContext(Sharing sharing) : display_(sharing.group.display_)
{
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, sharing.group.context_, coreProfile);
    if (context_ == EGL_NO_CONTEXT) throw GpuPlatformError(eglErrorText("No shared OpenGL 4.5 core context"));
}

GpuContext::~GpuContext()
{
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    // The display is shared by every context of the process and stays
    // initialised; terminating it would pull it from under other engines.
}

// In a nested scope for the same context restore_ is false, so the inner scope leaves the outer
// binding alone.
GpuContext::Current::Current(const GpuContext& context)
    : previousDisplay_(eglGetCurrentDisplay()),
      previousContext_(eglGetCurrentContext()),
      previousDraw_(eglGetCurrentSurface(EGL_DRAW)),
      previousRead_(eglGetCurrentSurface(EGL_READ)),
      restore_(previousContext_ != context.context())
{
    if (restore_) eglMakeCurrent(context.display(), EGL_NO_SURFACE, EGL_NO_SURFACE, context.context());
}

GpuContext::Current::~Current()
{
    if (!restore_) return;
    // If nothing was current before, the context is released, leaving it free for another thread
    // to bind.
    if (previousContext_ != EGL_NO_CONTEXT && previousDisplay_ != EGL_NO_DISPLAY)
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    else
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void GpuContext::onMainThread(const std::shared_ptr<const GpuContext>& context, std::function<void()> work)
{
    if (onMainThreadNow()) {
        const Current current(*context);
        work();
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;  // the process is ending: its GL objects go with it
    // The queued call returns before the work runs; the copied shared pointer keeps the context
    // alive until then, and whatever the work refers to must last as long.
    QMetaObject::invokeMethod(
        application,
        [context, work = std::move(work)] {
            const Current current(*context);
            work();
        },
        Qt::QueuedConnection);
}

}  // namespace cardenor
