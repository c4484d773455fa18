/*
 * Answers two yes-or-no questions about how an SDL window gets drawn. RendersInSoftware takes an
 * open renderer, picks a check by the name of its SDL backend, and that check looks beneath SDL,
 * at the OpenGL driver or the Direct3D adapter, for a known software name or identifier.
 * DisplayReachesGraphicsProcessor needs just a window and asks its X server for extensions.
 * Nothing is cached, so a call repeats its queries.
 */
#include "platform/desktop/software_renderer.h"

#include <array>
#include <string_view>

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef _WIN32
#include <d3d11.h>
#include <d3d9.h>
#include <dxgi.h>

#include <SDL_system.h>
#endif

namespace intro {
namespace {

// The names the software rasterisers give themselves in a device's or an
// OpenGL renderer's description.
constexpr std::array<std::string_view, 6> kSoftwareNames = {
    "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "Basic Render Driver", "SwiftShader"};

// Matches case-sensitively anywhere in the text, since drivers add details around the name:
// "llvmpipe (LLVM, 256 bits)" counts. An empty description matches nothing.
bool NamesSoftware(std::string_view description) {
    for (const std::string_view soft : kSoftwareNames) {
        if (description.find(soft) != std::string_view::npos) return true;
    }
    return false;
}

// Needs an OpenGL context current on the calling thread, as glGetString describes that one. When
// the function or its answer is null the result is false, so an unknown driver counts as hardware.
bool OpenGlInSoftware() {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString != nullptr ? getString(kGlRenderer) : nullptr;
    return name != nullptr && NamesSoftware(reinterpret_cast<const char*>(name));
}

#ifdef _WIN32
// Wine's Direct3D draws through the host's OpenGL and describes its device
// as some graphics card whatever that OpenGL is; the OpenGL tells the truth,
// asked through a hidden window of its own.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WineOpenGlInSoftware() {
    // Creating the context also makes it current, which OpenGlInSoftware relies on. If the window
    // or the context cannot be made, the answer is false.
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (probe == nullptr) return false;
    const SDL_GLContext context = SDL_GL_CreateContext(probe);
    const bool software = context != nullptr && OpenGlInSoftware();
    if (context != nullptr) SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(probe);
    return software;
}

// WARP, Direct3D's software device, by its identifiers.
constexpr unsigned int kMicrosoftVendor = 0x1414;
constexpr unsigned int kWarpDevice = 0x008C;

bool Direct3D9InSoftware(SDL_Renderer* renderer) {
    IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);
    if (device == nullptr) return false;
    bool software = false;
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    if (SUCCEEDED(device->GetCreationParameters(&creation)) && SUCCEEDED(device->GetDirect3D(&d3d))) {
        D3DADAPTER_IDENTIFIER9 adapter{};
        if (SUCCEEDED(d3d->GetAdapterIdentifier(creation.AdapterOrdinal, 0, &adapter))) {
            // A device type other than HAL is software by definition. WARP can also appear as a
            // HAL adapter, hence the identifiers and the name.
            software = creation.DeviceType != D3DDEVTYPE_HAL ||
                       (adapter.VendorId == kMicrosoftVendor && adapter.DeviceId == kWarpDevice) ||
                       NamesSoftware(adapter.Description);
        }
        d3d->Release();
    }
    // SDL hands out the device with a reference added, so it is given back here even when the
    // queries failed.
    device->Release();
    return software;
}

bool Direct3D11InSoftware(SDL_Renderer* renderer) {
    ID3D11Device* device = SDL_RenderGetD3D11Device(renderer);
    if (device == nullptr) return false;
    bool software = false;
    IDXGIDevice* dxgi = nullptr;
    // A Direct3D 11 device does not describe its adapter itself; the way there is through its DXGI
    // interface.
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)))) {
        IDXGIAdapter* adapter = nullptr;
        DXGI_ADAPTER_DESC description{};
        if (SUCCEEDED(dxgi->GetAdapter(&adapter)) && SUCCEEDED(adapter->GetDesc(&description))) {
            char name[sizeof description.Description]{};
            for (std::size_t i = 0; i + 1 < sizeof name && description.Description[i] != 0; ++i) {
                // The description is in wide characters. Those outside ASCII become '?', which
                // cannot hide a match because the names sought are plain ASCII.
                name[i] = description.Description[i] < 0x80 ? static_cast<char>(description.Description[i]) : '?';
            }
            software = (description.VendorId == kMicrosoftVendor && description.DeviceId == kWarpDevice) ||
                       NamesSoftware(name);
        }
        // Outside the condition above, because GetDesc can fail after GetAdapter has already given
        // a reference.
        if (adapter != nullptr) adapter->Release();
        dxgi->Release();
    }
    device->Release();
    return software;
}
#endif

}  // namespace

bool RendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return true;  // unknown: the cheap way
    const std::string_view name = info.name;
    // A prefix test, so "opengles2" is taken here as well as "opengl".
    if (name.rfind("opengl", 0) == 0) return OpenGlInSoftware();
#ifdef _WIN32
    // Must come before the two exact names below, which would otherwise believe the card Wine
    // reports.
    if (name.rfind("direct3d", 0) == 0 && UnderWine()) return WineOpenGlInSoftware();
    if (name == "direct3d") return Direct3D9InSoftware(renderer);
    if (name == "direct3d11") return Direct3D11InSoftware(renderer);
#endif
    // Reached by backends without a check of their own, SDL's "software" renderer among them.
    return false;
}

bool DisplayReachesGraphicsProcessor(SDL_Window* window) {
#ifdef SDL_VIDEO_DRIVER_X11
    SDL_SysWMinfo info;
    // SDL reads this version to know the layout of the structure and refuses the call without it.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
    // DRI3 and DRI2 for Mesa's drivers; NVIDIA's own driver renders
    // directly through its NV-GLX instead.
    Display* display = info.info.x11.display;
    // One extension is enough. The three numbers are required outputs that go unused.
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
        int opcode = 0, event = 0, error = 0;
        if (XQueryExtension(display, extension, &opcode, &event, &error) != 0) return true;
    }
    return false;
#else
    (void)window;
    return true;
#endif
}

}  // namespace intro
