// intro-icon: writes the program's icon, the ball logo at rest, as
// DIR/NxN/apps/NAME.png for every size of the icon theme (a build step; not
// installed). Exit status: 0 done; 1 a file could not be written; 2 bad
// arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "logo/logo_icon.h"
#include "platform/host/output_files.h"
#include "platform/headless/png_image.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: intro-icon DIR NAME\n", stderr);
        return 2;
    }
    const intro::LogoSquare picture = intro::LogoPicture();
    for (const int size : intro::kIconSizes) {
        const std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        std::string error;
        const auto png = intro::EncodePng(intro::ScaleIcon(picture, size), error);
        const std::string path = dir + "/" + argv[2] + ".png";
        if (png.empty() || !intro::WriteWholeFile(path, png)) {
            if (!png.empty()) error = std::strerror(errno);
            std::fprintf(stderr, "intro-icon: cannot write %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
