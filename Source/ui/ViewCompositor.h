#pragma once

// The pattern view's inner area put together in memory, one frame per paint:
// the background and grid it starts from, level silhouettes, the cached
// picture of the cycle laid over them, and the result written into the
// opaque RGB image that the view draws. Pixels are premultiplied ARGB words;
// each layer is blended row by row with hand-written loops that the compiler
// vectorises (with an AVX2 copy picked at load time on x86-64 Linux).
//
// Why not the framework's fills: the view paints on every editor tick while
// the transport runs, and the framework's software renderer fills a path
// scan line by scan line through its edge table and blends each layer into
// the target image separately, pixel by pixel. The same frame from the
// framework's fills (`drawImageAt` of background and cycle picture,
// `fillPath` of the two silhouettes) against this compositor, measured with
// `varnel_ui_bench --benchmark_filter=ComposeFrame` (processor time per
// frame, median of three runs, 1x scale, on the 2-core development machine):
//   default size   968 x 170 pixels: framework 1.95 ms, compositor 0.26 ms
//   largest size  1828 x 694 pixels: framework 15.4 ms, compositor 2.3 ms
// about seven times less. Of the row loops, the AVX2 copies take about a
// third of the time of the baseline (SSE2) ones.
//
// Message thread only, like the view. A paint composes only the span its clip
// needs; the rest of the image keeps an earlier paint's pixels.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

class ViewCompositor
{
public:
    // Columns [column, columnEnd) and rows [row, rowEnd) of the frame.
    struct Span
    {
        int column = 0, columnEnd = 0, row = 0, rowEnd = 0;
    };

    // Sizes the frame to `width` x `height` device pixels (none when either
    // is 0); the base is black until setBase.
    void resize(int width, int height);
    int width() const noexcept { return frameWidth; }
    int height() const noexcept { return frameHeight; }

    // The background every frame starts from, from a premultiplied ARGB
    // image of the frame's size.
    void setBase(const juce::Image& image);
    // Starts the span's pixels from the base.
    void startFromBase(const Span& span) noexcept;
    // A level silhouette in `colour` (premultiplied ARGB) over the span: in
    // each column, the rows within halfHeights[column] of the centre line
    // `centre` (in frame rows), with a pixel of soft edge. `highest` is the
    // largest half-height; rows beyond it are not visited. `halfHeights`
    // holds one value per frame column.
    void addSilhouette(const float* halfHeights, float centre, float highest, std::uint32_t colour,
                       const Span& span) noexcept;
    // A premultiplied ARGB image of the frame's size over the span.
    void addImage(const juce::Image& image, const Span& span);
    // Writes the span into image().
    void finish(const Span& span);
    // The frame as the framework draws it: opaque RGB, frame-sized; invalid
    // while the frame is empty.
    const juce::Image& image() const noexcept { return frameImage; }

    // Colours a coverage mask: each pixel of `target` (premultiplied ARGB)
    // gets the opaque colour of its column, colours[x], at the coverage of
    // the same pixel of `coverage` (single channel, the same size) laid over
    // it; exact at coverage 0 and 255.
    static void colourByCoverage(const juce::Image& coverage, juce::Image& target, const std::uint32_t* colours);

private:
    std::uint32_t* rowOf(std::vector<std::uint32_t>& pixels, int y, const Span& span) noexcept;

    int frameWidth = 0, frameHeight = 0;
    std::vector<std::uint32_t> frame; // composed per paint
    std::vector<std::uint32_t> base;  // background and grid
    juce::Image frameImage;
};
