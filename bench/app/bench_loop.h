// Ending a benchmark's event loop once the front panel's work is over.
#pragma once

#include "acquisition.h"

#include <QTimer>

namespace acqbench {

// Ends the event loop once `busy()` turns false, looking every 200 ms.
template <typename Busy> void quitWhenDone(Busy busy) {
    QTimer::singleShot(200, [busy] {
        if (busy())
            quitWhenDone(busy);
        else
            QuitUserInterface(0);
    });
}

// Ends the event loop once the acquisition session is over.
inline void quitWhenIdle() {
    quitWhenDone([] { return gDataAcqFile.stream != nullptr; });
}

} // namespace acqbench
