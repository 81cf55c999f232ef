// The layer's side of the test hooks: what popups.cpp and runtime.cpp ask of
// them. Their state (queued answers, the record of popups, the handler of an
// unanswered popup) lives in uitest.cpp, never in the layer's runtime.
#pragma once

#include "uitest.h"

#include <optional>
#include <string>

namespace uitest::hooks {

// Popups answer from the queues instead of opening a dialog.
bool scripted();
void scriptForOffscreen(); // the offscreen platform: nobody can answer a real dialog there

std::optional<int> nextConfirmAnswer();                     // none queued: nullopt
std::optional<std::optional<std::string>> nextFileAnswer(); // none queued: nullopt; a cancel: an empty path
void record(Popup popup);
// Hands an unanswered popup to the test's handler; false when there is none.
bool unanswered(const std::string &what);

} // namespace uitest::hooks
