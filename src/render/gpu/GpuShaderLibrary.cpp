/*
 * Builds GL programs from one shared source text: an entry is looked up by name, compiled once per
 * stage with its own defines and main, then linked into a GpuProgram that owns the result. Shader
 * objects live only during the build and are deleted on success and failure alike. The stop flag
 * is polled before each compile and link, and again after a failure, so a stopped start is not
 * reported as a platform error.
 */
#include "render/gpu/GpuShaderLibrary.h"

#include <GL/glcorearb.h>

#include <regex>
#include <vector>

#include "render/gpu/GpuContext.h"
#include "render/gpu/GpuError.h"

namespace cardenor {

namespace {

// The driver's log of a shader or program.
template <typename Length, typename Log>
std::string infoLog(GLuint object, Length length, Log log)
{
    GLint size = 0;
    length(object, GL_INFO_LOG_LENGTH, &size);
    // The length GL reports includes the terminating zero; at least one zeroed byte is kept so
    // that an empty log reads as an empty string.
    std::vector<char> text(std::size_t(std::max(size, 1)), '\0');
    log(object, GLsizei(text.size()), nullptr, text.data());
    return text.data();
}

}  // namespace

GpuProgram::GpuProgram(std::shared_ptr<const GpuContext> context, std::uint32_t name)
    : context_(std::move(context)), name_(name), anatomyUnit_(glGetUniformLocation(name, "anatomyUnit"))
{
}

void GpuProgram::setAnatomyUnit(float unit) const
{
    // Sets the uniform without binding the program. The value stays in the program until set
    // again, so it must follow every change of anatomy texture.
    if (anatomyUnit_ >= 0) glProgramUniform1f(name_, anatomyUnit_, unit);
}

GpuProgram::~GpuProgram()
{
    const GLuint name = name_;
    GpuContext::onMainThread(context_, [name] { glDeleteProgram(name); });
}

GpuShaderLibrary::GpuShaderLibrary(std::shared_ptr<const GpuContext> context, std::string text,
                                   const std::atomic<bool>* stop)
    : context_(std::move(context)), text_(std::move(text)), stop_(stop)
{
}

void GpuShaderLibrary::throwIfStopped() const
{
    if (stop_ && stop_->load()) throw GpuStartStopped();
}

bool GpuShaderLibrary::hasEntry(const std::string& name) const
{
    // Names are identifiers of the program, never outside input.
    const std::regex entry("\\bvoid\\s+" + name + "\\s*\\(\\s*\\)");
    // Only an empty parameter list matches: for "blur", `void blur ( )` is found but `void
    // blurWide()` is not.
    return std::regex_search(text_, entry);
}

std::uint32_t GpuShaderLibrary::compile(std::uint32_t stage, const std::string& entry) const
{
    const char* stageName = stage == GL_VERTEX_SHADER     ? "STAGE_VERTEX"
                            : stage == GL_FRAGMENT_SHADER ? "STAGE_FRAGMENT"
                                                          : "STAGE_COMPUTE";
    // #version has to come before all other code, hence the prologue. For a fragment entry "blur"
    // it defines STAGE_FRAGMENT and ENTRY_blur, and the epilogue's main calls blur(). The #line
    // makes the driver's messages count lines from the start of the shared text.
    const std::string prologue =
        "#version 450 core\n#define " + std::string(stageName) + "\n#define ENTRY_" + entry + "\n#line 1\n";
    const std::string epilogue = "\nvoid main() { " + entry + "(); }\n";
    // These pointers borrow from the two named strings, which must live until glShaderSource has
    // copied them.
    const char* parts[] = {prologue.c_str(), text_.c_str(), epilogue.c_str()};
    throwIfStopped();
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log is fetched before the shader is deleted, and the shader is deleted before either
        // throw so that it does not leak.
        const std::string log = infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(shader);
        throwIfStopped();
        throw GpuPlatformError("Shader \"" + entry + "\" did not compile: " + log);
    }
    return shader;
}

GpuProgramPtr GpuShaderLibrary::link(std::initializer_list<std::uint32_t> shaders, const std::string& label) const
{
    // link() owns the shaders it is given, so they are deleted before the throw; throwIfStopped()
    // alone would leak them.
    if (stop_ && stop_->load()) {
        for (const GLuint shader : shaders) glDeleteShader(shader);
        throw GpuStartStopped();
    }
    const GLuint program = glCreateProgram();
    for (const GLuint shader : shaders) glAttachShader(program, shader);
    glLinkProgram(program);
    for (const GLuint shader : shaders) {
        // The linked program keeps its own executable. Without the detach, a deleted shader would
        // linger until the program itself went.
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        const std::string log = infoLog(program, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(program);
        throwIfStopped();
        throw GpuPlatformError("Shader program \"" + label + "\" did not link: " + log);
    }
    return std::make_shared<GpuProgram>(context_, program);
}

GpuProgramPtr GpuShaderLibrary::renderProgram(const std::string& vertex, const std::string& fragment) const
{
    // A missing entry is the platform's error, as compiling it would be.
    for (const std::string* entry : {&vertex, &fragment})
        if (!hasEntry(*entry)) throw GpuPlatformError("The shader text has no function \"" + *entry + "\".");
    const GLuint v = compile(GL_VERTEX_SHADER, vertex);
    GLuint f = 0;
    // Until link() takes over, the vertex shader belongs to this function, and a failed fragment
    // compile must free it.
    try {
        f = compile(GL_FRAGMENT_SHADER, fragment);
    } catch (...) {
        glDeleteShader(v);
        throw;
    }
    return link({v, f}, vertex + "+" + fragment);
}

GpuProgramPtr GpuShaderLibrary::computeProgram(const std::string& entry) const
{
    if (!hasEntry(entry)) throw GpuPlatformError("The shader text has no function \"" + entry + "\".");
    return link({compile(GL_COMPUTE_SHADER, entry)}, entry);
}

}  // namespace cardenor
