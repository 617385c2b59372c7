#pragma once
#include <functional>
#include <string>

#include "shell/shell_context.h"

namespace quivex::shell {

inline constexpr const char* kUpdateLabel = "  ATUALIZAR  ";
inline constexpr const char* kRepairLabel = "  REPARAR  ";

// The tap handler of the update/repair button: hides both buttons at once, so
// a second tap cannot start a second job on the same package file and the
// client cannot start under a running job, then runs the job on a task of its
// own.
std::function<void()> makeJobHandler(const ShellContext& context, const std::string& url,
                                     const std::string& version);

}  // namespace quivex::shell
