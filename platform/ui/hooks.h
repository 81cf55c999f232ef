// The seam between the layer and its test hooks: what popups.cpp and
// runtime.cpp ask of them. The hooks are a library of their own
// (pelkor_ui_test) that only tests link; it installs its PopupScript before
// main runs. Without it, as in the shipped program, popups open dialogs, and
// on the offscreen platform, where nobody can answer one, a question popup is
// reported and the program stops.
#pragma once

#include "uitest.h"

#include <optional>
#include <string>

namespace uitest::hooks {

class PopupScript {
public:
    virtual ~PopupScript() = default;
    // Popups answer from the queues instead of opening a dialog.
    virtual bool scripted() = 0;
    virtual void scriptForOffscreen() = 0;
    virtual std::optional<int> nextConfirmAnswer() = 0;                     // none queued: nullopt
    virtual std::optional<std::optional<std::string>> nextFileAnswer() = 0; // a cancel: an empty path
    virtual void record(Popup popup) = 0;
    // Hands an unanswered popup to the test's handler; false when there is none.
    virtual bool unanswered(const std::string &what) = 0;
};

// Called once by the test-hook library; the layer never owns the script.
void install(PopupScript *script);

// What the layer calls: the installed script, or the shipped behaviour.
bool scripted();
void scriptForOffscreen(); // the offscreen platform: nobody can answer a real dialog there
std::optional<int> nextConfirmAnswer();
std::optional<std::optional<std::string>> nextFileAnswer();
void record(Popup popup);
bool unanswered(const std::string &what);

} // namespace uitest::hooks
