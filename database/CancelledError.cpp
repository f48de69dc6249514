/*
 * Builds the errors for calls that were given up, ran out of time or were refused, each with an
 * SQLSTATE and an empty native code.
 */
#include "CancelledError.h"

using namespace Qt::StringLiterals;

namespace morvik {

// SQLSTATEs as ODBC reports them: HY008 "Operation canceled", HYT00 "Timeout expired".
CancelledError::CancelledError()
    : DatabaseError(u"Cancelled by the operator."_s, {}, u"HY008"_s)
{
}

DatabaseError noAnswerError(std::chrono::seconds bound)
{
    return DatabaseError(
        u"The server did not answer within %1 seconds."_s.arg(qint64(bound.count())), {},
        u"HYT00"_s);
}

DatabaseError tooManyAbandonedError(int abandoned)
{
    // HY000 is ODBC's general error state, so SQLSTATE alone does not tell this refusal apart.
    return DatabaseError(u"%1 earlier requests to the database have not returned yet; try "
                         "again once the server answers them."_s.arg(abandoned),
                         {}, u"HY000"_s);
}

} // namespace morvik
