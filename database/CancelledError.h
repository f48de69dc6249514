#pragma once

#include "DatabaseError.h"

#include <chrono>

namespace morvik {

// A database call the operator gave up on: its work was abandoned and finishes in the
// background. Screens catch it apart from other failures to show nothing further.
class CancelledError final : public DatabaseError {
public:
    CancelledError();
};

// The failure of a call whose driver did not return within `bound`: "The server did not answer
// within N seconds.", with N the whole seconds of `bound`.
DatabaseError noAnswerError(std::chrono::seconds bound);

// The refusal of a call while `abandoned` calls given up earlier are still inside the driver:
// "N earlier requests to the database have not returned yet; try again once the server
// answers them."
DatabaseError tooManyAbandonedError(int abandoned);

} // namespace morvik
