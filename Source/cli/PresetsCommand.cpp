// `varnel presets`: the factory and user presets by category.

#include "cli/Command.h"

#include "plugin/Presets.h"

#include <ostream>

namespace varnel::cli
{

Runner definePresets(CLI::App& command)
{
    command.footer("Each preset with its pattern text; user presets after the factory ones.");
    return [](std::ostream& out, std::ostream&) {
        const auto user = loadUserPresets();
        juce::String category;
        for (const auto* list : {&factoryPresets(), &user})
        {
            for (const auto& preset : *list)
            {
                if (preset.category != category)
                {
                    category = preset.category;
                    out << category.toStdString() << "\n";
                }
                // A text of several lines (definitions) keeps its lines, under the first.
                const auto pattern = preset.pattern.replace("\n", "\n" + juce::String::repeatedString(" ", 26));
                out << "  " << preset.name.paddedRight(' ', 22).toStdString() << "  " << pattern.toStdString() << "\n";
            }
        }
        if (user.empty())
            out << "(no user presets in " << userPresetFolder().getFullPathName().toStdString() << ")\n";
        return 0;
    };
}

} // namespace varnel::cli
