/*
 * Keeps the window's state as plain data that tasks write and the GUI loop copies out. Setters
 * prepare their text first, then pass a small edit to change(), which applies it under the mutex
 * and wakes the loop. The button handler shares the mutex but sits outside the drawn state.
 */
#include "shell/surface_model.h"

#include <utility>

#include "shell/surface_rules.h"
#include "text/utf8.h"

namespace quivex::shell {

SurfaceModel::SurfaceModel(std::function<void()> wake) : wake_(std::move(wake)) {}

// `apply` runs with the mutex held and must not call another method that locks, since the mutex is
// not recursive.
template <class Change>
void SurfaceModel::change(Change&& apply) {
    {
        std::lock_guard lock(mutex_);
        apply(state_);
    }
    // Called after the lock is released, so a wake that leads straight to snapshot() cannot
    // deadlock.
    if (wake_) wake_();
}

void SurfaceModel::setStatus(const std::string& msg) {
    std::string line = statusLineText(msg);
    // Runs before the state changes and outside the lock, so lines from two threads may reach the
    // observer in another order than the window.
    if (statusObserver_) statusObserver_(line);
    change([&](SurfaceState& s) { s.status = std::move(line); });
}

void SurfaceModel::setStatusObserver(std::function<void(const std::string&)> observer) {
    // Not guarded by the mutex: setting it while a task calls setStatus would be a data race.
    statusObserver_ = std::move(observer);
}

void SurfaceModel::showProgress() {
    // Restarts the bar at 0 but leaves the caption, which hideProgress clears.
    change([](SurfaceState& s) {
        s.progressValue = 0;
        s.progressVisible = true;
    });
}

void SurfaceModel::updateProgress(double pct, double downloaded, double total) {
    std::string caption = progressCaption(pct, downloaded, total);
    change([&](SurfaceState& s) {
        s.progressValue = progressBarValue(pct);
        s.progressCaption = std::move(caption);
    });
}

void SurfaceModel::hideProgress() {
    change([](SurfaceState& s) {
        s.progressVisible = false;
        s.progressCaption.clear();
    });
}

void SurfaceModel::showPlayButton() {
    change([](SurfaceState& s) { s.playVisible = true; });
}
void SurfaceModel::hidePlayButton() {
    change([](SurfaceState& s) { s.playVisible = false; });
}
void SurfaceModel::enablePlayButton() {
    change([](SurfaceState& s) { s.playEnabled = true; });
}
void SurfaceModel::disablePlayButton() {
    change([](SurfaceState& s) { s.playEnabled = false; });
}
void SurfaceModel::showUpdateButton() {
    change([](SurfaceState& s) { s.updateVisible = true; });
}
void SurfaceModel::hideUpdateButton() {
    change([](SurfaceState& s) { s.updateVisible = false; });
}

void SurfaceModel::setUpdateButtonLabel(const std::string& label) {
    std::string valid = text::toValidUtf8(label);
    change([&](SurfaceState& s) { s.updateLabel = std::move(valid); });
}

void SurfaceModel::setUpdateButtonHandler(std::function<void()> onTap) {
    // No wake here, because the handler is not part of what is drawn.
    std::lock_guard lock(mutex_);
    updateHandler_ = std::move(onTap);
}

bool SurfaceModel::isClientSelectBoxHidden() const {
    std::lock_guard lock(mutex_);
    return !state_.clientSelectBoxVisible;
}

void SurfaceModel::showClientSelectBox() {
    change([](SurfaceState& s) { s.clientSelectBoxVisible = true; });
}

std::string SurfaceModel::selectedClientOption() const {
    std::lock_guard lock(mutex_);
    return state_.selectedClientOption;
}

void SurfaceModel::quitAfter(std::chrono::milliseconds delay) {
    // The deadline counts from this call on the steady clock, so system time changes do not move
    // it; a later call replaces it.
    const auto at = std::chrono::steady_clock::now() + delay;
    change([&](SurfaceState& s) { s.quitAt = at; });
}

SurfaceState SurfaceModel::snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void SurfaceModel::selectClientOption(const std::string& option) {
    change([&](SurfaceState& s) { s.selectedClientOption = option; });
}

std::function<void()> SurfaceModel::updateButtonHandler() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the GUI can run it without the lock and a handler may call the setters.
    return updateHandler_;
}

}  // namespace quivex::shell
