#pragma once
// What the launcher's logic may do to the window. The shell (startup check,
// install job, client choice and play) talks only to this; the window
// implements it thread-safely, tests use a recording fake.

#include <chrono>
#include <functional>
#include <string>

namespace quivex::shell {

inline constexpr const char* kStandardClientOption = "Padr\xC3\xA3o \xE2\x80\x94 Quivex Client";
inline constexpr const char* kAlternateClientOption = "OTC \xE2\x80\x94 Quivex Client (custom)";

class Surface {
public:
    virtual ~Surface() = default;

    // Status line: longer messages are cut to 80 code points.
    virtual void setStatus(const std::string& msg) = 0;

    // Progress bar and its caption.
    virtual void showProgress() = 0;
    virtual void updateProgress(double pct, double downloaded, double total) = 0;
    virtual void hideProgress() = 0;

    // jogarBtn.
    virtual void showPlayButton() = 0;
    virtual void hidePlayButton() = 0;
    virtual void enablePlayButton() = 0;
    virtual void disablePlayButton() = 0;

    // atualizarBtn. The handler runs on the GUI thread.
    virtual void showUpdateButton() = 0;
    virtual void hideUpdateButton() = 0;
    virtual void setUpdateButtonLabel(const std::string& label) = 0;
    virtual void setUpdateButtonHandler(std::function<void()> onTap) = 0;

    // clientSelectBox: shown once, never hidden again.
    virtual bool isClientSelectBoxHidden() const = 0;
    virtual void showClientSelectBox() = 0;
    // The text of the option the selector shows now.
    virtual std::string selectedClientOption() const = 0;

    // Takes no further input from now on, keeps drawing, and ends the event
    // loop once `delay` has passed.
    virtual void quitAfter(std::chrono::milliseconds delay) = 0;
};

}  // namespace quivex::shell
