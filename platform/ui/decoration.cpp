// Decoration frame.
#include "decoration.h"

#include "widgets.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace pelkor::ui {

void DecorationCtrl::build() {
    auto *box = new QFrame(frame);
    box->setObjectName(QStringLiteral("decoration"));
    // The layout makes the box fill the frame as the frame is resized.
    auto *lay = new QVBoxLayout(frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(box);
    // The title is a child of the box but in no layout, so the fixed position set below stays
    // where it is put.
    auto *title = new QLabel(qs(d.label).toUpper(), box);
    title->setObjectName(QStringLiteral("decorationTitle"));
    title->move(10, 6);
    title->setVisible(!d.label.empty());
    frame->lower(); // frames sit behind the controls they group
}

} // namespace pelkor::ui
