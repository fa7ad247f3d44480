/*
 * Shows a job's state and share on the window's taskbar button, through the Windows shell or, on
 * other systems, through a class whose calls are empty. The factory at the end picks the class at
 * compile time, so callers need no system checks. On Windows the shell object is made on the first
 * show_state() and kept until the button is destroyed.
 */
#include "taskbar_button.h"

#include <QtGlobal>  // says which system this is

#ifdef Q_OS_WIN
#include <QApplication>
#include <QWidget>

#include <shobjidl.h>
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
constexpr ULONGLONG SHARE_STEPS = 1000;  // the taskbar takes a share as done and total counts

TBPFLAG flag_of(TaskbarState state) {
    switch (state) {
        case TaskbarState::indeterminate:
            return TBPF_INDETERMINATE;
        case TaskbarState::normal:
            return TBPF_NORMAL;
        case TaskbarState::paused:
            return TBPF_PAUSED;
        case TaskbarState::error:
            return TBPF_ERROR;
        case TaskbarState::none:
            break;
    }
    return TBPF_NOPROGRESS;
}

// ITaskbarList3 on the window's own handle, asked for when first needed: Qt has made COM ready on
// the UI thread by then. Where the shell has no taskbar the calls do nothing.
class WindowsTaskbarButton final : public TaskbarButton {
public:
    explicit WindowsTaskbarButton(QWidget* window) : window_(window) {}
    // Gives back the one reference that taskbar_list() kept.
    ~WindowsTaskbarButton() override {
        if (list_ != nullptr) {
            list_->Release();
        }
    }
    WindowsTaskbarButton(const WindowsTaskbarButton&) = delete;
    WindowsTaskbarButton& operator=(const WindowsTaskbarButton&) = delete;

    void show_state(TaskbarState state, double share) override {
        ITaskbarList3* list = taskbar_list();
        if (list == nullptr) {
            return;
        }
        const auto window = reinterpret_cast<HWND>(window_->winId());
        list->SetProgressState(window, flag_of(state));
        // Only these states carry a share: setting a value would turn an indeterminate button into
        // a filling one.
        if (state == TaskbarState::normal || state == TaskbarState::paused || state == TaskbarState::error) {
            // The share is held within 0..1 before the cast to an unsigned count: 0.5 gives 500 of
            // 1000, 1.7 gives 1000 and -0.2 gives 0.
            const double bounded = share < 0 ? 0 : (share > 1 ? 1 : share);
            list->SetProgressValue(window, ULONGLONG(bounded * SHARE_STEPS), SHARE_STEPS);
        }
    }

    void flash() override { QApplication::alert(window_); }

private:
    ITaskbarList3* taskbar_list() {
        // One failure sets refused_, so later calls return null at once instead of asking COM
        // again on each progress report.
        if (list_ == nullptr && !refused_) {
            void* made = nullptr;
            if (SUCCEEDED(
                    CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &made)) &&
                SUCCEEDED(static_cast<ITaskbarList3*>(made)->HrInit())) {
                list_ = static_cast<ITaskbarList3*>(made);
            } else {
                // The object can exist although HrInit() failed; its reference is dropped here
                // because list_ never takes it.
                if (made != nullptr) {
                    static_cast<ITaskbarList3*>(made)->Release();
                }
                refused_ = true;
            }
        }
        return list_;
    }

    QWidget* window_;
    ITaskbarList3* list_ = nullptr;
    bool refused_ = false;
};
#else
class NoTaskbarButton final : public TaskbarButton {
public:
    void show_state(TaskbarState /*state*/, double /*share*/) override {}
    void flash() override {}
};
#endif

}  // namespace

std::unique_ptr<TaskbarButton> system_taskbar_button([[maybe_unused]] QWidget* window) {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsTaskbarButton>(window);
#else
    return std::make_unique<NoTaskbarButton>();
#endif
}
