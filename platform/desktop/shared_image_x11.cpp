#include "platform/desktop/shared_image.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xlib-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <optional>
#include <vector>

namespace intro {

struct SharedImage {
    Display* display = nullptr;  // SDL's, whose connection is shared
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    std::uint8_t depth = 0;
    xcb_gcontext_t gc = 0;
    // The pixels, once made: the window's width by height, in an image of
    // imageWidth by imageHeight (one pixel at least: a window of no size
    // still has its image), 4 bytes each, in a segment of shared memory the
    // server knows as `segment` (0 while there is none).
    int width = 0;
    int height = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    std::uint8_t* pixels = nullptr;
    xcb_shm_seg_t segment = 0;
    // Sent after the last areas put: its answer comes once they are copied.
    std::optional<xcb_get_input_focus_cookie_t> copied;
    std::vector<xcb_rectangle_t> clip;  // the areas of the last put, kept for their memory
};

namespace {

// The server's description of a visual of this depth, or null.
const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, std::uint8_t depth, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem > 0; xcb_screen_next(&screen)) {
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem > 0; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == id) return v.data;
            }
        }
    }
    return nullptr;
}

// Whether the window's pixels are 32 bits 0x00RRGGBB (or with alpha on
// top) in this processor's byte order.
bool PixelsAreRgb32(xcb_connection_t* connection, xcb_window_t window, std::uint8_t& depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != (std::endian::native == std::endian::little)) {
        return false;
    }
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_visualtype_t* visual = nullptr;
    bool fourBytes = false;
    if (attributes != nullptr && geometry != nullptr) {
        depth = geometry->depth;
        const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
        fourBytes = std::any_of(formats, formats + xcb_setup_pixmap_formats_length(setup), [&](const xcb_format_t& f) {
            return f.depth == depth && f.bits_per_pixel == 32 && f.scanline_pad == 32;
        });
        visual = FindVisual(setup, depth, attributes->visual);
    }
    std::free(attributes);
    std::free(geometry);
    // SDL gives its windows a DirectColor visual where there is one, with
    // colour ramps that leave every value as it is.
    return fourBytes && visual != nullptr &&
           (visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
           visual->red_mask == 0xFF0000u && visual->green_mask == 0xFF00u && visual->blue_mask == 0xFFu;
}

void WaitUntilCopied(SharedImage& image) {
    if (!image.copied) return;
    std::free(xcb_get_input_focus_reply(image.connection, *image.copied, nullptr));
    image.copied.reset();
}

void ReleasePixels(SharedImage& image) {
    if (image.pixels == nullptr) return;
    if (!xcb_connection_has_error(image.connection)) {
        WaitUntilCopied(image);
        xcb_shm_detach(image.connection, image.segment);
    }
    shmdt(image.pixels);
    image.pixels = nullptr;
    image.segment = 0;
}

// Shared memory for width by height pixels, which the server attaches to
// first: a server that cannot (one on another machine, or in another
// system's namespaces) refuses here.
bool MakePixels(SharedImage& image, int width, int height) {
    ReleasePixels(image);
    const int imageWidth = std::max(width, 1);
    const int imageHeight = std::max(height, 1);
    const std::size_t bytes =
        std::size_t{4} * static_cast<std::size_t>(imageWidth) * static_cast<std::size_t>(imageHeight);
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(image.connection);
    xcb_generic_error_t* refused = nullptr;
    if (address != reinterpret_cast<void*>(-1)) {
        refused = xcb_request_check(image.connection, xcb_shm_attach_checked(image.connection, segment, id, 0));
    }
    // The memory goes once both sides have let it go.
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    if (refused != nullptr || xcb_connection_has_error(image.connection)) {
        std::free(refused);
        shmdt(address);
        return false;
    }
    image.pixels = static_cast<std::uint8_t*>(address);
    image.segment = segment;
    image.width = width;
    image.height = height;
    image.imageWidth = imageWidth;
    image.imageHeight = imageHeight;
    return true;
}

}  // namespace

void SharedImageCloser::operator()(SharedImage* image) const {
    ReleasePixels(*image);
    if (image->gc != 0 && !xcb_connection_has_error(image->connection)) {
        xcb_free_gc(image->connection, image->gc);
        // Errors of the last requests (a window its owner destroyed) are
        // handled now, by the handler the program set, rather than when
        // SDL closes the display after putting Xlib's default back.
        XSync(image->display, False);
    }
    delete image;
}

SharedImageHandle OpenSharedImage(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    xcb_connection_t* connection = XGetXCBConnection(info.info.x11.display);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm == nullptr || !shm->present) return nullptr;
    SharedImageHandle image(new SharedImage{});
    image->display = info.info.x11.display;
    image->connection = connection;
    image->window = static_cast<xcb_window_t>(info.info.x11.window);
    if (!PixelsAreRgb32(connection, image->window, image->depth)) return nullptr;
    image->gc = xcb_generate_id(connection);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection, image->gc, image->window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (!MakePixels(*image, width, height)) return nullptr;
    return image;
}

SharedPixels SharedImagePixels(SharedImage& image, int width, int height) {
    if (image.pixels == nullptr || width != image.width || height != image.height) {
        if (!MakePixels(image, width, height)) return {};
    } else if (!SharedImageCopied(image)) {
        return {};
    }
    return {image.pixels, 4 * image.imageWidth, image.width, image.height};
}

bool SharedImageCopied(SharedImage& image) {
    WaitUntilCopied(image);
    return !xcb_connection_has_error(image.connection);
}

// The areas are put as one image, the rectangle around them all, clipped
// to the areas themselves: the server copies just what lies in them, as it
// would for a put of each, but a put costs it far more than the pixels of
// an area do, and a clip of many rectangles hardly more than one of one,
// least of all one already in the bands the server keeps its regions in.
void PutSharedImage(SharedImage& image, std::span<const WindowArea> areas) {
    if (image.pixels == nullptr || areas.empty()) return;
    const auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    const auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
    WindowArea around = areas.front();
    image.clip.clear();
    for (const WindowArea& a : areas) {
        around = {std::min(around.left, a.left), std::min(around.top, a.top), std::max(around.right, a.right),
                  std::max(around.bottom, a.bottom)};
        image.clip.push_back({i16(a.left), i16(a.top), u16(a.right - a.left), u16(a.bottom - a.top)});
    }
    xcb_set_clip_rectangles(image.connection, XCB_CLIP_ORDERING_YX_BANDED, image.gc, 0, 0,
                            static_cast<std::uint32_t>(image.clip.size()), image.clip.data());
    xcb_shm_put_image(image.connection, image.window, image.gc, u16(image.imageWidth), u16(image.imageHeight),
                      u16(around.left), u16(around.top), u16(around.right - around.left),
                      u16(around.bottom - around.top), i16(around.left), i16(around.top), image.depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, image.segment, 0);
    image.copied = xcb_get_input_focus(image.connection);
    xcb_flush(image.connection);
}

}  // namespace intro
