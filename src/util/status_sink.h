#pragma once
#include <functional>
#include <string>

namespace quivex {

// Replaces the launcher's status line. May be empty where the caller allows it.
using StatusSink = std::function<void(const std::string& message)>;

}  // namespace quivex
