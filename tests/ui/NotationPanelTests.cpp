// The notation panel: rows from the table, grid geometry, rowAt at the cell
// edges, what a click does, hover, and a table that does not parse.

#include "UiTestSupport.h"

#include "ui/EditorLayout.h"
#include "ui/NotationPanel.h"
#include "ui/Palette.h"
#include "ui/VarnelEditor.h"

#include <gtest/gtest.h>

namespace
{

struct Clicks
{
    juce::StringArray loaded;
    int closed = 0;
};

void wire(NotationPanel& panel, Clicks& clicks)
{
    panel.onLoad = [&clicks](const juce::String& example) { clicks.loaded.add(example); };
    panel.onClose = [&clicks] { ++clicks.closed; };
}

void clickAt(NotationPanel& panel, int x, int y)
{
    panel.mouseUp(uitest::mouseAt(panel, static_cast<float>(x), static_cast<float>(y)));
}

juce::Image paintPanel(NotationPanel& panel, const juce::String& name)
{
    juce::Image image(juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g(image);
        g.fillAll(palette::ink);
        panel.paintEntireComponent(g, true);
    }
    uitest::writePng(image, name);
    return image;
}

} // namespace

TEST(NotationPanel, RowsComeFromTheEmbeddedTable)
{
    NotationPanel panel;
    const auto& rows = panel.getRows();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows.front().syntax, "x");
    EXPECT_EQ(rows.front().meaning, "a hit (any word works)");
    EXPECT_EQ(rows.front().example, "x x x x");
    EXPECT_EQ(rows[9].meaning, "keep it half the time (a?0.8 for 80 %)");
    EXPECT_EQ(rows[15].syntax, "a^n"); // the levels head the right column
    EXPECT_EQ(rows.back().syntax, "ramp(v, w, a)");
    EXPECT_EQ(rows.back().example, "ramp(30, 120, x*8)");
    EXPECT_FALSE(panel.getWantsKeyboardFocus());
}

