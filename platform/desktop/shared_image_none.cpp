#include "platform/desktop/shared_image.h"

// Windows draws through SDL's window surface alone.
namespace intro {

void SharedImageCloser::operator()(SharedImage*) const {}

SharedImageHandle OpenSharedImage(SDL_Window*) { return nullptr; }

SharedPixels SharedImagePixels(SharedImage&, int, int) { return {}; }

void PutSharedImage(SharedImage&, std::span<const WindowArea>) {}

bool SharedImageCopied(SharedImage&) { return true; }

}  // namespace intro
