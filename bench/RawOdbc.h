#pragma once

#include <QString>

#include <sql.h>

#include <vector>

namespace morvik::bench {

// The plain ODBC work under the application's data access, with nothing of the application
// between: the driver manager's wide-character calls on one connection to the test server.
// Every failure throws std::runtime_error with the driver's first message.
class RawOdbc {
public:
    RawOdbc();
    // The same by `connectionString`.
    explicit RawOdbc(const QString& connectionString);
    ~RawOdbc();
    RawOdbc(const RawOdbc&) = delete;
    RawOdbc& operator=(const RawOdbc&) = delete;

    // Every value of `query`'s result as one QString per cell, row after row: 1,000 rows a
    // fetch into bound text buffers of 64 UTF-16 units per cell.
    std::vector<QString> fetchTexts(const QString& query);
    // The same fetch without the QStrings: the number of characters of every cell.
    std::size_t fetchCharacters(const QString& query);

    // Prepares `text`, with two text placeholders, for lookup().
    void prepare(const QString& text);
    // One execution of the prepared text; the first column of its last row as a number.
    int lookup(const QString& first, const QString& second);

private:
    [[noreturn]] void fail(SQLSMALLINT type, SQLHANDLE handle) const;
    // The block fetch of fetchTexts, giving each block to `take` (cells, lengths, rows).
    template <typename Take> void fetchBlocks(const QString& query, Take take);

    SQLHENV m_environment = nullptr;
    SQLHDBC m_connection = nullptr;
    SQLHSTMT m_prepared = nullptr;
};

// The rows of `query` read with libpq in single-row mode, the floor under psqlODBC; returns
// the number of values read. Throws std::runtime_error.
std::size_t libpqSingleRowFetch(const QString& query);

} // namespace morvik::bench
