#include "plugin/Presets.h"

#include "plugin/Params.h"

#include "VarnelAssets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{
// A number from a preset file as the framework converts it, taken as it is
// where the target type can hold it: beyond a float's range it is that
// range's infinity, beyond an int's range the nearest int, and a value that
// is not a number (text such as "nan") gives the default. A plain conversion
// of such values is undefined behaviour.
float floatOf(const juce::var& v, const char* key, float fallback)
{
    const auto value = static_cast<double>(v.getProperty(key, fallback));
    if (std::isnan(value))
        return fallback;
    if (std::abs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

int intOf(const juce::var& v, const char* key, int fallback)
{
    const juce::var& value = v.getProperty(key, fallback);
    if (value.isInt() || value.isBool())
        return static_cast<int>(value);
    const auto number = static_cast<double>(value);
    if (std::isnan(number))
        return fallback;
    return static_cast<int>(std::clamp(number, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// Replaces `file` with `text` ("\n" written as "\r\n", no byte-order mark)
// through a temporary file beside it that is moved over it only once every
// byte is known to be on disk, so a failed write (a full disk, a folder that
// cannot be written) leaves the previous file intact and no file behind. The
// framework's replaceWithText does not check its write and would move a
// truncated file into place.
bool replaceFileChecked(const juce::File& file, const juce::String& text)
{
    const auto bytes = text.replace("\n", "\r\n").toStdString();
    juce::TemporaryFile temporary(file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk() || !out.write(bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    if (temporary.getFile().getSize() != static_cast<juce::int64>(bytes.size()))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}
// A user file's JSON, or void when it is not JSON the framework can read
// safely: its reader adds up a number's digits in a 64-bit integer before it
// looks for a decimal point or an exponent, which overflows from the 19th
// digit on, and an exponent's digits in an int, which can overflow from the
// 10th on, so a text with such a run of digits outside strings is treated as
// unreadable.
juce::var parseUserJson(const juce::String& text)
{
    bool inString = false;
    bool inExponent = false; // the digits counted follow an 'e' and its sign
    int digits = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (c == '\\')
                ++p; // the escaped character is never the string's end
            else if (c == '"')
                inString = false;
            if (p.isEmpty())
                break;
            continue;
        }
        inString = c == '"';
        if (juce::CharacterFunctions::isDigit(c))
        {
            if (++digits > (inExponent ? 9 : 18))
                return {};
            continue;
        }
        inExponent = c == 'e' || c == 'E' || (inExponent && digits == 0 && (c == '+' || c == '-'));
        digits = 0;
    }
    return juce::JSON::parse(text);
}

// A setting at its parameter's step: the range's interval, else a
// hundred-thousandth of the range (far below what the knobs show or anyone
// hears), as a decimal number; a whole number as an integer.
juce::var atStep(params::Param param, float value)
{
    const auto& row = params::kTable[param];
    const double step =
        row.interval > 0.0f ? static_cast<double>(row.interval) : static_cast<double>(row.end - row.start) * 1e-5;
    const int decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 9);
    const double scale = std::pow(10.0, decimals);
    const double stepped = std::round(static_cast<double>(value) * scale) / scale;
    if (std::isfinite(stepped) && stepped == std::floor(stepped) && std::abs(stepped) < 1e9)
        return static_cast<int>(stepped);
    return stepped;
}

} // namespace

Preset presetFromJson(const juce::var& v)
{
    Preset p;
    if (!v.isObject())
        return p;
    p.category = v.getProperty("category", p.category).toString();
    p.name = v.getProperty("name", p.name).toString();
    p.pattern = v.getProperty("pattern", p.pattern).toString();
    p.attack = floatOf(v, "attack", p.attack);
    p.release = floatOf(v, "release", p.release);
    p.length = floatOf(v, "length", p.length);
    p.swing = floatOf(v, "swing", p.swing);
    p.drift = floatOf(v, "drift", p.drift);
    p.mix = floatOf(v, "mix", p.mix);
    p.cycle = intOf(v, "cycle", p.cycle);
    p.driftVary = static_cast<bool>(v.getProperty("driftVary", p.driftVary));
    p.dynamics = floatOf(v, "dynamics", p.dynamics);
    p.stereo = floatOf(v, "stereo", p.stereo);
    p.filter = floatOf(v, "filter", p.filter);
    p.evolve = intOf(v, "evolve", p.evolve);
    return p;
}

juce::var presetToJson(const Preset& p)
{
    auto* object = new juce::DynamicObject();
    juce::var result(object);
    object->setProperty("category", p.category);
    object->setProperty("name", p.name);
    object->setProperty("pattern", p.pattern);
    const auto number = [object](const char* key, params::Param param, float value) {
        if (!std::isnan(value))
            object->setProperty(key, atStep(param, value));
    };
    number("attack", params::attack, p.attack);
    number("release", params::release, p.release);
    number("length", params::length, p.length);
    number("swing", params::swing, p.swing);
    number("drift", params::drift, p.drift);
    number("mix", params::mix, p.mix);
    object->setProperty("cycle", p.cycle);
    object->setProperty("driftVary", p.driftVary);
    number("dynamics", params::dynamics, p.dynamics);
    number("stereo", params::stereo, p.stereo);
    number("filter", params::filter, p.filter);
    if (p.evolve >= 0)
        object->setProperty("evolve", p.evolve);
    return result;
}

const std::vector<Preset>& factoryPresets()
{
    static const std::vector<Preset> presets = [] {
        std::vector<Preset> list;
        const auto root =
            juce::JSON::parse(juce::String::fromUTF8(VarnelAssets::presets_json, VarnelAssets::presets_jsonSize));
        if (const auto* array = root.getProperty("presets", {}).getArray())
        {
            for (const auto& entry : *array)
            {
                auto preset = presetFromJson(entry);
                if (std::isnan(preset.dynamics))
                    preset.dynamics = 1.0f;
                if (preset.name.isNotEmpty() && preset.pattern.isNotEmpty())
                    list.push_back(std::move(preset));
            }
        }
        return list;
    }();
    return presets;
}

juce::File appDataFolder(const juce::String& productName)
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Application Support")
        .getChildFile("Orvane Audio")
        .getChildFile(productName);
}

juce::File userPresetFolder() { return appDataFolder("Varnel").getChildFile("Presets"); }

std::vector<Preset> loadUserPresets(const juce::File& folder)
{
    std::vector<Preset> list;
    if (!folder.isDirectory())
        return list;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
    {
        const auto parsed = parseUserJson(file.loadFileAsString());
        if (!parsed.isObject())
            continue;
        auto preset = presetFromJson(parsed);
        if (preset.name.isEmpty())
            preset.name = file.getFileNameWithoutExtension();
        preset.category = "User";
        if (preset.pattern.isNotEmpty())
            list.push_back(std::move(preset));
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Preset& a, const Preset& b) { return a.name.compareIgnoreCase(b.name) < 0; });
    return list;
}

std::vector<Preset> loadUserPresets() { return loadUserPresets(userPresetFolder()); }

juce::File writeUserPreset(const Preset& preset, const juce::File& folder)
{
    if (!folder.createDirectory().wasOk() || !folder.isDirectory())
        return {};
    const auto fileName = juce::File::createLegalFileName(preset.name);
    if (fileName.isEmpty())
        return {};
    // Two names can make the same file name ("My/Gate", "MyGate"): a file
    // that holds another preset is left alone and the first free
    // "<name> N.json" is taken; a preset of the same name is replaced.
    const auto holdsOtherPreset = [&preset](const juce::File& candidate) {
        if (!candidate.existsAsFile())
            return false;
        const auto parsed = parseUserJson(candidate.loadFileAsString());
        return parsed.isObject() && presetFromJson(parsed).name != preset.name;
    };
    auto file = folder.getChildFile(fileName + ".json");
    for (int n = 2; holdsOtherPreset(file) && n < 10000; ++n)
        file = folder.getChildFile(fileName + " " + juce::String(n) + ".json");
    if (file.isDirectory() || holdsOtherPreset(file))
        return {};
    const auto text = juce::JSON::toString(presetToJson(preset), false, 15);
    if (!replaceFileChecked(file, text))
        return {};
    return file;
}
