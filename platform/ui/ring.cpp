// Ring control.
#include "ring.h"

#include "runtime.h"
#include "widgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

namespace pelkor::ui {

// The number goes through fitDataType() just as insertItem() does with item values, so the exact
// comparison works on numbers converted the same way. A value that is not a number goes to the
// base class without this check.
int RingCtrl::setValue(const Value &v) {
    if (v.kind == Value::Num) {
        const double x = fitDataType(v.num, d.dataType);
        if (std::none_of(d.items.begin(), d.items.end(), [&](const RingItemDesc &i) { return i.value == x; }))
            return Runtime::get().fail(UIE_VALUE_NOT_IN_LIST, "value " + std::to_string(x) +
                                                                  " is not an item of ring " + std::to_string(d.id));
    }
    return Control::setValue(v);
}

int RingCtrl::userInput(const Value &v) {
    return commitInput(v); // an item's value as it is
}

void RingCtrl::clearItems() {
    d.items.clear();
    if (combo) {
        QSignalBlocker block(combo);
        combo->clear();
    }
}

// Updates the stored list first and the combo box, if built, at the same index, because build()
// and the selection handler rely on both having the same order.
int RingCtrl::insertItem(int index, const std::string &label, double value) {
    const double x = fitDataType(value, d.dataType);
    if (index == -1)
        index = static_cast<int>(d.items.size());
    // An index equal to the size is allowed and appends: with 3 items, 0 to 3 are valid, and -1
    // has become 3 above.
    if (index < 0 || index > static_cast<int>(d.items.size()))
        return Runtime::get().fail(UIE_BAD_VALUE,
                                   "item index " + std::to_string(index) + " is not in ring " + std::to_string(d.id));
    if (std::any_of(d.items.begin(), d.items.end(), [&](const RingItemDesc &i) { return i.value == x; }))
        return Runtime::get().fail(UIE_BAD_VALUE, "ring " + std::to_string(d.id) + " already has an item of value " +
                                                      std::to_string(x));
    d.items.insert(d.items.begin() + index, RingItemDesc{label, x});
    if (combo) {
        QSignalBlocker block(combo);
        combo->insertItem(index, qs(label), x);
        // The list may be wider than the closed ring: show whole entries.
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 16);
    }
    // Qt selects the first item put into an empty combo box. If the ring holds 7 and is refilled
    // with 5 and then 7, this call moves the selection to 7 once that item exists.
    showValue();
    return index;
}

void RingCtrl::build() {
    combo = new QComboBox(frame);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const auto &it : d.items)
        combo->addItem(qs(it.label), it.value);
    placeBody(combo);
    // Qt emits activated for the operator's choice even when the same item is picked again; the
    // comparison with num drops that case.
    QObject::connect(combo, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(d.items.size()) && d.items[i].value != num)
            userInput(Value::number(d.items[i].value));
    });
}

void RingCtrl::applyLook() {
    if (!combo)
        return;
    showLabel();
    // An indicator ignores mouse and keyboard but is not disabled, so it is not drawn greyed out.
    combo->setAttribute(Qt::WA_TransparentForMouseEvents, d.indicator);
    combo->setFocusPolicy(d.indicator ? Qt::NoFocus : Qt::StrongFocus);
}

void RingCtrl::showValue() {
    if (!combo)
        return;
    QSignalBlocker block(combo);
    for (size_t i = 0; i < d.items.size(); ++i)
        if (d.items[i].value == num)
            combo->setCurrentIndex(static_cast<int>(i));
}

} // namespace pelkor::ui
