/*
 * Gives new images their starting settings and decides which destination formats the setter
 * function and the port may store.
 */
#include "kxapi2_img/ImgObjects.h"

namespace kximg
{

ImageSettings defaultSettings(const ImageInfo& info)
{
    return ImageSettings{findFormat("RGB8"), Region{0, 0, info.width, info.height}};
}

bool acceptsDestination(const ImageInfo& info, const PixelFormat& to)
{
    uint32_t bytes = 0;
    return to.target && imageBytes(info.width, info.height, to, &bytes);
}

} // namespace kximg
