/*
 * Keeps one dialog in step with a model's value. refresh compares the value's identity with the
 * one shown, then closes, keeps or replaces the sheet; the finished signal carries a user's
 * closing back to the model.
 */
#include "app/SheetPresenter.h"

namespace cardenor {

SheetPresenter::SheetPresenter(QWidget& host, Model model) : QObject(&host), host_(&host), model_(std::move(model)) {}

SheetPresenter::~SheetPresenter()
{
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_;
    }
}

void SheetPresenter::close()
{
    if (!sheet_) return;
    QDialog* sheet = sheet_;
    sheet_ = nullptr;
    shown_.reset();
    sheet->disconnect(this);  // the model closed it: nothing to write back
    sheet->reject();
    // Deleted later because the model may change inside a click handler of this very sheet.
    sheet->deleteLater();
}

void SheetPresenter::refresh()
{
    if (!host_) return;
    const std::optional<QString> identity = model_.identity();
    if (!identity) {
        close();
        return;
    }
    if (sheet_ && shown_ == identity) return;
    close();
    QDialog* sheet = model_.make(host_);
    sheet->setWindowModality(Qt::WindowModal);
    sheet_ = sheet;
    shown_ = identity;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (sheet_ != sheet) return;
        // Emptied before clear runs, so a refresh it triggers finds no sheet to close.
        sheet_ = nullptr;
        shown_.reset();
        sheet->deleteLater();
        if (model_.clear) model_.clear();
    });
    sheet->open();
}

}  // namespace cardenor
