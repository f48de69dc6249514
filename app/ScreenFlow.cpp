/*
 * Wires two forms so that each one's callback shows the other, and ties form unloading to the
 * application's end.
 */
#include "ScreenFlow.h"

namespace morvik {

ScreenFlow::ScreenFlow(std::function<void()> endApplication)
    : m_frmDatabase([this] { m_frmLogin.Show(); })
    , m_frmLogin([this] { m_frmDatabase.Show(); }, endApplication)
{
    // Moved from here, after m_frmLogin has been built from it.
    Form::setNoFormLoadedHandler(std::move(endApplication));
}

ScreenFlow::~ScreenFlow()
{
    Form::setNoFormLoadedHandler({});
}

void ScreenFlow::start()
{
    m_frmDatabase.Show();
}

void ScreenFlow::unloadAll()
{
    m_frmLogin.Unload();
    m_frmDatabase.Unload();
}

} // namespace morvik
