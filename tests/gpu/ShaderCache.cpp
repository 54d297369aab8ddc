#include <QByteArray>
#include <QFileInfo>
#include <QtGlobal>

namespace {

// Each test runs in a process of its own with private user folders, so
// Mesa would build the pane program anew (seconds on llvmpipe) in every
// one: they share one shader cache beside the test binary instead. Only
// compiled programs are kept there, keyed by their source.
const bool sharedShaderCache = [] {
    if (qEnvironmentVariableIsEmpty("MESA_SHADER_CACHE_DIR"))
        qputenv("MESA_SHADER_CACHE_DIR",
                (QFileInfo(QStringLiteral(CARDENOR_TEST_BINARY)).absolutePath() + QStringLiteral("/mesa-shader-cache"))
                    .toLocal8Bit());
    return true;
}();

}  // namespace
