// Command button.
#include "command.h"

#include "widgets.h"

#include <QPushButton>

namespace pelkor::ui {

// Overrides the base version, which refuses controls without a value; the argument is ignored, and
// 0 comes back whatever the callback returned.
int CommandCtrl::userInput(const Value &) {
    fire(EVENT_COMMIT);
    return 0;
}

void CommandCtrl::build() {
    button = new QPushButton(qs(d.label), frame);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    placeBody(button, false);
    QObject::connect(button, &QPushButton::clicked, this, [this] { fire(EVENT_COMMIT); });
}

void CommandCtrl::applyLook() {
    if (button)
        button->setText(qs(d.label));
}

} // namespace pelkor::ui
