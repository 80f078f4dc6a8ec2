#pragma once

// The application's window: owns the standalone host (processor, devices,
// saved state) and shows a Content. [message thread]

#include "standalone/Content.h"

#include <functional>

namespace orvane::standalone
{

class Window;

// Keeps the window's size one the editor accepts: the editor's constrainer,
// applied inside the border of the window frame, the display's safe-area
// insets and the top bar.
class Constrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit Constrainer(Window& owner) : window(owner) {}

    juce::ComponentBoundsConstrainer* getWrappedConstrainer() const;
    juce::BorderSize<int> getAdditionalBorder() const;
    // Sets this constrainer's own size limits to the editor's plus the
    // border: the window manager reads them (as the window's minimum and
    // maximum size) from here, not through checkBounds.
    void refreshLimits();

    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                     const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right) override;

private:
    Window& window;
};

class Window : public juce::DocumentWindow
{
public:
    // `settings` must outlive the window; the host stores the device setup
    // and the plug-in state in it, the window its position.
    explicit Window(juce::PropertySet& settings);
    ~Window() override;

    juce::StandalonePluginHolder& holder() { return *pluginHolder; }
    Content* content() const { return dynamic_cast<Content*>(getContentComponent()); }

    // Saves the plug-in state, then calls onCloseRequest (the application
    // quits there).
    void closeButtonPressed() override;
    // Keeps the limits the window manager reads current as the frame, the
    // display or the editor's limits become known.
    void resized() override;
    std::function<void()> onCloseRequest;

private:
    juce::PropertySet& settings;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    Constrainer constrainer{*this};
};

} // namespace orvane::standalone
