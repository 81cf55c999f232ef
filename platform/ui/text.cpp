// Text controls: string entry and text message.
#include "text.h"

#include "widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

namespace pelkor::ui {

void TextCtrl::build() {
    // A string control gets both an edit field and a label in one row; applyLook shows one of
    // them, depending on the indicator setting.
    if (d.kind == CtrlKind::String) {
        auto *lay = bodyRow();
        QWidget *body = lay->parentWidget();
        edit = new QLineEdit(body);
        edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        shown = new QLabel(body);
        shown->setObjectName(QStringLiteral("textMsg"));
        lay->addWidget(edit);
        lay->addWidget(shown);
        placeBody(body);
        // Qt sends textEdited for typing but not for setText, so values set by the program fire no
        // change event.
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString &t) {
            text = t.toStdString();
            fire(EVENT_VAL_CHANGED);
        });
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this] {
            text = edit->text().toStdString();
            // editingFinished can come for Enter and again when focus leaves; the comparison lets
            // one edit commit once.
            if (text != committed) {
                committed = text;
                fire(EVENT_COMMIT);
            }
        });
    } else {
        fitted = new FittedLabel(frame);
        shown = fitted;
        shown->setObjectName(QStringLiteral("textMsg"));
        shown->setProperty("role", qs(d.style));
        placeBody(shown, !d.label.empty());
    }
}

void TextCtrl::applyLook() {
    showLabel();
    if (edit) {
        edit->setVisible(!d.indicator);
        shown->setVisible(d.indicator);
        edit->setMaxLength(d.maxLength);
    }
    // The default color is left to the existing style. Others are padded to six hex digits, so
    // 0x00FF00 becomes 00ff00.
    if (d.onColor != 0x30E060)
        shown->setStyleSheet(QStringLiteral("color: #%1;").arg(d.onColor, 6, 16, QLatin1Char('0')));
}

void TextCtrl::showValue() {
    // A text set by the program counts as committed, so Enter on it fires nothing.
    committed = text;
    if (edit) {
        QSignalBlocker block(edit);
        edit->setText(qs(text));
    }
    if (fitted)
        fitted->setFullText(qs(text));
    else if (shown)
        shown->setText(qs(text));
}

} // namespace pelkor::ui
