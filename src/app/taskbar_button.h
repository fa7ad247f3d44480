#pragma once

#include <memory>

class QWidget;

// What the window's button on the system's taskbar shows of the running job.
enum class TaskbarState {
    none,           // no job: the plain button
    indeterminate,  // a job whose size is not known yet
    normal,         // a job filling to its share
    paused,         // a job waiting to retry
    error,          // a job that failed, while its notice shows
};

// The window's button on the taskbar. Only Windows shows anything; elsewhere the calls change nothing.
class TaskbarButton {
public:
    virtual ~TaskbarButton() = default;

    // `share` (0..1) counts only for normal, paused and error.
    virtual void show_state(TaskbarState state, double share) = 0;
    // Draws the eye to a window that is not in front.
    virtual void flash() = 0;
};

// The button of `window` as the system shows it: ITaskbarList3 on Windows, nothing elsewhere.
std::unique_ptr<TaskbarButton> system_taskbar_button(QWidget* window);
