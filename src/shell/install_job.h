#pragma once
#include <string>

#include "shell/shell_context.h"
#include "util/result.h"

namespace quivex::shell {

// What the player reads when a release document is refused for its signature.
inline constexpr const char* kNotSignedMessage =
    "Atualização recusada: ela não está assinada pela Quivex. Nada foi instalado.";
// ... and when the signed version document is past its expiry: the server
// has not been given a freshly signed one.
inline constexpr const char* kExpiredMessage =
    "Atualização recusada: a publicação da Quivex expirou. Nada foi instalado.";

// The message for a refused release (an error whose isRefused() holds).
const char* refusalMessage(const Error& refusal);

// Downloads the client package, checks it against the published digest,
// extracts it and refreshes everything around the installation. Reports only
// through the surface. Runs on a background task.
void doDownloadAndInstall(const ShellContext& context, const std::string& url, const std::string& version,
                          bool isUpdate);

}  // namespace quivex::shell
