#include "ui/EditorLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
using Box = EditorLayout::Box;

// Cutting pieces off a box; each piece is at most what is left.
Box takeLeft(Box& r, int n) { return r.removeFromLeft(std::clamp(n, 0, r.getWidth())); }
Box takeRight(Box& r, int n) { return r.removeFromRight(std::clamp(n, 0, r.getWidth())); }
Box takeTop(Box& r, int n) { return r.removeFromTop(std::clamp(n, 0, r.getHeight())); }
Box takeBottom(Box& r, int n) { return r.removeFromBottom(std::clamp(n, 0, r.getHeight())); }
} // namespace

int EditorLayout::headerHeight(int height) noexcept { return std::max(std::min(height, 48) - 20, 0); }

int EditorLayout::usableWidth(int width) noexcept { return std::max(width - 44, 0); }

int EditorLayout::makerLogoWidth(int headerH) noexcept { return static_cast<int>(std::lround(headerH * 377.0 / 72.0)); }

int EditorLayout::productLogoWidth(int headerH) noexcept
{
    return static_cast<int>(std::lround(headerH * 188.4 / 72.0));
}

EditorLayout layoutFor(int width, int height)
{
    EditorLayout l;
    const int avail = EditorLayout::usableWidth(width);
    const int hdrH = EditorLayout::headerHeight(height);

    // Header: the maker's logo (painted), Bypass, MIDI out.
    Box header(22, 10, avail, hdrH);
    takeRight(header, EditorLayout::makerLogoWidth(hdrH) + 18);
    const int toggleH = std::max(hdrH - 4, 0);
    l.bypassToggle = takeRight(header, 84).withY(12).withHeight(toggleH);
    takeRight(header, 8);
    l.midiOutToggle = takeRight(header, 96).withY(12).withHeight(toggleH);

    // The pattern row.
    Box area(22, 22, avail, std::max(height - 36, 0));
    takeTop(area, 30);
    Box row = takeTop(area, 46);
    l.presetBox = takeRight(row, 190);
    takeRight(row, 8);
    l.mutateButton = takeRight(row, 132);
    takeRight(row, 6);
    l.undoButton = takeRight(row, 40);
    takeRight(row, 6);
    l.helpButton = takeRight(row, 40);
    takeRight(row, 8);
    l.patternField = row;

    const Box errorRow = takeTop(area, 20);
    l.errorLabel = Box(26, errorRow.getY(), std::max(avail, 4) - 4, errorRow.getHeight());
    takeTop(area, 6);

    // Lower area: the notation panel over all of it; the view over the
    // control band.
    l.notationPanel = area;
    Box band = takeBottom(area, 122);
    l.view = area.withTrimmedBottom(std::min(14, area.getHeight()));

    // Selector block: two columns of three rows at the band's right.
    Box block = takeRight(band, std::min(avail, 392));
    takeLeft(block, 16);
    Box leftColumn = takeLeft(block, 184);
    takeLeft(block, 8);
    Box rightColumn = block;
    const auto placeRows = [&l](Box column, int first, int count) {
        for (int i = 0; i < 3; ++i)
        {
            Box cell = takeTop(column, 36);
            takeTop(column, 4);
            const Box label = takeLeft(cell, 58);
            const Box control = cell.reduced(0, std::min(2, cell.getHeight() / 2));
            if (first + i < count)
            {
                l.selectorLabels[static_cast<std::size_t>(first + i)] = label;
                l.selectors[static_cast<std::size_t>(first + i)] = control;
            }
            else
            {
                l.bpmLabel = label;
                l.tempoField = control;
            }
        }
    };
    placeRows(leftColumn, 0, 5);
    placeRows(rightColumn, 3, 5);

    // Knobs: columns in what is left of the band, equal but for Drift's,
    // which is at least as wide as its hold/vary toggle (the text and the dot
    // at its right end).
    constexpr int knobCount = static_cast<int>(EditorLayout::kKnobCount);
    constexpr int toggleW = 80;
    const int evenW = band.getWidth() / knobCount;
    const int colW = evenW >= toggleW ? evenW : std::max(band.getWidth() - toggleW, 0) / (knobCount - 1);
    const int driftW = std::max(evenW, std::min(toggleW, band.getWidth()));
    const int side = std::max(std::min(colW - 8, band.getHeight() - 18 - 4 - 20), 0);
    int x = band.getX();
    for (int i = 0; i < knobCount; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        const int w = k == EditorLayout::kDriftKnob ? driftW : colW;
        l.knobLabels[k] = Box(x, band.getY(), w, std::min(18, band.getHeight()));
        // The knob is drawn in the middle of the column's width; its value
        // box below takes the whole width.
        l.knobs[k] = Box(x, band.getY() + 22, w, side + 20);
        x += w;
    }
    const Box driftLabel = l.knobLabels[EditorLayout::kDriftKnob];
    l.driftVaryToggle =
        driftLabel.withSizeKeepingCentre(std::min(toggleW, driftLabel.getWidth()), driftLabel.getHeight());
    return l;
}
