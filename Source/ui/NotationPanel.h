#pragma once

// The help sheet of the pattern language: every construct in two columns,
// each row with its syntax and a one-line meaning. Hovering a row shows a
// complete example in the header; clicking the row loads it. The rows come
// from the embedded notation table. The owner shows and hides the panel and
// handles Escape; the panel never takes keyboard focus. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class NotationPanel : public juce::Component
{
public:
    struct Row
    {
        juce::String syntax;
        juce::String meaning;
        juce::String example;
    };

    // The rows of the embedded table.
    NotationPanel();
    // The rows of `json` (an object with a "rows" array); for tests.
    explicit NotationPanel(const juce::String& json);

    // The rows a notation table holds, in order; none when it does not parse
    // or has no "rows" array. A missing property reads as an empty text.
    static std::vector<Row> parseRows(const juce::String& json);

    // Called with a row's example when the row is clicked (not for a row
    // whose example is empty), and when the panel asks to be closed.
    std::function<void(const juce::String&)> onLoad;
    std::function<void()> onClose;

    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getHoveredRow() const noexcept { return hoveredRow; }
    bool isCloseHovered() const noexcept { return closeHovered; }

    // --- Geometry, in local coordinates.
    int rowsPerColumn() const noexcept;
    float columnWidth() const noexcept;
    float rowHeight() const noexcept;
    juce::Rectangle<float> cellBounds(int index) const noexcept;
    juce::Rectangle<float> closeBounds() const noexcept;
    // Where the hovered row's example shows (the hint, while none is hovered).
    juce::Rectangle<float> exampleBounds() const noexcept;
    // The row whose cell contains p (left and top edges in, right and bottom
    // edges out), or -1.
    int rowAt(juce::Point<int> p) const noexcept;
    // Row fonts' heights for the current row height.
    float syntaxFontHeight() const noexcept;
    float meaningFontHeight() const noexcept;

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    std::vector<Row> rows;
    int hoveredRow = -1;
    bool closeHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NotationPanel)
};
