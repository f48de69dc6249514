#pragma once

namespace morvik {

// Whether a connection or a result set is open, as the data-access objects report it.
enum class ObjectState { Closed = 0, Open = 1 };

} // namespace morvik
