#include "ui/ViewCompositor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace
{
// Each byte of a premultiplied pixel times w / 256, for w in 0..256.
inline std::uint32_t scaled(std::uint32_t pixel, std::uint32_t w) noexcept
{
    const std::uint32_t rb = (((pixel & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const std::uint32_t ag = (((pixel >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return rb | ag;
}

// The row loops below are branch-free, so the compiler vectorises them; on
// x86-64 Linux an AVX2 copy is picked at load time where the processor has
// it. Not in sanitizer builds: the copy is picked by a resolver that the
// loader runs before the sanitizer's run-time is set up, and the
// instrumented resolver crashes the program at start.
#if defined(__linux__) && defined(__x86_64__) && defined(__has_attribute) && !defined(VARNEL_SANITIZED_BUILD)
#if __has_attribute(target_clones)
#define VARNEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef VARNEL_VECTOR_CLONES
#define VARNEL_VECTOR_CLONES
#endif

// Each opaque colour at its coverage (0..255) over the premultiplied pixel
// below.
VARNEL_VECTOR_CLONES void colourRow(const juce::uint8* __restrict cover, std::uint32_t* __restrict row,
                                    const std::uint32_t* __restrict colours, int width) noexcept
{
    for (int x = 0; x < width; ++x)
    {
        const std::uint32_t a = cover[x];
        const std::uint32_t w = a + (a >> 7); // 0..256
        row[x] = scaled(colours[x], w) + scaled(row[x], 256u - w);
    }
}

// A premultiplied row drawn over another.
VARNEL_VECTOR_CLONES void overRow(std::uint32_t* __restrict row, const std::uint32_t* __restrict above,
                                  int width) noexcept
{
    for (int x = 0; x < width; ++x)
    {
        const std::uint32_t a = above[x] >> 24;
        row[x] = above[x] + scaled(row[x], 256u - (a + (a >> 7)));
    }
}

// One row of a level silhouette: a premultiplied colour over the row where
// the row's distance from the centre line is within the column's half-height,
// with a pixel of soft edge.
VARNEL_VECTOR_CLONES void silhouetteRow(std::uint32_t* __restrict row, const float* __restrict halfHeights,
                                        float distance, std::uint32_t colour, int width) noexcept
{
    const float offset = (0.5f - distance) * 256.0f;
    for (int x = 0; x < width; ++x)
    {
        // Coverage in 0..256: 256 inside, 0 outside, a ramp over the edge pixel.
        const int cover = std::min(std::max(static_cast<int>(halfHeights[x] * 256.0f + offset), 0), 256);
        const std::uint32_t src = scaled(colour, static_cast<std::uint32_t>(cover));
        const std::uint32_t a = src >> 24;
        row[x] = src + scaled(row[x], 256u - (a + (a >> 7)));
    }
}

// Opaque premultiplied pixels to the framework's three-byte layout. Where
// that layout is the first three bytes of a little-endian ARGB word, each
// pixel is one four-byte store that the next one partly overwrites.
void toRgbRow(const std::uint32_t* row, juce::uint8* out, int width) noexcept
{
    if constexpr (juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2
                  && std::endian::native == std::endian::little)
    {
        int x = 0;
        for (; x + 1 < width; ++x)
            std::memcpy(out + 3 * x, row + x, 4);
        if (x < width)
            std::memcpy(out + 3 * x, row + x, 3);
    }
    else
    {
        for (int x = 0; x < width; ++x, out += 3)
        {
            const std::uint32_t p = row[x];
            out[juce::PixelRGB::indexR] = static_cast<juce::uint8>(p >> 16);
            out[juce::PixelRGB::indexG] = static_cast<juce::uint8>(p >> 8);
            out[juce::PixelRGB::indexB] = static_cast<juce::uint8>(p);
        }
    }
}
} // namespace

void ViewCompositor::resize(int width, int height)
{
    frameWidth = std::max(width, 0);
    frameHeight = std::max(height, 0);
    frame.assign(static_cast<std::size_t>(frameWidth) * static_cast<std::size_t>(frameHeight), 0u);
    base.assign(frame.size(), 0u);
    frameImage = frame.empty()
                     ? juce::Image()
                     : juce::Image(juce::Image::RGB, frameWidth, frameHeight, false, juce::SoftwareImageType());
}

std::uint32_t* ViewCompositor::rowOf(std::vector<std::uint32_t>& pixels, int y, const Span& span) noexcept
{
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frameWidth)
           + static_cast<std::size_t>(span.column);
}

void ViewCompositor::setBase(const juce::Image& image)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    jassert(pixels.width == frameWidth && pixels.height == frameHeight && pixels.pixelStride == 4);
    const Span whole{0, frameWidth, 0, frameHeight};
    for (int y = 0; y < frameHeight; ++y)
        std::memcpy(rowOf(base, y, whole), pixels.getLinePointer(y),
                    static_cast<std::size_t>(frameWidth) * sizeof(std::uint32_t));
}

void ViewCompositor::startFromBase(const Span& span) noexcept
{
    const auto bytes = static_cast<std::size_t>(span.columnEnd - span.column) * sizeof(std::uint32_t);
    for (int y = span.row; y < span.rowEnd; ++y)
        std::memcpy(rowOf(frame, y, span), rowOf(base, y, span), bytes);
}

void ViewCompositor::addSilhouette(const float* halfHeights, float centre, float highest, std::uint32_t colour,
                                   const Span& span) noexcept
{
    if (highest <= 0.0f)
        return;
    const int firstRow = std::clamp(static_cast<int>(std::floor(centre - highest)) - 1, span.row, span.rowEnd);
    const int endRow = std::clamp(static_cast<int>(std::ceil(centre + highest)) + 1, firstRow, span.rowEnd);
    for (int row = firstRow; row < endRow; ++row)
        silhouetteRow(rowOf(frame, row, span), halfHeights + span.column,
                      std::abs(static_cast<float>(row) + 0.5f - centre), colour, span.columnEnd - span.column);
}

void ViewCompositor::addImage(const juce::Image& image, const Span& span)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    jassert(pixels.width == frameWidth && pixels.height == frameHeight && pixels.pixelStride == 4);
    for (int y = span.row; y < span.rowEnd; ++y)
        overRow(rowOf(frame, y, span), reinterpret_cast<const std::uint32_t*>(pixels.getLinePointer(y)) + span.column,
                span.columnEnd - span.column);
}

void ViewCompositor::finish(const Span& span)
{
    if (!frameImage.isValid())
        return;
    juce::Image::BitmapData pixels(frameImage, juce::Image::BitmapData::writeOnly);
    jassert(pixels.pixelStride == 3);
    for (int y = span.row; y < span.rowEnd; ++y)
        toRgbRow(rowOf(frame, y, span), pixels.getLinePointer(y) + 3 * span.column, span.columnEnd - span.column);
}

void ViewCompositor::colourByCoverage(const juce::Image& coverage, juce::Image& target, const std::uint32_t* colours)
{
    const juce::Image::BitmapData mask(coverage, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData pixels(target, juce::Image::BitmapData::readWrite);
    jassert(pixels.pixelStride == 4 && mask.pixelStride == 1 && mask.width == pixels.width
            && mask.height == pixels.height);
    for (int y = 0; y < pixels.height; ++y)
        colourRow(mask.getLinePointer(y), reinterpret_cast<std::uint32_t*>(pixels.getLinePointer(y)), colours,
                  pixels.width);
}
