#include "mar/MetalReduction.h"

namespace cardenor {

MetalReduction::MetalReduction(QObject* parent) : QObject(parent) {}

}  // namespace cardenor
