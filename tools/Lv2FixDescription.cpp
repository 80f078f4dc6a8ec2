// Build step for the LV2 bundle: corrects two things in the dsp.ttl this
// framework version writes, and leaves every other byte as it is.
//
// Scale points: the framework describes the scale points of a discrete
// parameter with normalised values (0 to 1) while its minimum, maximum and
// default are in the parameter's own units, and the wrapper reads a value a
// host sends in those units. A host that offers the scale points as a menu
// would then set "4 bars" as 1, which reads "2 beats". This rewrites the scale
// points of every parameter with an integer range of exactly as many steps as
// it has points to the values min, min + 1, ..., max.
//
// Side-chain ports: the framework has no way to say that an input bus is a
// side-chain. Every audio port of each input group named on the command line
// gets `lv2:portProperty lv2:isSideChain`, so a host that knows the property
// counts only the other inputs as the plug-in's main input. Naming a group the
// file does not have is an error (a renamed bus must not go unmarked).
//
// Usage: lv2-fix-description BUNDLE/dsp.ttl [SIDE_CHAIN_GROUP_NAME...]

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
bool numberAfter(const std::string& block, const std::string& key, double& value)
{
    const auto at = block.find(key);
    if (at == std::string::npos)
        return false;
    try
    {
        value = std::stod(block.substr(at + key.size()));
    }
    catch (...)
    {
        return false;
    }
    return std::isfinite(value);
}

std::string fixScalePoints(std::string block)
{
    double minimum = 0.0;
    double maximum = 0.0;
    if (block.find("lv2:scalePoint") == std::string::npos || !numberAfter(block, "lv2:minimum ", minimum)
        || !numberAfter(block, "lv2:maximum ", maximum) || minimum != std::floor(minimum)
        || maximum != std::floor(maximum) || maximum <= minimum)
        return block;

    const std::string key = "rdf:value ";
    std::vector<std::size_t> values;
    for (auto at = block.find(key); at != std::string::npos; at = block.find(key, at + key.size()))
        values.push_back(at + key.size());
    if (static_cast<double>(values.size()) != maximum - minimum + 1.0)
        return block;

    for (std::size_t i = values.size(); i-- > 0;)
    {
        const auto start = values[i];
        const auto end = block.find_first_of(" ;\n", start);
        const auto replacement = std::to_string(static_cast<long long>(minimum) + static_cast<long long>(i));
        block.replace(start, end - start, replacement);
    }
    return block;
}

// The subject ("plug:input_group_2") of a top-level description that is an
// input group named `name`, or an empty string.
std::string inputGroupSymbol(const std::string& block, const std::string& name)
{
    if (block.find("\ta pg:InputGroup ;\n") == std::string::npos
        || block.find("\tlv2:name \"" + name + "\" ;\n") == std::string::npos)
        return {};
    const auto subjectStart = block.find("plug:");
    return block.substr(subjectStart, block.find('\n', subjectStart) - subjectStart);
}

// Inserts the side-chain property after every port's line `pg:group SUBJECT ;`
// (once: a second run on the same file changes nothing) and returns how many
// ports carry it.
int markSideChainPorts(std::string& text, const std::string& subject)
{
    const std::string groupLine = "\t\tpg:group " + subject + " ;\n";
    const std::string property = "\t\tlv2:portProperty lv2:isSideChain ;\n";
    int marked = 0;
    for (auto at = text.find(groupLine); at != std::string::npos; at = text.find(groupLine, at))
    {
        at += groupLine.size();
        if (text.compare(at, property.size(), property) != 0)
            text.insert(at, property);
        at += property.size();
        ++marked;
    }
    return marked;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: lv2-fix-description BUNDLE/dsp.ttl [SIDE_CHAIN_GROUP_NAME...]\n";
        return 2;
    }
    const std::vector<std::string> sideChainNames(argv + 2, argv + argc);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::cerr << "lv2-fix-description: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    // Top-level descriptions (parameters, groups) start with "plug:" at the
    // start of a line and end with " .\n".
    std::string result;
    std::vector<std::string> sideChainSubjects(sideChainNames.size());
    std::size_t position = 0;
    while (position < text.size())
    {
        const auto start = text.find("\nplug:", position);
        if (start == std::string::npos)
        {
            result += text.substr(position);
            break;
        }
        const auto end = text.find(" .\n", start);
        if (end == std::string::npos)
        {
            result += text.substr(position);
            break;
        }
        const auto block = text.substr(start, end - start);
        for (std::size_t i = 0; i < sideChainNames.size(); ++i)
            if (const auto subject = inputGroupSymbol(block, sideChainNames[i]); !subject.empty())
                sideChainSubjects[i] = subject;
        result += text.substr(position, start - position);
        result += fixScalePoints(block);
        position = end;
    }

    for (std::size_t i = 0; i < sideChainNames.size(); ++i)
    {
        if (sideChainSubjects[i].empty() || markSideChainPorts(result, sideChainSubjects[i]) == 0)
        {
            std::cerr << "lv2-fix-description: no audio input group \"" << sideChainNames[i] << "\" with ports in "
                      << argv[1] << "\n";
            return 1;
        }
    }

    if (result != text)
    {
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << result;
        if (!out)
        {
            std::cerr << "lv2-fix-description: cannot write " << argv[1] << "\n";
            return 1;
        }
    }
    return 0;
}
