#pragma once
// Which client the play button starts, remembered in launcher-config.json.

#include <string>

#include "shell/play_latch.h"
#include "shell/surface.h"

namespace quivex::shell {

// The selector's option at start for the stored value: exactly "otc" picks the
// alternate client, anything else the standard one.
std::string initialClientOption(const std::string& storedClient);

// The selector's change handler: stores "otc" or "cip" (also when the option
// picked is the one already shown).
void onClientSelected(const std::string& installPath, const std::string& option);

// The play button's handler, on the GUI thread: starts the chosen client in its
// own folder and quits one second later; on failure says why and lets the
// player try again. `latch` learns that the client started.
void onPlayTapped(Surface& surface, const std::string& installPath, PlayLatch& latch);

}  // namespace quivex::shell
