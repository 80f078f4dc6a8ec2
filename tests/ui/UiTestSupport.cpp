/*
 * Lets a test stand in for user and display: it drains the message queue, builds mouse events by
 * hand and draws components into images whose pixels can be checked.
 */
#include "UiTestSupport.h"

#include <cstdlib>

namespace juce
{
// The framework's own step of its message loop (not in a public header).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace uitest
{

void pumpMessages()
{
    // The cap ends the loop even if handlers keep posting new messages.
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

void writePng(const juce::Image& image, const juce::String& name)
{
    const juce::File folder(VARNEL_SNAPSHOT_DIR);
    folder.createDirectory();
    const auto file = folder.getChildFile(name + ".png");
    // A stream opened on an existing file writes at its end, so the old picture would stay in
    // front.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
}

juce::Image snapshot(juce::Component& component, const juce::String& name)
{
    // Scale 1 gives one pixel per component unit, so component coordinates index the image
    // directly.
    auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    writePng(image, name);
    return image;
}

juce::Image render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()),
                      true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, true);
    return image;
}

juce::MouseEvent mouseAt(juce::Component& component, float x, float y, juce::ModifierKeys mods,
                         juce::Point<float> downAt, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // Drag distance is measured from downAt, not from the previous event.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {x, y}, mods, 0.0f, 0.0f, 0.0f, 0.0f,
                            0.0f, &component, &component, now, downAt, now, 1, dragged);
}

bool near(juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// The weights sum to 1, so results run from 0 to 255: pure green gives about 149.7. Alpha is
// ignored.
float brightness(juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

} // namespace uitest
