/*
 * Runs Xvfb as a child process and blocks until it has named its display, so a constructed object
 * has a display string ready for its clients.
 */
#pragma once
// A private X server (Xvfb) on a free display number, which it reports itself.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace quivex::testing {

class XServer {
public:
    explicit XServer(bool withGlx = true, std::chrono::milliseconds patience = std::chrono::seconds(120)) {
        std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
        // Without GLX a client can still connect, but gets no OpenGL context.
        if (!withGlx) argv.insert(argv.end(), {"-extension", "GLX"});
        server_ = std::make_unique<ChildProcess>(ChildProcess::Options{argv, {}, 3});
        if (!server_->readUntil("\n", patience)) throw std::runtime_error("Xvfb did not start");
        // The number comes bare on descriptor 3: "99\n" becomes ":99".
        display_ = ":" + server_->output().substr(0, server_->output().find('\n'));
    }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

}  // namespace quivex::testing
