// intro-icon: writes the program's icon, the ball logo at rest, as
// DIR/NxN/apps/NAME.png for every size of the icon theme, or with --ico as
// one Windows icon file of the sizes up to 256 (a build step; not
// installed). Exit status: 0 done; 1 a file (or --help, --version) could
// not be written; 2 bad arguments.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "logo/logo_icon.h"
#include "platform/host/output_files.h"
#include "platform/host/program_text.h"
#include "platform/host/stop_signals.h"
#include "platform/headless/png_image.h"
#include "records/exit_status.h"

namespace {

constexpr std::string_view kUsage =
    "usage: intro-icon DIR NAME\n"
    "       intro-icon --ico FILE\n"
    "       intro-icon --help | --version\n"
    "Writes the program's icon, the ball logo at rest, as DIR/NxN/apps/NAME.png\n"
    "for every size N of the icon theme, or as one Windows icon file FILE.\n";

constexpr int kLargestIcoSize = 256;  // an .ico's sizes are one byte, 0 for 256

void Put16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A picture as an icon's device-independent bitmap: the header (its height
// that of the colours and the mask together), the 32-bit colours in BGRA
// and the 1-bit mask (set where transparent), both from the bottom row up,
// the mask's rows padded to 4 bytes.
std::vector<std::uint8_t> IconBitmap(const intro::RgbaImage& image) {
    const int maskRow = (image.width + 31) / 32 * 4;
    const auto colourBytes = static_cast<std::uint32_t>(image.width * image.height * 4);
    const auto maskBytes = static_cast<std::uint32_t>(maskRow * image.height);
    std::vector<std::uint8_t> out;
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, static_cast<std::uint32_t>(image.width));
    Put32(out, static_cast<std::uint32_t>(image.height * 2));
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits a pixel
    Put32(out, 0);   // no compression
    Put32(out, colourBytes + maskBytes);
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, colours used and important
    std::vector<std::uint8_t> mask(maskBytes, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const int maskY = image.height - 1 - y;
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.rgba[static_cast<std::size_t>((y * image.width + x) * 4)];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
            if (p[3] == 0) mask[static_cast<std::size_t>(maskY * maskRow + x / 8)] |= 0x80 >> (x % 8);
        }
    }
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

// The .ico file of every icon size up to 256: the 256 one PNG-compressed,
// the smaller ones as bitmaps, which every version of Windows reads.
std::vector<std::uint8_t> IcoFile(const intro::LogoSquare& picture, std::string& error) {
    std::vector<std::vector<std::uint8_t>> images;
    std::vector<int> sizes;
    for (const int size : intro::kIconSizes) {
        if (size > kLargestIcoSize) continue;
        const intro::RgbaImage image = intro::ScaleIcon(picture, size);
        images.push_back(size == kLargestIcoSize ? intro::EncodePng(image, error) : IconBitmap(image));
        if (images.back().empty()) return {};
        sizes.push_back(size);
    }
    std::vector<std::uint8_t> out;
    Put16(out, 0);  // reserved
    Put16(out, 1);  // an icon, not a cursor
    Put16(out, static_cast<unsigned>(images.size()));
    auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(sizes[i] % 256));  // width
        out.push_back(static_cast<std::uint8_t>(sizes[i] % 256));  // height
        out.push_back(0);  // no palette
        out.push_back(0);  // reserved
        Put16(out, 1);     // planes
        Put16(out, 32);    // bits a pixel
        Put32(out, static_cast<std::uint32_t>(images[i].size()));
        Put32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string error) {
    if (!bytes.empty() && intro::WriteWholeFile(path, bytes)) return true;
    if (!bytes.empty()) error = std::strerror(errno);
    std::fprintf(stderr, "intro-icon: cannot write %s: %s\n", path.c_str(), error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // No signal asks for a shut-down: one ends the program at once.
    intro::host::InstallStopHandlers({});
    const std::string_view first = argc == 2 ? argv[1] : "";
    if (first == "--help" || first == "-h") return intro::WriteProgramText("intro-icon", "help", kUsage);
    if (first == "--version") return intro::WriteProgramText("intro-icon", "version", intro::VersionText("intro-icon"));
    if (argc != 3) {
        std::fputs("usage: intro-icon DIR NAME\n       intro-icon --ico FILE\n", stderr);
        return intro::kExitBadOptions;
    }
    const intro::LogoSquare picture = intro::LogoPicture();
    std::string error;
    if (std::strcmp(argv[1], "--ico") == 0) {
        const auto ico = IcoFile(picture, error);
        return Write(argv[2], ico, error) ? intro::kExitOk : intro::kExitFailed;
    }
    for (const int size : intro::kIconSizes) {
        const std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code ignored;
        std::filesystem::create_directories(dir, ignored);
        const auto png = intro::EncodePng(intro::ScaleIcon(picture, size), error);
        if (!Write(dir + "/" + argv[2] + ".png", png, error)) return intro::kExitFailed;
    }
    return intro::kExitOk;
}
