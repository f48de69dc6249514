#pragma once

#include <QWidget>

namespace morvik {

// An ordinary top-level window (resizable, with minimize, maximize and close boxes) that
// assistive technology announces as a window: a frame on the accessibility bus. Qt announces
// a plain QWidget as a client area ("filler") even when it is a window of its own.
class TopLevelWindow : public QWidget {
    Q_OBJECT

public:
    TopLevelWindow();
};

} // namespace morvik
