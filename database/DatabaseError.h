#pragma once

#include <QString>

#include <stdexcept>

namespace morvik {

// The one error type of the data-access layer. It carries the driver's message and, where
// the driver reports them, its native error code and SQLSTATE.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message, const QString& nativeCode = {},
                           const QString& sqlState = {});

    const QString& message() const noexcept { return m_message; }
    const QString& nativeCode() const noexcept { return m_nativeCode; }
    const QString& sqlState() const noexcept { return m_sqlState; }

private:
    QString m_message;
    QString m_nativeCode;
    QString m_sqlState;
};

} // namespace morvik
