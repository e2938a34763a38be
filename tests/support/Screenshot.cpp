/*
 * Captures an X display's root window into a JUCE image, writes images as PNG files, and counts
 * pixels near a colour so tests can check what was drawn. screenshot() copies every pixel with
 * XGetImage and XGetPixel, saveScreenshot() picks a file under the build tree and passes it to
 * savePng(), and countPixels() reads a captured image back.
 */
#include "tests/support/Screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <iostream>

namespace vtest
{

juce::Image screenshot (const std::string& display)
{
    Display* x = XOpenDisplay (display.c_str());
    if (x == nullptr)
        return {};

    const Window root = DefaultRootWindow (x);
    XWindowAttributes attributes {};
    XGetWindowAttributes (x, root, &attributes);

    juce::Image result;
    // When the capture fails the result stays an invalid image, and the display is still closed
    // below.
    if (XImage* shot = XGetImage (x, root, 0, 0, (unsigned) attributes.width,
                                  (unsigned) attributes.height, AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::ARGB, attributes.width, attributes.height, false);
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int xx = 0; xx < attributes.width; ++xx)
            {
                // Red comes from bits 16 to 23 of the pixel value, green from 8 to 15 and blue
                // from 0 to 7; the three-channel Colour is fully opaque.
                const auto p = XGetPixel (shot, xx, y);
                pixels.setPixelColour (xx, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff),
                                                            (juce::uint8) ((p >> 8) & 0xff),
                                                            (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (shot);
    }
    XCloseDisplay (x);
    return result;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so an old file is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

bool saveScreenshot (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File (VIRELOMA_BINARY_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    std::cout << "screenshot: " << file.getFullPathName() << std::endl;
    return savePng (image, file);
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                 int tolerance)
{
    // Clipping keeps getPixelAt inside the image, so an area wholly outside counts 0. Alpha is not
    // compared: with tolerance 8, a wanted red of 200 matches 192 through 208.
    area = area.getIntersection (image.getBounds());
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - colour.getRed()) <= tolerance
                && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace vtest
