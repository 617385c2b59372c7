#include "ui/launcher_window.h"

#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

#include "ui/theme.h"
#include "ui/window_atlas.h"

namespace quivex::ui {
namespace {

// ImGui settles hover and popup state over a few frames after input; a
// change the shell made needs only the one frame that shows it.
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

// At the usual scale the atlas was baked at build time with the picture in
// it; otherwise the picture is decoded at the window's own pixel size (drawn
// one to one) and the glyphs rasterized.
Result<WindowAtlas> makeAtlas(ImFontAtlas& atlas, float scale, int width, int height) {
    if (bakedAtlasFits(scale, width, height)) return loadWindowAtlas(atlas, scale, width, height);
    const auto picture = decodeBackground(width, height);
    if (!picture) return Error{"the background picture: " + picture.error().message};
    return buildWindowAtlas(atlas, scale, *picture);
}

// The atlas becomes the window's one texture; the window owns it (not ImGui's
// backend, which would build an atlas of its own).
Result<ImTextureID> uploadAtlas(const WindowAtlas& atlas) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, atlas.width, atlas.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 atlas.pixels);
    if (glGetError() != GL_NO_ERROR) return Error{"the window's texture cannot be loaded into OpenGL"};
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

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing to remember between runs
    io.LogFilename = nullptr;
    applyNoPaddingTheme(ImGui::GetStyle(), scale);
    // The atlas needs no OpenGL: it is made on the other core while the
    // window and its context come up. Without a thread, when it is needed.
    auto atlasTask = std::async(std::launch::async | std::launch::deferred, makeAtlas, std::ref(*io.Fonts),
                                scale, width, height);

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

    auto atlas = atlasTask.get();
    if (!atlas) return atlas.error();
    resources_.fonts = atlas->fonts;
    resources_.backgroundUv0 = atlas->backgroundUv0;
    resources_.backgroundUv1 = atlas->backgroundUv1;
    resources_.versionLabel = settings.versionLabel;
    resources_.scale = scale;

    auto texture = uploadAtlas(*atlas);
    if (!texture) return texture.error();
    resources_.atlas = *texture;
    io.Fonts->SetTexID(*texture);
    // The texture holds the pixels now; the atlas' own copy can go.
    io.Fonts->ClearTexData();

    watchForInput();
    if (!ImGui_ImplGlfw_InitForOpenGL(window_, true) || !ImGui_ImplOpenGL2_Init()) {
        return Error{"cannot set up drawing on the window"};
    }
    return std::nullopt;
}

// Installed before ImGui's own callbacks, which call these after theirs.
void LauncherWindow::watchForInput() {
    glfwSetWindowUserPointer(window_, this);
    static constexpr auto noteInput = [](GLFWwindow* window) {
        static_cast<LauncherWindow*>(glfwGetWindowUserPointer(window))->inputArrived_ = true;
    };
    glfwSetCursorPosCallback(window_, [](GLFWwindow* window, double, double) { noteInput(window); });
    glfwSetCursorEnterCallback(window_, [](GLFWwindow* window, int) { noteInput(window); });
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* window, int, int, int) { noteInput(window); });
    glfwSetScrollCallback(window_, [](GLFWwindow* window, double, double) { noteInput(window); });
    glfwSetKeyCallback(window_, [](GLFWwindow* window, int, int, int, int) { noteInput(window); });
    glfwSetCharCallback(window_, [](GLFWwindow* window, unsigned) { noteInput(window); });
    glfwSetWindowFocusCallback(window_, [](GLFWwindow* window, int) { noteInput(window); });
}

void LauncherWindow::setPlayHandler(std::function<void()> onTap) { onPlay_ = std::move(onTap); }

void LauncherWindow::setClientSelectedHandler(std::function<void(const std::string&)> onPick) {
    onClientSelected_ = std::move(onPick);
}

void LauncherWindow::setFirstFrameHandler(std::function<void()> onFirstFrame) {
    onFirstFrame_ = std::move(onFirstFrame);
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
    // Not ImGui_ImplOpenGL2_NewFrame(): all it does is make the font texture,
    // and the window made its own.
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
        if (onFirstFrame_) onFirstFrame_();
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
        framesToDraw = inputArrived_ ? kSettleFrames : 1;
        inputArrived_ = false;
    }
}

}  // namespace quivex::ui
