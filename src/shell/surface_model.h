#pragma once
// The window's state behind the Surface operations. Any thread may call the
// operations; each one changes the state under a lock and then wakes the GUI
// loop, which draws from snapshot().

#include <functional>
#include <mutex>

#include "shell/surface.h"
#include "shell/surface_state.h"

namespace quivex::shell {

class SurfaceModel final : public Surface {
public:
    // `wake` must be callable from any thread.
    explicit SurfaceModel(std::function<void()> wake);

    void setStatus(const std::string& msg) override;
    void showProgress() override;
    void updateProgress(double pct, double downloaded, double total) override;
    void hideProgress() override;
    void showPlayButton() override;
    void hidePlayButton() override;
    void enablePlayButton() override;
    void disablePlayButton() override;
    void showUpdateButton() override;
    void hideUpdateButton() override;
    void setUpdateButtonLabel(const std::string& label) override;
    void setUpdateButtonHandler(std::function<void()> onTap) override;
    bool isClientSelectBoxHidden() const override;
    void showClientSelectBox() override;
    std::string selectedClientOption() const override;
    void quitAfter(std::chrono::milliseconds delay) override;

    // Called with each status line as shown, on the caller's thread. Set it
    // before any task starts.
    void setStatusObserver(std::function<void(const std::string&)> observer);

    // GUI side.
    SurfaceState snapshot() const;
    void selectClientOption(const std::string& option);
    // The update button's handler as set now (empty when none).
    std::function<void()> updateButtonHandler() const;

private:
    template <class Change>
    void change(Change&& apply);

    mutable std::mutex mutex_;
    SurfaceState state_;
    std::function<void()> updateHandler_;
    std::function<void()> wake_;
    std::function<void(const std::string&)> statusObserver_;
};

}  // namespace quivex::shell
