// The layer's side of the test-hook seam: the installed script, or the
// shipped program's behaviour when no test-hook library is linked.
#include "hooks.h"

#include <utility>

namespace uitest::hooks {

namespace {

PopupScript *gScript = nullptr;
bool gOffscreen = false; // without a script: popups cannot open dialogs

} // namespace

void install(PopupScript *script) {
    gScript = script;
}

bool scripted() {
    return gScript ? gScript->scripted() : gOffscreen;
}

void scriptForOffscreen() {
    if (gScript)
        gScript->scriptForOffscreen();
    else
        gOffscreen = true;
}

std::optional<int> nextConfirmAnswer() {
    return gScript ? gScript->nextConfirmAnswer() : std::nullopt;
}

std::optional<std::optional<std::string>> nextFileAnswer() {
    return gScript ? gScript->nextFileAnswer() : std::nullopt;
}

void record(Popup popup) {
    if (gScript)
        gScript->record(std::move(popup));
}

bool unanswered(const std::string &what) {
    return gScript && gScript->unanswered(what);
}

} // namespace uitest::hooks
