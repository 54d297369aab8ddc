#include "database/KeyImageStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>

#include "core/ImportError.h"
#include "database/StudyDatabase.h"
#include "database/StudyRecord.h"
#include "dicom/DICOMReader.h"
#include "dicom/Tag.h"
#include "export/BatchPlan.h"
#include "export/DerivedCapture.h"
#include "platform/PrivateFiles.h"

namespace cardenor {

bool KeyImages::isUID(const QString& text)
{
    if (text.isEmpty() || text.size() > 64) return false;
    for (const QString& component : text.split(QLatin1Char('.'))) {
        if (component.isEmpty()) return false;
        for (const QChar c : component)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

std::int64_t KeyImages::nextInstance(const StudyRecord& record, const QString& seriesUID)
{
    if (!record.series) return 1;
    const auto found = record.series->find(seriesUID);
    if (found == record.series->end()) return 1;
    std::int64_t largest = 0;
    for (auto it = found->second.images.begin(); it != found->second.images.end(); ++it)
        largest = std::max(largest, it.order());
    return largest + 1;
}

StoredKeyImage StudyDatabase::addKeyImage(const QImage& image, const QString& study, const ClinicalMetadata& info)
{
    const auto record = std::find_if(records_.begin(), records_.end(),
                                     [&](const StudyRecord& r) { return !study.isEmpty() && r.id == study; });
    if (record == records_.end()) throw ImportError("The selected study is missing from the database.");

    const QString seriesUID = record->keyImageSeriesUID && KeyImages::isUID(*record->keyImageSeriesUID)
                                  ? *record->keyImageSeriesUID
                                  : DerivedCapture::fallbackUID();
    const std::int64_t instance = KeyImages::nextInstance(*record, seriesUID);
    const QString folder = QFileInfo(file_).absolutePath() + QStringLiteral("/Derived Series/") + seriesUID;
    const QString path = folder + QStringLiteral("/Key Image %1 - %2.dcm")
                                      .arg(instance)
                                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());

    const DerivedCapture header(study, info, seriesUID, KeyImages::seriesNumber);
    BatchPlan plan;
    plan.overlays.set(true);
    plan.namePattern.set(KeyImages::seriesDescription);
    const QByteArray bytes = header.encode(image, std::nullopt, int(instance - 1), plan, KeyImages::derivation);
    const Dataset dataset = DICOMReader(std::vector<std::uint8_t>(bytes.begin(), bytes.end())).readDataset();

    StudyRecord entry(dataset, folder, study);
    entry.addInstance(dataset, path);
    entry.keyImageSeriesUID = seriesUID;

    const bool existed = QFileInfo(folder).isDir();
    if (!QDir().mkpath(folder))
        throw ImportError(QStringLiteral("The folder “%1” could not be created.").arg(folder).toStdString());
    if (!existed) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !restrictToOwner(out) || out.write(bytes) != bytes.size() || !out.commit())
        throw ImportError(out.errorString().toStdString());
    try {
        addDerivedSeries(entry);
    } catch (...) {
        QFile::remove(path);
        throw;
    }

    StoredKeyImage stored;
    stored.url = path;
    stored.frame.image = image;
    stored.frame.instance = instance;
    stored.frame.sop = QString::fromStdString(dataset.string(tags::sopInstanceUID));
    stored.frame.frame = 0;
    stored.frame.clinical = ClinicalMetadata(dataset, 0);
    stored.series.id = seriesUID;
    stored.series.number = QString::number(KeyImages::seriesNumber);
    stored.series.name = KeyImages::seriesDescription;
    stored.series.frames = {stored.frame};
    stored.series.study = study;
    stored.series.modality = QStringLiteral("OT");
    return stored;
}

}  // namespace cardenor
