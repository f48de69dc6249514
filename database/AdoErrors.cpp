/*
 * Builds the data-access refusals as values for the caller to throw, as Command does with the
 * closed-object one; they carry a message but no native code or SQLSTATE.
 */
#include "AdoErrors.h"

using namespace Qt::StringLiterals;

namespace morvik {

DatabaseError objectClosedError()
{
    return DatabaseError(u"Operation is not allowed when the object is closed."_s);
}

DatabaseError noCurrentRecordError()
{
    return DatabaseError(u"Either BOF or EOF is True, or the current record has been deleted."_s);
}

DatabaseError itemNotFoundError()
{
    return DatabaseError(u"Item cannot be found in the collection corresponding to the requested "
                         "name or ordinal."_s);
}

} // namespace morvik
