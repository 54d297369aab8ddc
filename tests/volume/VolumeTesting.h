#pragma once

#include <QString>

#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Date.h"
#include "volume/ClinicalMetadata.h"
#include "volume/TracerAdministration.h"
#include "support/DicomHeader.h"
#include "support/QtPrinting.h"

namespace cardenor::test {

// A UTC civil time as a Date, through the C library's timegm rather than
// the calendar code under test.
inline Date utc(int year, int month, int day, int hour = 0, int minute = 0, double second = 0)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    return Date{double(timegm(&fields)) - 978307200.0 + second};
}

// The slice text of the corner-overlay tests: every patient line filled.
inline ClinicalMetadata patientSlice()
{
    ClinicalMetadata m;
    m.date = QStringLiteral("2024-03-15");
    m.patient = QStringLiteral("DOE JOHN");
    m.id = QStringLiteral("12345");
    m.age = QStringLiteral("054Y");
    m.sex = QStringLiteral("M");
    m.institution = QStringLiteral("General Hospital");
    m.series = QStringLiteral("CT Body 2.5");
    m.thickness = 2.5f;
    return m;
}

// An FDG administration of the tracer-strip tests: 370 MBq injected at
// 09:15, acquired at 10:15 UTC on 2024-03-01, decay-corrected to the start.
inline TracerAdministration documentedTracer(double doseMBq = 370)
{
    TracerAdministration a;
    a.doseMBq = doseMBq;
    a.injection = utc(2024, 3, 1, 9, 15);
    a.acquisition = utc(2024, 3, 1, 10, 15);
    a.halfLife = 6586.2;
    a.correction = QStringLiteral("START");
    a.zone = QStringLiteral("+0000");
    return a;
}

}  // namespace cardenor::test
