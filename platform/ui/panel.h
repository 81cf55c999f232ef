// A panel: its window, the drawing area that holds its controls, its callback,
// and the even scaling of its controls when the window grows.
#pragma once

#include "control.h"

#include <map>
#include <memory>
#include <string>

class QRect;
class QVBoxLayout;

namespace pelkor::ui {

// Where a window (its frame) goes so that all of it is within `available`,
// the part of the screen the taskbar and docks leave free: moved the least
// distance into it, and made no bigger than it.
QRect fitInside(const QRect &window, const QRect &available);

class Panel : public QObject {
public:
    Panel(int handle, const PanelDesc &desc, std::string file);
    ~Panel() override;

    int handle;
    PanelDesc d;
    std::string file;
    std::unique_ptr<QWidget> window;
    QWidget *canvas = nullptr;
    QVBoxLayout *layout = nullptr;
    std::map<int, std::unique_ptr<Control>> controls;
    PanelCallbackPtr callback = nullptr;
    void *callbackData = nullptr;
    int menuBar = 0;
    bool closeItemVisible = true;
    bool dimmed = false;

    // The panel grows from its designed size (never below it); the controls
    // keep their arrangement, scaled evenly and centred.
    double scale = 1.0;
    int originX = 0, originY = 0;
    void relayout(); // from the canvas's present size

    Control *control(int id);
    bool shown() const;
    int fire(int event, int data1 = 0, int data2 = 0);
    void setTitle(const std::string &t);
    void setCloseItemVisible(bool on);
    void fitOnScreen(); // moves (and if need be shrinks) the shown window into its screen's free area

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace pelkor::ui
