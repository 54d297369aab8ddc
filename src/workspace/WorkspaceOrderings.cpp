// The fixed orders of the workspace's lists. Each is a strict ranks-before
// rule for a stable sort; texts compare byte by byte, never by locale.

#include <QByteArray>

#include "volume/Volume.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceComparison.h"
#include "workspace/WorkspaceMarks.h"

namespace cardenor {

namespace {

int bytewiseCompare(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    return x.compare(y);  // byte-wise, like std::string
}

}  // namespace

bool Workspace::volumeOrder(const Volume& a, const Volume& b)
{
    if (a.size().z != b.size().z) return a.size().z > b.size().z;
    if (const int order = bytewiseCompare(a.modality(), b.modality()); order != 0) return order < 0;
    if (a.modality() == u"PT") {
        for (const char* correction : {"ATTN", "SCAT"}) {
            const bool inA = a.petCorrections().contains(QString::fromLatin1(correction));
            const bool inB = b.petCorrections().contains(QString::fromLatin1(correction));
            if (inA != inB) return inA;
        }
    }
    return a.voxels().size() > b.voxels().size();
}

bool WorkspaceMarks::measurementOrder(const ImageMeasurement& a, const ImageMeasurement& b)
{
    if (a.number != b.number) return a.number < b.number;
    return bytewiseCompare(a.id, b.id) < 0;
}

bool WorkspaceComparison::scanOrder(const ScanChoice& a, const ScanChoice& b)
{
    const AcquisitionInfo& x = a.acquisition.info;
    const AcquisitionInfo& y = b.acquisition.info;
    if (const int order = bytewiseCompare(x.day, y.day); order != 0) return order > 0;
    return x.minute.value_or(-1) > y.minute.value_or(-1);
}

}  // namespace cardenor
