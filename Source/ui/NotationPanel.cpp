/*
 * Lays out syntax, meaning and example texts in two columns under a header strip and turns mouse
 * input into the two callbacks. The rows are parsed from JSON once, at construction, and stay
 * unchanged afterwards. Geometry is computed on demand from the current size and row count, so
 * painting and hit testing share the same rectangles and nothing needs updating on a resize. Mouse
 * moves store the hover state and request a repaint, which paint() reads; a release finds its
 * target again from its own position.
 */
#include "ui/NotationPanel.h"

#include "OrvaneAssets.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <algorithm>

namespace
{
constexpr float kMargin = 14.0f;
// The header's boxes run from y = 8 to 30, so rows starting here stay 4 pixels clear of them.
constexpr float kGridTop = 34.0f;
constexpr float kGridBottomRoom = 10.0f;
constexpr float kCellGap = 12.0f;
constexpr float kSyntaxWidth = 110.0f;
// Rows as low as this keep the table's 30 rows inside the smallest editor's panel.
constexpr float kMinRowHeight = 14.0f;
constexpr float kMaxRowHeight = 40.0f;

juce::Font monospaced(float height)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}
} // namespace

NotationPanel::NotationPanel()
    : NotationPanel(juce::String::fromUTF8(OrvaneAssets::notation_json, OrvaneAssets::notation_jsonSize))
{
}

NotationPanel::NotationPanel(const juce::String& json) : rows(parseRows(json))
{
    setWantsKeyboardFocus(false);
    // Without this, a click could still pass the focus on to a parent, even though the panel
    // itself refuses it.
    setMouseClickGrabsKeyboardFocus(false);
    setTitle("Pattern notation");
    setHelpText("Every construct of the pattern language with its meaning. Hover a row for an example; "
                "click it to load the example as the pattern.");
}

std::vector<NotationPanel::Row> NotationPanel::parseRows(const juce::String& json)
{
    std::vector<Row> result;
    const auto parsed = juce::JSON::parse(json);
    // The pointer leads into the array that `parsed` keeps alive, so `parsed` must outlive the
    // loop. Text that fails to parse gives a void value, which ends up as null here too.
    const auto* list = parsed.getProperty("rows", {}).getArray();
    if (list == nullptr)
        return result;
    for (const auto& element : *list)
        result.push_back({element.getProperty("syntax", {}).toString(), element.getProperty("meaning", {}).toString(),
                          element.getProperty("example", {}).toString()});
    return result;
}

std::unique_ptr<juce::AccessibilityHandler> NotationPanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::group);
}

// Rounds up, so an odd row goes to the left column: 31 rows give 16 and 15. The floor of 1 keeps
// rowHeight() and cellBounds() from dividing by zero when the table is empty.
int NotationPanel::rowsPerColumn() const noexcept { return std::max((static_cast<int>(rows.size()) + 1) / 2, 1); }

float NotationPanel::columnWidth() const noexcept
{
    return std::max(static_cast<float>(getWidth()) - 2.0f * kMargin, 0.0f) / 2.0f;
}

float NotationPanel::rowHeight() const noexcept
{
    const float free = static_cast<float>(getHeight()) - kGridBottomRoom - kGridTop;
    // With 30 rows, 15 to a column, a height of 344 leaves 300 and gives rows of 20. Below a
    // height of 254 the minimum holds and the rows run past the bottom room.
    return std::clamp(free / static_cast<float>(rowsPerColumn()), kMinRowHeight, kMaxRowHeight);
}

juce::Rectangle<float> NotationPanel::cellBounds(int index) const noexcept
{
    const int c = rowsPerColumn();
    const float cw = columnWidth();
    const float rh = rowHeight();
    const int column = index / c;
    const int line = index % c;
    return {kMargin + static_cast<float>(column) * cw, kGridTop + static_cast<float>(line) * rh, cw - kCellGap, rh};
}

juce::Rectangle<float> NotationPanel::exampleBounds() const noexcept
{
    // Right of the title, left of Close.
    const float left = kMargin + 160.0f;
    return {left, 8.0f, std::max(static_cast<float>(getWidth()) - kMargin - 84.0f - left, 0.0f), 22.0f};
}

juce::Rectangle<float> NotationPanel::closeBounds() const noexcept
{
    return {static_cast<float>(getWidth()) - 82.0f, 8.0f, 68.0f, 22.0f};
}

int NotationPanel::rowAt(juce::Point<int> p) const noexcept
{
    const auto point = p.toFloat();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (cellBounds(i).contains(point))
            return i;
    return -1;
}

