#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

// Each test runs in a process of its own with private user folders, so
// Mesa would build the pane program anew (seconds on llvmpipe) in every
// one: the GL tests of a binary share one shader cache beside it instead.
// Only compiled programs are kept there, keyed by their source. Include
// this header in one source file of a test binary that draws with GL.
namespace cardenor::test {

inline const bool sharedShaderCache = [] {
    if (qEnvironmentVariableIsEmpty("MESA_SHADER_CACHE_DIR"))
        qputenv("MESA_SHADER_CACHE_DIR",
                (QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).absolutePath() + QStringLiteral("/mesa-shader-cache"))
                    .toLocal8Bit());
    return true;
}();

}  // namespace cardenor::test
