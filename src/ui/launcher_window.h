#pragma once
// The launcher's one window: GLFW with an OpenGL 2.1 context, drawn with
// ImGui from the state in its SurfaceModel. Every change to that state (from
// any thread) wakes the loop; an idle window waits for events and uses no CPU.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/surface_model.h"
#include "ui/window_content.h"
#include "util/result.h"

struct GLFWwindow;

namespace quivex::ui {

struct WindowSettings {
    std::string applicationId;
    std::string title;
    std::string versionLabel;
};

class LauncherWindow {
public:
    // Creates the window centred and hidden, with its context, fonts and
    // background; an error when any of them cannot be had.
    static Result<std::unique_ptr<LauncherWindow>> create(const WindowSettings& settings);

    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    shell::SurfaceModel& surface() { return surface_; }

    // Run on the GUI thread.
    void setPlayHandler(std::function<void()> onTap);
    void setClientSelectedHandler(std::function<void(const std::string& option)> onPick);
    // Runs once, on the GUI thread, right after the first frame is on screen:
    // work started there does not compete with drawing it.
    void setFirstFrameHandler(std::function<void()> onFirstFrame);

    // Runs `task` on the GUI thread soon; callable from any thread.
    void post(std::function<void()> task);
    // GUI thread: brings the window to the front with the input focus.
    void focus();

    // Shows the window and runs until the player closes it or the launcher quits.
    void run();

private:
    LauncherWindow();
    MaybeError open(const WindowSettings& settings);
    void drawFrame();
    void actOn(const FrameActions& actions);
    void runPostedTasks();
    void watchForInput();

    GLFWwindow* window_ = nullptr;
    shell::SurfaceModel surface_;
    ContentResources resources_;
    std::function<void()> onPlay_;
    std::function<void(const std::string&)> onClientSelected_;
    std::function<void()> onFirstFrame_;
    bool inputArrived_ = false;  // since the loop last waited; only the GUI thread touches it
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
    bool firstFrameDrawn_ = false;
};

}  // namespace quivex::ui
