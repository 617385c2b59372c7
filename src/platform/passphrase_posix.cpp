/*
 * Prompts and reads on the controlling terminal itself, so redirected standard streams do not
 * matter, and puts the saved terminal mode back before returning.
 */
#include "platform/passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace quivex::platform {

Result<std::string> readPassphraseFromTerminal(const std::string& prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return Error{"no terminal to read the passphrase from (use --passphrase-file)"};
    (void)!::write(tty, prompt.data(), prompt.size());
    termios saved{};
    const bool canHide = ::tcgetattr(tty, &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        // Only echo is switched off; line editing stays as the user had it. TCSAFLUSH also drops
        // input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::string line;
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') {
        if (c != '\r') line += c;
    }
    if (canHide) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return line;
}

}  // namespace quivex::platform
