#pragma once

#include <atomic>

namespace morvik {

// One replaceable implementation of `Interface`: the fallback until another is installed, and
// the fallback again once nullptr is installed. The installer keeps ownership of what it
// installs and puts nullptr back before it goes. Installing and reading are safe from any
// thread. Never fails.
template <class Interface> class Seam {
public:
    explicit constexpr Seam(Interface& fallback) noexcept
        : m_fallback(fallback)
    {
    }
    Seam(const Seam&) = delete;
    Seam& operator=(const Seam&) = delete;

    Interface& get() const noexcept
    {
        Interface* installed = m_installed.load(std::memory_order_acquire);
        return installed ? *installed : m_fallback;
    }
    void install(Interface* installed) noexcept
    {
        m_installed.store(installed, std::memory_order_release);
    }

private:
    Interface& m_fallback;
    std::atomic<Interface*> m_installed{nullptr};
};

} // namespace morvik
