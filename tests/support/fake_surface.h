/*
 * Stands in for the window by turning each command into a log entry plus a change of remembered
 * state. Commands go through record(), which does both under one mutex and then wakes waiters;
 * getters copy state out under the same mutex. A test can therefore drive the shell from several
 * threads, wait for an entry and then read the state that came with it. Queries leave no entry in
 * the log.
 */
#pragma once
// A Surface that records every call in order, for tests of the shell. Safe to
// call from any thread; waitFor() lets a test wait for a background task's
// call without sleeping.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/surface.h"
#include "shell/surface_state.h"

namespace quivex::testing {

// Arguments of one updateProgress call, kept apart because its log entry carries no numbers.
struct ProgressCall {
    double pct;
    double downloaded;
    double total;
};

class FakeSurface : public shell::Surface {
public:
    // Event log entries: "status:<msg>", "showProgress", "updateProgress",
    // "hideProgress", "showPlayButton", "hidePlayButton", "enablePlayButton",
    // "disablePlayButton", "showUpdateButton", "hideUpdateButton",
    // "updateButtonLabel:<label>", "updateButtonHandler", "showClientSelectBox",
    // "quitAfter:<milliseconds>".
    void setStatus(const std::string& msg) override {
        // Capturing by reference is fine here: record() runs the lambda before it returns.
        record("status:" + msg, [&] { status_ = msg; });
    }
    void showProgress() override { record("showProgress", [&] { progressVisible_ = true; }); }
    void updateProgress(double pct, double downloaded, double total) override {
        record("updateProgress", [&] { progress_.push_back({pct, downloaded, total}); });
    }
    void hideProgress() override { record("hideProgress", [&] { progressVisible_ = false; }); }
    void showPlayButton() override { record("showPlayButton", [&] { playVisible_ = true; }); }
    void hidePlayButton() override { record("hidePlayButton", [&] { playVisible_ = false; }); }
    void enablePlayButton() override { record("enablePlayButton", [&] { playEnabled_ = true; }); }
    void disablePlayButton() override { record("disablePlayButton", [&] { playEnabled_ = false; }); }
    void showUpdateButton() override { record("showUpdateButton", [&] { updateVisible_ = true; }); }
    void hideUpdateButton() override { record("hideUpdateButton", [&] { updateVisible_ = false; }); }
    void setUpdateButtonLabel(const std::string& label) override {
        record("updateButtonLabel:" + label, [&] { updateLabel_ = label; });
    }
    void setUpdateButtonHandler(std::function<void()> onTap) override {
        // Replaces any earlier handler; an empty function leaves the button with none.
        record("updateButtonHandler", [&] { updateHandler_ = std::move(onTap); });
    }
    bool isClientSelectBoxHidden() const override {
        std::lock_guard lock(mutex_);
        return !clientSelectBoxVisible_;
    }
    void showClientSelectBox() override {
        record("showClientSelectBox", [&] { clientSelectBoxVisible_ = true; });
    }
    std::string selectedClientOption() const override {
        std::lock_guard lock(mutex_);
        return selectedOption_;
    }
    void quitAfter(std::chrono::milliseconds delay) override {
        // Only notes the request, nothing quits. A delay of two seconds is logged as
        // "quitAfter:2000".
        record("quitAfter:" + std::to_string(delay.count()), [&] { quitDelay_ = delay; });
    }

    // What a player would pick in the selector (runs no handler).
    void selectClientOption(const std::string& option) {
        std::lock_guard lock(mutex_);
        selectedOption_ = option;
    }
    // A tap on the update button: runs its handler on the calling thread.
    // False when no handler is set.
    bool tapUpdateButton() {
        // Copied under the lock but run after its release: a handler that calls back into this
        // surface would otherwise lock the same non-recursive mutex twice and deadlock. The copy
        // also stays valid if the handler replaces itself.
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            handler = updateHandler_;
        }
        if (!handler) return false;
        handler();
        return true;
    }

    // Waits until `event` is in the log; false after `timeout`.
    bool waitFor(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so an event logged earlier counts at
        // once. It searches the whole log, so waiting again for the same text returns true without
        // a new call.
        return changed_.wait_for(lock, timeout, [&] {
            for (const std::string& e : events_) {
                if (e == event) return true;
            }
            return false;
        });
    }

    // These return copies, so a result stays fixed while other threads go on recording.
    std::vector<std::string> events() const { return locked(events_); }
    std::vector<ProgressCall> progressCalls() const { return locked(progress_); }
    std::string status() const { return locked(status_); }
    bool progressVisible() const { return locked(progressVisible_); }
    bool playVisible() const { return locked(playVisible_); }
    bool playEnabled() const { return locked(playEnabled_); }
    bool updateVisible() const { return locked(updateVisible_); }
    std::string updateLabel() const { return locked(updateLabel_); }
    // Must not hold the mutex itself, since isClientSelectBoxHidden() locks it.
    bool clientSelectBoxVisible() const { return !isClientSelectBoxHidden(); }
    std::optional<std::chrono::milliseconds> quitDelay() const { return locked(quitDelay_); }

private:
    // Log entry and state change share one lock, so whoever sees the event also sees its effect.
    // `apply` must not call a method that locks. Notifying after the unlock spares woken threads
    // from blocking on the mutex.
    template <class Apply>
    void record(std::string event, Apply apply) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
            apply();
        }
        changed_.notify_all();
    }
    // Passing the member by reference reads nothing yet; the copy is made while the lock is held,
    // and the guard goes only after that.
    template <class T>
    T locked(const T& value) const {
        std::lock_guard lock(mutex_);
        return value;
    }

    // Mutable so that const getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<ProgressCall> progress_;
    std::string status_ = shell::kInitialStatus;
    bool progressVisible_ = false;
    bool playVisible_ = false;
    // Enabled from the start although hidden, so playEnabled() alone does not tell that a player
    // could press the button.
    bool playEnabled_ = true;
    bool updateVisible_ = false;
    std::string updateLabel_ = shell::kUpdateButtonLabel;
    bool clientSelectBoxVisible_ = false;
    std::string selectedOption_;
    std::function<void()> updateHandler_;
    // Empty until quitAfter is called, which tells no request from a delay of zero.
    std::optional<std::chrono::milliseconds> quitDelay_;
};

}  // namespace quivex::testing