TEST(NotationPanel, GridAtTheEditorsSizes)
{
    NotationPanel panel;
    const struct
    {
        int width, height;
        float rowHeight, syntaxFont, meaningFont;
    } cases[] = {
        {996, 338, 294.0f / 15.0f, 13.0f, 13.0f}, // the default editor
        {996, 800, 40.0f, 18.0f, 17.0f},          // capped
        {996, 254, 14.0f, 13.0f, 13.0f},          // all 15 rows just fit
        {996, 200, 14.0f, 13.0f, 13.0f},          // floored; lower rows run past the bottom
        {996, 580, 35.733334f, 17.866667f, 16.437334f},
        {996, 700, 40.0f, 18.0f, 17.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        panel.setSize(c.width, c.height);
        EXPECT_EQ(panel.rowsPerColumn(), 15);
        EXPECT_FLOAT_EQ(panel.columnWidth(), 484.0f);
        EXPECT_FLOAT_EQ(panel.rowHeight(), c.rowHeight);
        EXPECT_FLOAT_EQ(panel.syntaxFontHeight(), c.syntaxFont);
        EXPECT_FLOAT_EQ(panel.meaningFontHeight(), c.meaningFont);
        EXPECT_EQ(panel.cellBounds(0), juce::Rectangle<float>(14.0f, 34.0f, 472.0f, c.rowHeight));
        EXPECT_EQ(panel.cellBounds(14).getY(), 34.0f + 14.0f * c.rowHeight); // last of the left column
        EXPECT_EQ(panel.cellBounds(15), juce::Rectangle<float>(498.0f, 34.0f, 472.0f, c.rowHeight));
        EXPECT_EQ(panel.closeBounds(), juce::Rectangle<float>(914.0f, 8.0f, 68.0f, 22.0f));
    }
    panel.setSize(996, 254);
    EXPECT_LE(panel.cellBounds(29).getBottom(), 254.0f);
    panel.setSize(996, 200);
    EXPECT_GT(panel.cellBounds(14).getBottom(), 200.0f);
}

TEST(NotationPanel, RowAtCellEdges)
{
    NotationPanel panel;
    panel.setSize(996, 800); // rows of 40
    const struct
    {
        int x, y, row;
    } cases[] = {
        {14, 34, 0},    // top-left corner is inside
        {13, 34, -1},   // left of the cell
        {14, 33, -1},   // above it
        {485, 73, 0},   // last pixel of the cell
        {486, 50, -1},  // right edge is outside (the 12-pixel gap)
        {491, 50, -1},  // 5 pixels into the gap
        {14, 74, 1},    // bottom edge belongs to the next row
        {497, 50, -1},  // end of the gap
        {498, 34, 15},  // second column
        {969, 633, 29}, // last row's last pixel
        {14, 633, 14},  // the left column has 15 rows
        {14, 634, -1},  // ... and nothing below them
        {498, 634, -1}, // below the right column's 15 rows
        {500, 20, -1},  // header
        {-1, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panel.rowAt({c.x, c.y}), c.row) << c.x << ", " << c.y;
}

TEST(NotationPanel, ClicksLoadRowsOrClose)
{
    NotationPanel panel;
    panel.setSize(996, 338);
    const float rh = 294.0f / 15.0f;
    const int row5Y = static_cast<int>(34.0f + 5.0f * rh + rh / 2.0f);
    const struct
    {
        const char* name;
        int x, y;
        const char* loaded; // nullptr: closes
    } cases[] = {
        {"syntax of row 1", 20, 45, "x x x x"},
        {"meaning of row 6", 300, row5Y, "<x ~> x <x [x x]>"},
        {"right column, row 16", 600, 45, "x x^0.3 x^0.6 x^0.3"},
        {"gap right of a cell", 14 + 472 + 5, 45, nullptr},
        {"header", 200, 15, nullptr},
        {"Close", 940, 18, nullptr},
        {"below the right column", 600, 34 + static_cast<int>(15.0f * rh) + 2, nullptr},
        {"below the grid", 30, 334, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Clicks clicks;
        wire(panel, clicks);
        clickAt(panel, c.x, c.y);
        if (c.loaded != nullptr)
        {
            EXPECT_EQ(clicks.loaded, juce::StringArray(c.loaded));
            EXPECT_EQ(clicks.closed, 0);
        }
        else
        {
            EXPECT_TRUE(clicks.loaded.isEmpty());
            EXPECT_EQ(clicks.closed, 1);
        }
    }

    // With no callbacks set, a click does nothing at all.
    panel.onLoad = nullptr;
    panel.onClose = nullptr;
    clickAt(panel, 20, 45);
    clickAt(panel, 200, 15);
}

TEST(NotationPanel, HoverShowsTheExampleAndLeavesWithTheMouse)
{
    NotationPanel panel;
    panel.setSize(996, 338);
    paintPanel(panel, "panel-default");
    const auto quiet = paintPanel(panel, "panel-default");

    panel.mouseMove(uitest::mouseAt(panel, 300, 34 + 3 * 18 + 10)); // row 4
    EXPECT_EQ(panel.getHoveredRow(), 3);
    EXPECT_FALSE(panel.isCloseHovered());
    const auto hovered = paintPanel(panel, "panel-hover-row-4");
    // The highlight reaches 6 px left of the cell.
    EXPECT_TRUE(uitest::near(quiet.getPixelAt(9, 34 + 3 * 18 + 10), palette::panel));
    EXPECT_FALSE(uitest::near(hovered.getPixelAt(9, 34 + 3 * 18 + 10), palette::panel));
    // The example appears in the header, in place of the hint.
    const auto example = panel.exampleBounds().toNearestInt();
    float brightest = 0.0f, quietBrightest = 0.0f;
    for (int x = example.getX(); x < example.getRight(); ++x)
    {
        brightest = std::max(brightest, uitest::brightness(hovered.getPixelAt(x, example.getCentreY())));
        quietBrightest = std::max(quietBrightest, uitest::brightness(quiet.getPixelAt(x, example.getCentreY())));
    }
    EXPECT_GT(brightest, 200.0f);
    EXPECT_LT(quietBrightest, 180.0f); // the hint, in the secondary colour

    panel.mouseMove(uitest::mouseAt(panel, 940, 18));
    EXPECT_EQ(panel.getHoveredRow(), -1);
    EXPECT_TRUE(panel.isCloseHovered());
    paintPanel(panel, "panel-hover-close");

    panel.mouseMove(uitest::mouseAt(panel, 300, 50));
    panel.mouseExit(uitest::mouseAt(panel, 1200, 50));
    EXPECT_EQ(panel.getHoveredRow(), -1);
    EXPECT_FALSE(panel.isCloseHovered());
}

// Writes pictures at the largest and smallest sizes. What it asserts: the
// hovered row is drawn differently from the same place unhovered, and the
// smallest panel still draws text on its background.
TEST(NotationPanel, PicturesAtOtherSizes)
{
    NotationPanel panel;
    panel.setSize(1856, 862);
    const auto unhovered = paintPanel(panel, "panel-largest-quiet");
    panel.mouseMove(uitest::mouseAt(panel, 1000, 34 + 4 * 40 + 10)); // row 20
    EXPECT_EQ(panel.getHoveredRow(), 19);
    const auto hovered = paintPanel(panel, "panel-largest");
    int changed = 0;
    for (int x = 0; x < panel.getWidth(); x += 4)
        changed += hovered.getPixelAt(x, 34 + 4 * 40 + 10) != unhovered.getPixelAt(x, 34 + 4 * 40 + 10);
    EXPECT_GT(changed, 20);
    // The smallest editor's panel: every row inside it, the last one hovered,
    // its example clear of every row.
    const auto smallestBox = layoutFor(VarnelEditor::kMinWidth, VarnelEditor::kMinHeight).notationPanel;
    panel.setSize(smallestBox.getWidth(), smallestBox.getHeight());
    const auto lastCell = panel.cellBounds(static_cast<int>(panel.getRows().size()) - 1);
    panel.mouseMove(
        uitest::mouseAt(panel, juce::roundToInt(lastCell.getCentreX()), juce::roundToInt(lastCell.getCentreY())));
    EXPECT_EQ(panel.getHoveredRow(), static_cast<int>(panel.getRows().size()) - 1);
    for (int i = 0; i < static_cast<int>(panel.getRows().size()); ++i)
    {
        EXPECT_LE(panel.cellBounds(i).getBottom(), static_cast<float>(panel.getHeight())) << i;
        EXPECT_FALSE(panel.cellBounds(i).intersects(panel.exampleBounds())) << i;
    }
    const auto smallest = paintPanel(panel, "panel-smallest");
    int bright = 0;
    for (int y = 0; y < smallest.getHeight(); y += 2)
        for (int x = 0; x < smallest.getWidth(); x += 2)
            bright += uitest::brightness(smallest.getPixelAt(x, y)) > 150.0f;
    EXPECT_GT(bright, 200);
}

TEST(NotationPanel, TablesThatDoNotParseOrMissFields)
{
    const struct
    {
        const char* json;
        std::size_t rows;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[1, 2, 3]", 0},
        {"{\"rows\": 5}", 0},
        {"{\"rows\": []}", 0},
        {"{\"rows\": [{\"syntax\": \"x\"}, {}]}", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotationPanel::parseRows(c.json).size(), c.rows) << c.json;

    NotationPanel empty("not json");
    empty.setSize(996, 338);
    Clicks clicks;
    wire(empty, clicks);
    clickAt(empty, 20, 45);
    EXPECT_EQ(clicks.closed, 1);
    paintPanel(empty, "panel-no-rows");

    NotationPanel partial("{\"rows\": [{\"syntax\": \"x\", \"meaning\": \"a hit\"}, {\"example\": \"x ~\"}]}");
    partial.setSize(996, 338);
    ASSERT_EQ(partial.getRows().size(), 2u);
    EXPECT_EQ(partial.getRows()[0].example, "");
    EXPECT_EQ(partial.getRows()[1].syntax, "");
    Clicks partialClicks;
    wire(partial, partialClicks);
    clickAt(partial, 20, 45); // row 1: no example, so nothing happens
    EXPECT_TRUE(partialClicks.loaded.isEmpty());
    EXPECT_EQ(partialClicks.closed, 0);
    clickAt(partial, 600, 45); // row 2 sits in the right column
    EXPECT_EQ(partialClicks.loaded, juce::StringArray("x ~"));
}

TEST(NotationPanel, TellsAssistiveTechnologyWhatItIs)
{
    NotationPanel panel;
    auto handler = panel.createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::group);
    EXPECT_TRUE(handler->getHelp().isNotEmpty());
}
