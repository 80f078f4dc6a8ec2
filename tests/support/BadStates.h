#pragma once

// State blocks that are broken or hostile, with what restoring each must do:
// shared by the processor's state tests and the standalone's state-file
// tests, which read files through the same reader.

#include "plugin/VarnelProcessor.h"

#include <vector>

namespace testsupport
{

inline juce::MemoryBlock savedState(VarnelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline juce::MemoryBlock blockOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

// A state as the processor saves it, with `pattern` as its text.
inline juce::MemoryBlock stateWithPattern(const juce::String& pattern)
{
    VarnelProcessor source;
    const auto saved = savedState(source);
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    xml->setAttribute("pattern", pattern);
    return blockOf(*xml);
}

inline juce::MemoryBlock randomBytes(std::size_t size, juce::int64 seed)
{
    juce::MemoryBlock block(size);
    juce::Random random(seed);
    random.fillBitsRandomly(block.getData(), size);
    return block;
}

struct BadState
{
    enum class Outcome
    {
        ignored, // not a state: nothing changes, the whole saved state is as before
        refused  // a state whose text does not parse: stored with its message,
                 // the last good pattern plays on
    };
    const char* what;
    juce::MemoryBlock data;
    Outcome outcome;
};

inline std::vector<BadState> badStates()
{
    using Outcome = BadState::Outcome;
    const auto good = stateWithPattern("x ~ x x");
    auto truncated = good;
    truncated.setSize(good.getSize() / 2);
    auto tornTail = good; // the length field promises more than there is
    tornTail.setSize(good.getSize() - 3);
    auto cutInParameters = good; // cut right after the fifth parameter
    {
        const auto text =
            juce::String::fromUTF8(static_cast<const char*>(good.getData()) + 8, static_cast<int>(good.getSize()) - 9);
        int at = 0;
        for (int n = 0; n < 6; ++n)
            at = text.indexOf(at + 1, "<PARAM");
        cutInParameters.setSize(static_cast<std::size_t>(8 + std::max(at, 1)));
    }
    auto notUtf8 = good; // a lead byte without its continuation inside the XML text
    static_cast<char*>(notUtf8.getData())[8 + 20] = static_cast<char>(0xc3);
    static_cast<char*>(notUtf8.getData())[8 + 21] = '(';
    juce::XmlElement foreign("VST3PluginState");
    foreign.createNewChildElement("IComponent")->addTextElement("AAAA");
    juce::MemoryBlock headerThenNoise = blockOf(juce::XmlElement("STATE"));
    headerThenNoise.setSize(8);
    headerThenNoise.append(randomBytes(10 * 1024 * 1024, 2).getData(), 10 * 1024 * 1024);
    juce::String longText;
    for (int i = 0; i < 25000; ++i)
        longText << "x [~";
    const char invalidUtf8[] = "x \xff\xfe ~ \xc3\x28 x";

    std::vector<BadState> cases;
    cases.push_back({"empty", {}, Outcome::ignored});
    cases.push_back({"truncated in half", truncated, Outcome::ignored});
    cases.push_back({"truncated by three bytes", tornTail, Outcome::ignored});
    cases.push_back({"truncated after the fifth parameter", cutInParameters, Outcome::ignored});
    cases.push_back({"a state whose text is not UTF-8", notUtf8, Outcome::ignored});
    cases.push_back({"another plug-in's XML", blockOf(foreign), Outcome::ignored});
    cases.push_back({"10 MB of random bytes", randomBytes(10 * 1024 * 1024, 1), Outcome::ignored});
    cases.push_back({"a state header, then 10 MB of noise", headerThenNoise, Outcome::ignored});
    cases.push_back({"non-UTF-8 bytes", juce::MemoryBlock(invalidUtf8, sizeof(invalidUtf8)), Outcome::ignored});
    cases.push_back({"a pattern of 100,000 characters", stateWithPattern(longText), Outcome::refused});
    cases.push_back({"a pattern with non-UTF-8 bytes",
                     stateWithPattern(juce::String(juce::CharPointer_UTF8(invalidUtf8))), Outcome::refused});
    return cases;
}

} // namespace testsupport
