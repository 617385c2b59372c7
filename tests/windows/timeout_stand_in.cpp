// Wine ships no timeout.exe: this one waits the seconds given after /t, which
// is all the hand-over script asks of it.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "/t") == 0) ::Sleep(static_cast<DWORD>(std::atoi(argv[i + 1])) * 1000);
    }
    return 0;
}
