// Panels: the window, its drawing area and the events of both.
#include "panel.h"

#include "runtime.h"
#include "widgets.h"

#include <QContextMenuEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace pelkor::ui {

Panel::Panel(int h, const PanelDesc &desc, std::string f) : handle(h), d(desc), file(std::move(f)) {
    window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("panelWindow"));
    window->setWindowTitle(qs(d.title));
    layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetMinimumSize); // the designed size is the least, not the most
    canvas = new QWidget(window.get());
    canvas->setObjectName(QStringLiteral("panelCanvas"));
    canvas->setAttribute(Qt::WA_StyledBackground);
    canvas->setMinimumSize(d.width, d.height);
    canvas->resize(d.width, d.height);
    layout->addWidget(canvas);
    // The theme goes on the canvas, not the window: a style sheet reaches every
    // child widget, dialogs included, and the popups parented to this window
    // would take its light text without its dark background.
    applyTheme(canvas);
    window->installEventFilter(this);
    canvas->installEventFilter(this);
    for (const auto &cd : d.controls)
        controls[cd.id] = makeControl(*this, cd);
}

Panel::~Panel() {
    window->removeEventFilter(this);
    canvas->removeEventFilter(this);
    controls.clear(); // controls first: they point into the window
    window.reset();
}

void Panel::relayout() {
    const QSize now = canvas->size();
    scale = std::max(
        1.0, std::min(double(now.width()) / std::max(1, d.width), double(now.height()) / std::max(1, d.height)));
    originX = std::max(0, static_cast<int>(std::lround((now.width() - d.width * scale) / 2)));
    originY = std::max(0, static_cast<int>(std::lround((now.height() - d.height * scale) / 2)));
    for (auto &[id, c] : controls)
        c->place();
}

Control *Panel::control(int id) {
    auto it = controls.find(id);
    return it == controls.end() ? nullptr : it->second.get();
}

bool Panel::shown() const {
    return window && window->isVisible();
}

int Panel::fire(int event, int data1, int data2) {
    if (!callback)
        return 0;
    CallbackScope scope;
    return callback(handle, event, callbackData, data1, data2);
}

void Panel::setTitle(const std::string &t) {
    d.title = t;
    window->setWindowTitle(qs(t));
}

void Panel::setCloseItemVisible(bool on) {
    closeItemVisible = on;
    const bool wasVisible = window->isVisible();
    window->setWindowFlag(Qt::WindowCloseButtonHint, on);
    if (wasVisible)
        window->show(); // changing window flags hides the window
}

QRect fitInside(const QRect &window, const QRect &available) {
    const int w = std::min(window.width(), available.width());
    const int h = std::min(window.height(), available.height());
    const int x = std::clamp(window.x(), available.x(), available.x() + available.width() - w);
    const int y = std::clamp(window.y(), available.y(), available.y() + available.height() - h);
    return {x, y, w, h};
}

void Panel::fitOnScreen() {
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QRect fitted = fitInside(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    // The frame (title bar, borders) keeps its size; the drawing area gives up
    // what does not fit, down to the least the panel allows.
    const QSize border = frame.size() - window->geometry().size();
    if (fitted.size() != frame.size())
        window->resize((fitted.size() - border).expandedTo(window->minimumSizeHint()));
    window->move(fitted.topLeft()); // a top-level window's position is its frame's
}

bool Panel::eventFilter(QObject *watched, QEvent *event) {
    auto &rt = Runtime::get();
    if (watched == window.get()) {
        if (event->type() == QEvent::Close) {
            // The window never closes by itself: the application decides.
            event->ignore();
            if (closeItemVisible)
                fire(EVENT_CLOSE);
            return true;
        }
        if (event->type() == QEvent::WindowActivate && rt.followWindowActivation() && shown())
            rt.setActive(handle);
    } else if (watched == canvas && event->type() == QEvent::Resize) {
        relayout();
    } else if (watched == canvas && event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        fire(EVENT_RIGHT_CLICK, e->pos().y(), e->pos().x());
        return true;
    }
    return false;
}

} // namespace pelkor::ui
