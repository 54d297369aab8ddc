// The GPU tests share one Mesa shader cache beside their binary.
#include "support/SharedShaderCache.h"
