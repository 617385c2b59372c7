#include "ui/launcher_window.h"

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "ui/background.h"
#include "ui/theme.h"

// Windows' own GL header stops at OpenGL 1.1; the constant dates from 1.2.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace quivex::ui {
namespace {

// ImGui settles hover and popup state over a few frames after each event.
constexpr int kSettleFrames = 3;
constexpr auto kMinFrameInterval = std::chrono::microseconds(16'667);

std::string lastGlfwError() {
    const char* description = nullptr;
    glfwGetError(&description);
    return description ? description : "unknown error";
}

float monitorScale() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return 1;
    float x = 1, y = 1;
    glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0 ? x : 1;
}

void centre(GLFWwindow* window, int width, int height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    int x = 0, y = 0, areaWidth = 0, areaHeight = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &areaWidth, &areaHeight);
    glfwSetWindowPos(window, x + (areaWidth - width) / 2, y + (areaHeight - height) / 2);
}

Result<ImTextureID> uploadBackground(const Result<RgbaImage>& image) {
    if (!image) return Error{"the background picture: " + image.error().message};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image->pixels.data());
    if (glGetError() != GL_NO_ERROR) return Error{"the background picture cannot be loaded into OpenGL"};
    return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
}

// For benchmarks and tests: with QUIVEX_REPORT_FIRST_FRAME set, the time of
// the first frame goes to stderr.
void reportFirstFrame() {
    if (!std::getenv("QUIVEX_REPORT_FIRST_FRAME")) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::fprintf(stderr, "first-frame-unix-ns %lld\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stderr);
}

}  // namespace

LauncherWindow::LauncherWindow() : surface_([] { glfwPostEmptyEvent(); }) {}

Result<std::unique_ptr<LauncherWindow>> LauncherWindow::create(const WindowSettings& settings) {
    std::unique_ptr<LauncherWindow> window(new LauncherWindow());
    if (auto error = window->open(settings)) return *error;
    return window;
}

MaybeError LauncherWindow::open(const WindowSettings& settings) {
    if (!glfwInit()) return Error{"cannot start GLFW: " + lastGlfwError()};

    const float scale = monitorScale();
    const int width = static_cast<int>(std::lround(kContentWidth * scale));
    const int height = static_cast<int>(std::lround(kContentHeight * scale));
    // The picture is decoded at the window's own pixel size (drawn one to one,
    // a small texture), meanwhile the window and its context come up.
    auto picture = std::async(std::launch::async, decodeBackground, width, height);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, settings.applicationId.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, settings.applicationId.c_str());
    window_ = glfwCreateWindow(width, height, settings.title.c_str(), nullptr, nullptr);
    if (!window_) return Error{"cannot create the window with an OpenGL 2.1 context: " + lastGlfwError()};
    centre(window_, width, height);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing to remember between runs
    io.LogFilename = nullptr;
    applyNoPaddingTheme(ImGui::GetStyle(), scale);
    resources_.fonts = loadFonts(scale);
    resources_.versionLabel = settings.versionLabel;
    resources_.scale = scale;
    auto background = uploadBackground(picture.get());
    if (!background) return background.error();
    resources_.background = *background;

    if (!ImGui_ImplGlfw_InitForOpenGL(window_, true) || !ImGui_ImplOpenGL2_Init()) {
        return Error{"cannot set up drawing on the window"};
    }
    return std::nullopt;
}

void LauncherWindow::setPlayHandler(std::function<void()> onTap) { onPlay_ = std::move(onTap); }

void LauncherWindow::setClientSelectedHandler(std::function<void(const std::string&)> onPick) {
    onClientSelected_ = std::move(onPick);
}

void LauncherWindow::post(std::function<void()> task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    glfwPostEmptyEvent();
}

void LauncherWindow::focus() { glfwFocusWindow(window_); }

void LauncherWindow::runPostedTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(postedMutex_);
        tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
}

void LauncherWindow::actOn(const FrameActions& actions) {
    if (actions.pickedOption) {
        surface_.selectClientOption(*actions.pickedOption);
        if (onClientSelected_) onClientSelected_(*actions.pickedOption);
    }
    if (actions.updateTapped) {
        if (auto handler = surface_.updateButtonHandler()) handler();
    }
    if (actions.playTapped && onPlay_) onPlay_();
}

void LauncherWindow::drawFrame() {
    const shell::SurfaceState state = surface_.snapshot();
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const FrameActions actions = drawContent(state, resources_);
    ImGui::Render();

    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window_);
    if (!firstFrameDrawn_) {
        firstFrameDrawn_ = true;
        reportFirstFrame();
    }
    // Handlers run outside the frame; once quitting, no input counts.
    if (!state.quitAt) actOn(actions);
}

void LauncherWindow::run() {
    using Clock = std::chrono::steady_clock;
    glfwShowWindow(window_);
    int framesToDraw = kSettleFrames;
    auto lastFrame = Clock::now() - kMinFrameInterval;
    while (!glfwWindowShouldClose(window_)) {
        runPostedTasks();
        const auto quitAt = surface_.snapshot().quitAt;
        if (quitAt && Clock::now() >= *quitAt) return;

        // A burst of progress updates draws at most one frame per interval.
        std::this_thread::sleep_until(lastFrame + kMinFrameInterval);
        lastFrame = Clock::now();
        drawFrame();

        if (--framesToDraw > 0) {
            glfwPollEvents();
            continue;
        }
        const auto deadline = surface_.snapshot().quitAt;
        if (deadline) {
            const double seconds = std::chrono::duration<double>(*deadline - Clock::now()).count();
            if (seconds > 0) glfwWaitEventsTimeout(seconds);
        } else {
            glfwWaitEvents();
        }
        framesToDraw = kSettleFrames;
    }
}

}  // namespace quivex::ui
