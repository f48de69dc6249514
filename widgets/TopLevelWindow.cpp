#include "TopLevelWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace morvik {
namespace {

// Asked for every object's interface, once per class of its chain, most derived first; gives
// none for objects of other classes, so Qt's own interfaces serve them.
QAccessibleInterface* windowInterface(const QString& /*className*/, QObject* object)
{
    auto* window = qobject_cast<TopLevelWindow*>(object);
    if (window == nullptr)
        return nullptr;
    return new QAccessibleWidget(window, QAccessible::Window);
}

} // namespace

TopLevelWindow::TopLevelWindow()
{
    // One factory for the whole application, installed with its first window.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(windowInterface);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

} // namespace morvik
