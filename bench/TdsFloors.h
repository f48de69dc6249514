#pragma once

#include <QString>

#include <cstddef>

namespace morvik::bench {

// The bytes of the result that the TDS result server at `port` streams for `query`, read off
// a plain socket (the query sent as a batch without a login, the packets read to the last):
// what reading the stream alone costs. Throws std::runtime_error.
std::size_t bareTdsRead(quint16 port, const QString& query);

// The rows of `query` read with FreeTDS's own DB-Library from the server at `port`, logged in
// as `user`: the bytes of every value. Throws std::runtime_error.
std::size_t dblibFetch(quint16 port, const QString& query, const QString& user,
                       const QString& password);

} // namespace morvik::bench
