/*
 * Collects what is known about settings that failed to load and puts it before the user as one
 * warning box, a paragraph for each sentence.
 */
#include "app/StartNotices.h"

#include <QMessageBox>

#include "platform/UserDefaults.h"
#include "preferences/StationPreferences.h"

namespace cardenor {

QStringList settingsLoadFailures(const UserDefaults& defaults, const StationPreferences& settings)
{
    QStringList sentences;
    if (!defaults.loadFailure().isEmpty()) sentences << defaults.loadFailure();
    if (settings.loadFailure()) sentences << *settings.loadFailure();
    return sentences;
}

QMessageBox* showSettingsNotice(QWidget& window, const QStringList& sentences)
{
    if (sentences.isEmpty()) return nullptr;
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings"), sentences.join(QStringLiteral("\n\n")),
                                QMessageBox::Ok, &window);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself once closed, and open() returns at once, so the returned pointer is
    // good only while the box is up.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

}  // namespace cardenor
