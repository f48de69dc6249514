#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace morvik::test {

// PGPORT set for the life of the guard, so that the composed connection string, which names
// no port, reaches another port of 127.0.0.1.
class PortOverride {
public:
    explicit PortOverride(quint16 port)
        : m_saved(qgetenv("PGPORT"))
    {
        qputenv("PGPORT", QByteArray::number(port));
    }
    ~PortOverride() { qputenv("PGPORT", m_saved); }
    PortOverride(const PortOverride&) = delete;
    PortOverride& operator=(const PortOverride&) = delete;

private:
    QByteArray m_saved;
};

// A port on 127.0.0.1 that nothing listens on: tcpmux, privileged and unused here.
inline constexpr quint16 unusedPort = 1;

} // namespace morvik::test
