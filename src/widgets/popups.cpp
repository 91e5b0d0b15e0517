#include "widgets/popups.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

PopupAnswerer answerer;

QWidget *activeWindow() { return QApplication::activeWindow(); }

// The extension a filter such as "*.ini" allows; empty when it allows any.
QString filterExtension(const QString &filter)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.(\w+))"));
    return pattern.match(filter).captured(1);
}

} // namespace

void SetPopupAnswerer(PopupAnswerer a) { answerer = std::move(a); }

void MessagePopup(const QString &title, const QString &text)
{
    if (answerer) {
        answerer({PopupRequest::Message, title, text, nullptr}, nullptr);
        return;
    }
    QMessageBox::information(activeWindow(), title, text);
}

int ConfirmPopup(const QString &title, const QString &text)
{
    if (answerer)
        return answerer({PopupRequest::Confirm, title, text, nullptr}, nullptr) ? 1 : 0;
    return QMessageBox::question(activeWindow(), title, text) == QMessageBox::Yes ? 1 : 0;
}

int FileSelectPopup(const FileSelection &selection, QString *path)
{
    QString chosen;
    if (answerer) {
        if (answerer({PopupRequest::FileSelect, selection.title, QString(), &selection}, &chosen) <= 0)
            return 0;
    } else {
        QFileDialog dialog(activeWindow(), selection.title, selection.directory, selection.filter);
        dialog.setAcceptMode(selection.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(selection.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::Accept, selection.buttonLabel);
        dialog.setDefaultSuffix(filterExtension(selection.filter));
        dialog.selectFile(selection.defaultName);
        // Qt's own dialog, so it looks the same on every desktop.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // The caller asks before it replaces a file, so the dialog does not ask too.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return 0;
        chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen.isEmpty())
        return 0;
    // Only names with the filter's extension: the save form adds it, the load form refuses others.
    const QString extension = filterExtension(selection.filter);
    if (!extension.isEmpty() &&
        QFileInfo(chosen).suffix().compare(extension, Qt::CaseInsensitive) != 0) {
        if (!selection.save)
            return 0;
        chosen += u'.' + extension;
    }
    if (path)
        *path = chosen;
    return QFileInfo::exists(chosen) ? 1 : 2;
}
