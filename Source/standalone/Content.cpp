#include "standalone/Content.h"

#include "standalone/StandaloneParts.h"

namespace orvane::standalone
{

Content::Content(juce::StandalonePluginHolder& holderToUse) : holder(holderToUse), bar(holderToUse)
{
    setLookAndFeel(&lookAndFeel);
    // The bar and the editor cover the content and paint all of it, so the
    // window's background under them is never drawn.
    setOpaque(true);
    addAndMakeVisible(bar);
    pluginEditor.reset(holder.processor->createEditorIfNeeded());
    if (pluginEditor != nullptr)
    {
        addAndMakeVisible(*pluginEditor);
        pluginEditor->addComponentListener(this);
        setSize(pluginEditor->getWidth(), pluginEditor->getHeight() + kTopBarHeight);
    }
}

Content::~Content()
{
    if (pluginEditor != nullptr)
    {
        pluginEditor->removeComponentListener(this);
        // The processor forgets its active editor before it goes.
        holder.processor->editorBeingDeleted(pluginEditor.get());
        pluginEditor.reset();
    }
    setLookAndFeel(nullptr);
}

juce::ComponentBoundsConstrainer* Content::editorConstrainer() const
{
    return pluginEditor != nullptr ? pluginEditor->getConstrainer() : nullptr;
}

void Content::resized()
{
    auto area = getLocalBounds();
    bar.setBounds(area.removeFromTop(juce::jmin(kTopBarHeight, area.getHeight())));
    if (pluginEditor != nullptr && !followingEditor)
    {
        // Within the editor's limits: a window made smaller or larger than
        // they allow (a window manager that ignores them; this framework
        // version drops them from the window's size hints whenever it sets
        // the bounds) comes back to fit.
        if (const auto* limits = editorConstrainer())
            area.setSize(juce::jlimit(limits->getMinimumWidth(), limits->getMaximumWidth(), area.getWidth()),
                         juce::jlimit(limits->getMinimumHeight(), limits->getMaximumHeight(), area.getHeight()));
        pluginEditor->setBounds(area);
    }
}

void Content::componentMovedOrResized(juce::Component&, bool, bool wasResized)
{
    if (!wasResized || pluginEditor == nullptr)
        return;
    const juce::ScopedValueSetter<bool> following(followingEditor, true);
    setSize(pluginEditor->getWidth(), pluginEditor->getHeight() + kTopBarHeight);
}

} // namespace orvane::standalone
