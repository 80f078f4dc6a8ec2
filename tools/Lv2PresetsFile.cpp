// Build step for the LV2 bundle: moves the presets the framework writes into
// manifest.ttl (one per program of the processor, each a program number in
// its state, which the wrapper's state restore hands to setCurrentProgram)
// into a presets file of their own, presets.ttl, as LV2 bundles keep them.
// The manifest keeps a short entry per preset (type, plug-in, label and
// `rdfs:seeAlso <presets.ttl>`), which is what a host lists without reading
// further.
//
// On the way it gives each preset a URI from its label ("Pulse: Four on the
// floor" becomes <PLUGIN#preset-pulse-four-on-the-floor>), in place of the
// framework's numbered ones: a host that remembers a preset by URI then
// finds the same preset after presets are added or reordered. It also writes
// each label as a Turtle string: the framework copies the program name
// between quotes as it is, so a quote or backslash in a name would break the
// file.
//
// A manifest without the framework's presets (a second run) is left alone.
// Usage: lv2-presets-file BUNDLE_FOLDER

#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct Preset
{
    std::string plugin; // the URI the preset applies to
    std::string label;  // as the framework wrote it, unescaped
    std::string state;  // the text inside `state:state [` ... `]`
};

bool read(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

bool write(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

std::string between(const std::string& text, std::size_t from, const std::string& start, const std::string& end)
{
    const auto begin = text.find(start, from);
    if (begin == std::string::npos)
        return {};
    const auto stop = text.find(end, begin + start.size());
    if (stop == std::string::npos)
        return {};
    return text.substr(begin + start.size(), stop - begin - start.size());
}

std::string turtleString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out + "\"";
}

// "Pulse: Four on the floor" -> "preset-pulse-four-on-the-floor"; letters and
// digits of ASCII only, every other run of characters one hyphen.
std::string slugOf(const std::string& label)
{
    std::string slug = "preset";
    bool hyphen = true;
    for (const unsigned char c : label)
    {
        if (std::isalnum(c) != 0 && c < 0x80)
        {
            if (hyphen)
                slug += '-';
            slug += static_cast<char>(std::tolower(c));
            hyphen = false;
        }
        else
            hyphen = true;
    }
    return slug;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: lv2-presets-file BUNDLE_FOLDER\n";
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string manifestPath = bundle + "/manifest.ttl";
    std::string manifest;
    if (!read(manifestPath, manifest))
    {
        std::cerr << "lv2-presets-file: cannot read " << manifestPath << "\n";
        return 1;
    }

    // The manifest's statements, each ending with a line that ends in " ."
    // (and starting with the empty line before it, if any); the framework's
    // presets are those of type pset:Preset with a state.
    std::vector<Preset> presets;
    std::string kept;
    std::size_t position = 0;
    while (position < manifest.size())
    {
        auto end = manifest.find(" .\n", position);
        end = end == std::string::npos ? manifest.size() : end + 3;
        const auto statement = manifest.substr(position, end - position);
        position = end;
        if (statement.find("\ta pset:Preset ;\n") == std::string::npos
            || statement.find("\tstate:state [") == std::string::npos)
        {
            kept += statement;
            continue;
        }
        const std::string labelEnd = "\" ;\n\tstate:state [";
        Preset preset;
        preset.plugin = between(statement, 0, "\tlv2:appliesTo <", "> ;\n");
        preset.label = between(statement, 0, "\trdfs:label \"", labelEnd);
        const auto stateAt = statement.find("\tstate:state [") + std::string("\tstate:state [").size();
        const auto stateEnd = statement.rfind(']');
        if (preset.plugin.empty() || preset.label.empty() || stateEnd == std::string::npos || stateEnd < stateAt)
        {
            std::cerr << "lv2-presets-file: a preset without a plug-in, a name or a state in " << manifestPath << ":"
                      << statement << "\n";
            return 1;
        }
        preset.state = statement.substr(stateAt, stateEnd - stateAt);
        presets.push_back(preset);
    }
    if (presets.empty())
        return 0;

    std::string file = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n";
    std::set<std::string> used;
    for (const auto& preset : presets)
    {
        auto slug = slugOf(preset.label);
        for (int n = 2; !used.insert(slug).second; ++n)
            slug = slugOf(preset.label) + "-" + std::to_string(n);
        const auto subject = "<" + preset.plugin + "#" + slug + ">\n";
        const auto heading = subject + "\ta pset:Preset ;\n\tlv2:appliesTo <" + preset.plugin + "> ;\n"
                             + "\trdfs:label " + turtleString(preset.label) + " ;\n";
        kept += heading + "\trdfs:seeAlso <presets.ttl> .\n\n";
        file += "\n" + heading + "\tstate:state [" + preset.state + "] .\n";
    }

    if (!write(bundle + "/presets.ttl", file) || !write(manifestPath, kept))
    {
        std::cerr << "lv2-presets-file: cannot write the presets into " << bundle << "\n";
        return 1;
    }
    return 0;
}
