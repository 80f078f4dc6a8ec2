/*
 * Builds the standalone window around a plug-in holder and keeps its size within what the editor
 * accepts. The constructor creates the holder, then the Content that refers to it, reads the size
 * limits, and only then places the window; the destructor takes these apart in the opposite order.
 * Constrainer asks the window for its content on each call and keeps no pointer to it, so it copes
 * with a window that has none.
 */
#include "standalone/Window.h"

#include "standalone/StandaloneParts.h"
#include "ui/Palette.h"

namespace orvane::standalone
{

juce::ComponentBoundsConstrainer* Constrainer::getWrappedConstrainer() const
{
    auto* content = window.content();
    return content != nullptr ? content->editorConstrainer() : nullptr;
}

juce::BorderSize<int> Constrainer::getAdditionalBorder() const
{
    juce::BorderSize<int> border;
    // A window not yet on the desktop has no peer, and a peer may not know its frame yet. The
    // border is then too small for a while, which is why the limits are computed again on each
    // resize.
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            border = *frame;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds()))
        border = border.addedTo(display->safeAreaInsets);
    return border.addedTo(window.getContentComponentBorder()).addedTo(juce::BorderSize<int>(kTopBarHeight, 0, 0, 0));
}

void Constrainer::refreshLimits()
{
    const auto* inner = getWrappedConstrainer();
    if (inner == nullptr)
        return;
    const auto border = getAdditionalBorder();
    const int w = border.getLeftAndRight(), h = border.getTopAndBottom();
    setSizeLimits(inner->getMinimumWidth() + w, inner->getMinimumHeight() + h, inner->getMaximumWidth() + w,
                  inner->getMaximumHeight() + h);
}

void Constrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                              const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
{
    if (auto* inner = getWrappedConstrainer())
        constrainWithBorder(inner, getAdditionalBorder(), bounds, previous, limits, top, left, bottom, right);
    else
        ComponentBoundsConstrainer::checkBounds(bounds, previous, limits, top, left, bottom, right);
}

Window::Window(juce::PropertySet& settingsToUse)
    : DocumentWindow("Varnel", palette::ink, DocumentWindow::closeButton | DocumentWindow::minimiseButton),
      settings(settingsToUse)
{
    pluginHolder = std::make_unique<juce::StandalonePluginHolder>(
        &settings, false, juce::String(), nullptr, juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
    setUsingNativeTitleBar(true);
    setConstrainer(&constrainer);
    // The second argument sizes the window to the content, so the bounds read below hold the
    // default size.
    setContentOwned(new Content(*pluginHolder), true);
    setResizable(true, false);
    constrainer.refreshLimits();

    const auto size = getBounds();
    // Stays empty unless both coordinates were saved and placeWindow accepts them for the present
    // displays; the window is then centred.
    std::optional<juce::Rectangle<int>> placed;
    if (settings.containsKey("windowX") && settings.containsKey("windowY"))
    {
        juce::Array<juce::Rectangle<int>> areas;
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            areas.add(display.userArea);
        placed = placeWindow({settings.getIntValue("windowX"), settings.getIntValue("windowY")}, size, areas);
    }
    if (placed)
        setBounds(*placed);
    else
        centreWithSize(size.getWidth(), size.getHeight());
}

Window::~Window()
{
    settings.setValue("windowX", getX());
    settings.setValue("windowY", getY());
    // Audio stops first, then the content goes, since it refers to the holder; the holder goes
    // last.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder.reset();
}

void Window::resized()
{
    DocumentWindow::resized();
    constrainer.refreshLimits();
}

void Window::closeButtonPressed()
{
    pluginHolder->savePluginState();
    if (onCloseRequest)
        onCloseRequest();
}

} // namespace orvane::standalone
