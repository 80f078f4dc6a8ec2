// Reads and seeds the standalone application's settings file for the tests
// of the built program.
//   seed FILE PATTERN MIX [X Y]  writes a plug-in state holding only the
//                               pattern and the mix (and a window position)
//   show FILE [ID ...]          prints the saved state and position, one
//                               "key=value" a line, and the value of each
//                               parameter named after the file
//   png PPM PNG X Y             converts a window picture (binary PPM) to PNG
//                               and prints the colour at (X, Y) as "rrggbb"

#include "plugin/VarnelProcessor.h"
#include "standalone/StandaloneParts.h"

#include <iostream>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args(argv + 1, argc - 1);
    if (args.size() < 2)
        return 2;
    juce::PropertiesFile settings(juce::File(args[1]), orvane::standalone::settingsOptions());

    if (args[0] == "seed" && args.size() >= 4)
    {
        juce::XmlElement state("STATE");
        state.setAttribute("pattern", args[2]);
        auto* mix = state.createNewChildElement("PARAM");
        mix->setAttribute("id", "mix");
        mix->setAttribute("value", args[3].getDoubleValue());
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary(state, data);
        settings.setValue("filterState", data.toBase64Encoding());
        if (args.size() >= 6)
        {
            settings.setValue("windowX", args[4].getIntValue());
            settings.setValue("windowY", args[5].getIntValue());
        }
        return settings.saveIfNeeded() ? 0 : 1;
    }
    if (args[0] == "png" && args.size() >= 5)
    {
        juce::MemoryBlock data;
        if (!juce::File(args[1]).loadFileAsData(data))
            return 1;
        // "P6\n<width> <height>\n255\n" and then the pixels.
        const auto* bytes = static_cast<const char*>(data.getData());
        const auto header =
            juce::StringArray::fromTokens(juce::String(bytes, std::min<size_t>(data.getSize(), 64)), " \n", "");
        const int width = header[1].getIntValue(), height = header[2].getIntValue();
        const auto start = data.getSize() - static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
        if (width <= 0 || height <= 0 || start >= data.getSize())
            return 1;
        juce::Image image(juce::Image::RGB, width, height, false);
        const auto* p = reinterpret_cast<const juce::uint8*>(bytes) + start;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, p += 3)
                image.setPixelAt(x, y, juce::Colour(p[0], p[1], p[2]));
        juce::File png(args[2]);
        png.deleteFile();
        juce::FileOutputStream out(png);
        if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, out))
            return 1;
        std::cout << image.getPixelAt(args[3].getIntValue(), args[4].getIntValue()).toDisplayString(false).toLowerCase()
                  << "\n";
        return 0;
    }
    if (args[0] == "show")
    {
        juce::MemoryBlock data;
        if (!data.fromBase64Encoding(settings.getValue("filterState")))
            return 1;
        const auto xml = juce::AudioProcessor::getXmlFromBinary(data.getData(), (int)data.getSize());
        if (xml == nullptr)
            return 1;
        std::cout << "pattern=" << xml->getStringAttribute("pattern") << "\n";
        std::cout << "params=" << xml->getNumChildElements() << "\n";
        const auto valueOf = [&xml](const juce::String& id) {
            for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
                if (param->getStringAttribute("id") == id)
                    return param->getStringAttribute("value");
            return juce::String("none");
        };
        if (valueOf("mix") != "none")
            std::cout << "mix=" << valueOf("mix").getDoubleValue() << "\n";
        if (settings.containsKey("windowX") && settings.containsKey("windowY"))
            std::cout << "window=" << settings.getIntValue("windowX") << "," << settings.getIntValue("windowY") << "\n";
        for (int i = 2; i < args.size(); ++i)
            std::cout << args[i] << "=" << valueOf(args[i]) << "\n";
        return 0;
    }
    return 2;
}