// Half the row height, held between 13 and 18: a row of 30 gives 15, and rows of 26 or less stay
// at 13.
float NotationPanel::syntaxFontHeight() const noexcept { return std::max(std::min(rowHeight() * 0.5f, 18.0f), 13.0f); }

float NotationPanel::meaningFontHeight() const noexcept
{
    return std::max(std::min(rowHeight() * 0.46f, 17.0f), 13.0f);
}

void NotationPanel::mouseMove(const juce::MouseEvent& e)
{
    const int row = rowAt(e.getPosition());
    const bool overClose = closeBounds().contains(e.position);
    // Repaints on a change of target, not on every move within the same row.
    if (row != hoveredRow || overClose != closeHovered)
    {
        hoveredRow = row;
        closeHovered = overClose;
        repaint();
    }
}

void NotationPanel::mouseExit(const juce::MouseEvent&)
{
    hoveredRow = -1;
    closeHovered = false;
    repaint();
}

void NotationPanel::mouseUp(const juce::MouseEvent& e)
{
    // Close is tested first, then the rows; a release anywhere else, including the gap between the
    // columns, closes the panel.
    if (closeBounds().contains(e.position))
    {
        if (onClose)
            onClose();
        return;
    }
    const int row = rowAt(e.getPosition());
    if (row >= 0)
    {
        // An empty example would replace the user's pattern with nothing.
        const auto& example = rows[static_cast<std::size_t>(row)].example;
        if (example.isNotEmpty() && onLoad)
            onLoad(example);
        // A row without an example still ends here, so clicking it does not close the panel.
        return;
    }
    if (onClose)
        onClose();
}

void NotationPanel::paint(juce::Graphics& g)
{
    const float W = static_cast<float>(getWidth());
    const float H = static_cast<float>(getHeight());

    g.setColour(palette::panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 10.0f);

    g.setColour(palette::muted);
    g.setFont(juce::Font(OrvaneLookAndFeel::kSmallTextHeight));
    g.drawText("PATTERN NOTATION", juce::Rectangle<float>(kMargin, 8.0f, std::max(W - 2.0f * kMargin, 0.0f), 22.0f),
               juce::Justification::centredLeft, true);
    // The hovered row's example takes the hint's place in the header, clear
    // of the rows at every size.
    const bool hovering = hoveredRow >= 0 && hoveredRow < static_cast<int>(rows.size());
    // Drawn at this point because the title's small font and muted colour are still set.
    if (!hovering)
        g.drawText("hover for an example, click to load it", exampleBounds(), juce::Justification::centredRight, true);

    const auto close = closeBounds();
    g.setColour(closeHovered ? palette::panelRaised.brighter(0.16f) : palette::panelRaised);
    g.fillRoundedRectangle(close, 6.0f);
    g.setColour(closeHovered ? palette::ivory : palette::ivory.withAlpha(0.85f));
    g.drawText("Close", close, juce::Justification::centred, true);

    const auto syntaxFont = monospaced(syntaxFontHeight());
    const auto meaningFont = juce::Font(meaningFontHeight());
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const auto cell = cellBounds(i);
        const auto& row = rows[static_cast<std::size_t>(i)];
        const bool hovered = i == hoveredRow;
        if (hovered)
        {
            g.setColour(palette::line.withAlpha(0.6f));
            // The highlight reaches 6 pixels past the cell on both sides, half of kCellGap, so it
            // never enters the other column's cells. The clickable area remains the cell itself.
            g.fillRoundedRectangle(cell.getX() - 6.0f, cell.getY(), cell.getWidth() + 12.0f, cell.getHeight(), 4.0f);
        }
        g.setFont(syntaxFont);
        g.setColour(palette::amber);
        g.drawText(row.syntax, cell.withWidth(kSyntaxWidth), juce::Justification::centredLeft, true);
        g.setFont(meaningFont);
        g.setColour(hovered ? palette::ivory : palette::ivory.withAlpha(0.85f));
        g.drawText(row.meaning,
                   juce::Rectangle<float>(cell.getX() + kSyntaxWidth, cell.getY(),
                                          std::max(cell.getWidth() - kSyntaxWidth, 0.0f), cell.getHeight()),
                   juce::Justification::centredLeft, true);
    }

    if (hovering)
    {
        g.setFont(monospaced(15.0f));
        g.setColour(palette::ivory);
        g.drawText(rows[static_cast<std::size_t>(hoveredRow)].example, exampleBounds(),
                   juce::Justification::centredRight, true);
    }
}
