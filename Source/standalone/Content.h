#pragma once

// The window's content: the top bar over the processor's editor, in the
// maker's look and feel. Follows the editor's size. [message thread]

#include "standalone/TopBar.h"
#include "ui/LookAndFeel.h"

namespace orvane::standalone
{

class Content : public juce::Component, private juce::ComponentListener
{
public:
    explicit Content(juce::StandalonePluginHolder& holder);
    ~Content() override;

    void resized() override;

    TopBar& topBar() { return bar; }
    juce::AudioProcessorEditor* editor() const { return pluginEditor.get(); }
    // The editor's own constrainer, or null.
    juce::ComponentBoundsConstrainer* editorConstrainer() const;

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;

    juce::StandalonePluginHolder& holder;
    OrvaneLookAndFeel lookAndFeel;
    TopBar bar;
    std::unique_ptr<juce::AudioProcessorEditor> pluginEditor;
    bool followingEditor = false;
};

} // namespace orvane::standalone
