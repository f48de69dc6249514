#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>

namespace morvik {

void QtMessageBoxes::show(const MessageBoxRequest& request)
{
    const QMessageBox::Icon icon =
        request.icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // The secondary text is often a driver's message: shown as it stands, never as markup.
    if (!request.detail.isEmpty())
        box.setInformativeText(Qt::convertFromPlainText(request.detail));
    // A box may come up while a wait cursor is on (a failed connection); it takes clicks.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

} // namespace morvik
