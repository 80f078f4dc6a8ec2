// Build step for the LV2 bundle: this framework version describes the scale
// points of a discrete parameter with normalised values (0 to 1) while its
// minimum, maximum and default are in the parameter's own units, and the
// wrapper reads a value a host sends in those units. A host that offers the
// scale points as a menu would then set "4 bars" as 1, which reads "2 beats".
// This rewrites, in dsp.ttl, the scale points of every parameter with an
// integer range of exactly as many steps as it has points to the values
// min, min + 1, ..., max. Anything else is left as it is.
//
// Usage: lv2-scale-points BUNDLE/dsp.ttl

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

std::string fixBlock(std::string block)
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
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: lv2-scale-points BUNDLE/dsp.ttl\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::cerr << "lv2-scale-points: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    // Parameter descriptions start with "plug:" at the start of a line and end
    // with " .\n".
    std::string result;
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
        result += text.substr(position, start - position);
        result += fixBlock(text.substr(start, end - start));
        position = end;
    }

    if (result != text)
    {
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << result;
        if (!out)
        {
            std::cerr << "lv2-scale-points: cannot write " << argv[1] << "\n";
            return 1;
        }
    }
    return 0;
}
