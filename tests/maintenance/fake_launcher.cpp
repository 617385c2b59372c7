// Stands in for a launcher in the hand-over tests. The successor flavour
// records that it ran in "successor-ran" beside itself, with the path it was
// started by.
#include <cstdio>
#include <fstream>
#include <string>

int main(int, char** argv) {
#ifdef QUIVEX_FAKE_SUCCESSOR
    const std::string self = argv[0];
    const std::size_t slash = self.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    std::ofstream(folder + "/successor-ran.tmp") << self;
    std::rename((folder + "/successor-ran.tmp").c_str(), (folder + "/successor-ran").c_str());
#else
    (void)argv;
#endif
    return 0;
}
