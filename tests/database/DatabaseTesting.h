/*
 * Builds small study records and series from a few arguments, reads and writes whole files, and
 * gives GoogleTest a readable form of a StudyRecord for its failure messages.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "database/CatalogueFile.h"
#include "database/StudyRecord.h"
#include "support/DicomHeader.h"
#include "support/QtPrinting.h"

namespace cardenor {
// Records print as their JSON form.
inline void PrintTo(const StudyRecord& record, std::ostream* os)
{
    // An encoding error becomes part of the printed text, so it does not escape while GoogleTest
    // is reporting a failure.
    try {
        *os << CatalogueFile::encode({record}).toStdString();
    } catch (const CodingError& error) {
        *os << "(unwritable record: " << error.what() << ")";
    }
}
}  // namespace cardenor

namespace cardenor::test {

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    // QFile does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed ASSERT returns from this helper only, which must therefore return void; the calling
    // test runs on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A small record with every required field set.
inline StudyRecord record(const QString& id, std::set<QString> files = {}, std::set<QString> modalities = {})
{
    StudyRecord r;
    r.id = id;
    r.patient = QStringLiteral("DOE JOHN");
    r.age = QStringLiteral("045Y");
    r.patientID = QStringLiteral("P1");
    r.date = QStringLiteral("2024-01-31");
    r.title = QStringLiteral("PET/CT");
    // The id "a" gives "/data/a"; the folder is not created here.
    r.folder = QStringLiteral("/data/") + id;
    r.files = std::move(files);
    r.modalities = std::move(modalities);
    return r;
}

inline SeriesIndex series(const QString& uid, std::map<QString, SeriesIndex::Instance> images, QString modality = "CT")
{
    SeriesIndex s;
    s.id = uid;
    s.name = QStringLiteral("Series of ") + uid;
    s.modality = std::move(modality);
    s.images = std::move(images);
    return s;
}

}  // namespace cardenor::test
