#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace morvik {

void QtMessageBoxes::show(const MessageBoxRequest& request)
{
    const QMessageBox::Icon icon =
        request.icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(icon, request.caption, request.text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setInformativeText(request.detail);
    box.setTextFormat(Qt::PlainText);
    // A box may come up while a wait cursor is on (a failed connection); it takes clicks.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QGuiApplication::restoreOverrideCursor();
}

} // namespace morvik
