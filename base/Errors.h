#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace morvik {

// The root of every error the application throws of its own. It carries the message shown to
// the operator. Handlers take either a Failure (something did not work, and says why) or a
// CancelledError (the operator gave the work up): the two are siblings, so neither handler can
// take the other's error whatever the order of the catch clauses.
class Error : public std::runtime_error {
public:
    const QString& message() const noexcept { return m_message; }

protected:
    explicit Error(const QString& message);

private:
    QString m_message;
};

// Work that did not get done, with the reason in message().
class Failure : public Error {
public:
    explicit Failure(const QString& message);
};

// What a database driver or the data-access objects refused: the driver's message and, where
// the driver reports them, its native error code and its SQLSTATE (five characters; empty for
// refusals that come from the data-access objects themselves).
class DatabaseError : public Failure {
public:
    explicit DatabaseError(const QString& message, std::optional<qint32> nativeCode = {},
                           const QString& sqlState = {});

    std::optional<qint32> nativeCode() const noexcept { return m_nativeCode; }
    const QString& sqlState() const noexcept { return m_sqlState; }

private:
    std::optional<qint32> m_nativeCode;
    QString m_sqlState;
};

// A driver call that had not returned within its bound: "The server did not answer within N
// seconds.", with N the whole seconds of the bound. The call was abandoned.
class NoAnswerError final : public Failure {
public:
    explicit NoAnswerError(std::chrono::seconds bound);

    std::chrono::seconds bound() const noexcept { return m_bound; }

private:
    std::chrono::seconds m_bound;
};

// A file that could not be read or written as the work needed; path() names it.
class FileError final : public Failure {
public:
    FileError(const QString& message, const QString& path);

    const QString& path() const noexcept { return m_path; }

private:
    QString m_path;
};

// The desktop keyring refused or could not be reached; service() names the entry's service.
class KeyringError final : public Failure {
public:
    KeyringError(const QString& message, const QString& service);

    const QString& service() const noexcept { return m_service; }

private:
    QString m_service;
};

// A value the operation cannot take: "Overflow", "Type mismatch", "Invalid use of Null",
// "Subscript out of range", "Out of memory" and the like.
class ValueError final : public Failure {
public:
    explicit ValueError(const QString& message);
};

// Work the operator gave up on (or that the application's end cut short): it was abandoned and
// finishes in the background. Screens take it apart from failures and show nothing further.
class CancelledError final : public Error {
public:
    CancelledError();
};

} // namespace morvik
