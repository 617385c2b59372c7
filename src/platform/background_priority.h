#pragma once
// Work the player does not wait for (the full check of a ready installation)
// yields the disk and the processor to whatever the player does next.

namespace quivex::platform {

// Lowers the calling thread's I/O and processor priority for the rest of its
// life. Best effort: where the system refuses, the thread runs on as it was.
void lowerCurrentThreadPriority() noexcept;

}  // namespace quivex::platform
