#pragma once

// Where every child of the editor window goes, as a pure function of the
// window's size. Pieces are cut from the edges of what is left; a piece that
// does not fit gets what is left, possibly nothing, never a negative size.

#include <juce_graphics/juce_graphics.h>

#include <array>

struct EditorLayout
{
    using Box = juce::Rectangle<int>;

    Box bypassToggle, midiOutToggle;
    Box patternField, helpButton, undoButton, mutateButton, presetBox;
    Box errorLabel;
    Box view, notationPanel;
    // Selectors in the order Cycle, Source, Tempo, Trigger, Evolve.
    std::array<Box, 5> selectorLabels, selectors;
    Box bpmLabel, tempoField;
    // Knobs in the order Attack, Release, Length, Dynamics, Swing, Drift, Mix,
    // Stereo, Filter; the Drift knob's hold/vary toggle takes its label's place.
    static constexpr std::size_t kKnobCount = 9;
    static constexpr std::size_t kDriftKnob = 5;
    std::array<Box, kKnobCount> knobLabels, knobs;
    Box driftVaryToggle;

    // The header's height and the width between the side margins: the logos
    // are painted in them.
    static int headerHeight(int height) noexcept;
    static int usableWidth(int width) noexcept;
    // The maker's logo's share of the header, in pixels, for a header height.
    static int makerLogoWidth(int headerH) noexcept;
    static int productLogoWidth(int headerH) noexcept;
};

EditorLayout layoutFor(int width, int height);
