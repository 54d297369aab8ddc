/*
 * Volumes that agree in study and frame of reference get the same key and so share whatever is
 * stored under it.
 */
#include "measure/AnnotationKey.h"

#include "volume/Volume.h"

namespace cardenor {

QString annotationKey(const Volume& volume)
{
    const QString& tail = !volume.frame().isEmpty()         ? volume.frame()
                          : !volume.sourceStack().isEmpty() ? volume.sourceStack()
                                                            : volume.id();
    return volume.annotationStudy() + u'|' + tail;
}

}  // namespace cardenor
