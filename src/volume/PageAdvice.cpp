#include "volume/PageAdvice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace cardenor {

namespace {

std::string readSetting(const char* path)
{
    std::ifstream file(path);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::string_view chosenSetting(std::string_view text)
{
    const auto open = text.find('[');
    if (open != std::string_view::npos) {
        const auto close = text.find(']', open + 1);
        if (close != std::string_view::npos) return text.substr(open + 1, close - open - 1);
    }
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool hugePagesHelp(std::string_view enabled, std::string_view defrag)
{
    if (chosenSetting(enabled) != "madvise") return false;
    const std::string_view d = chosenSetting(defrag);
    return d == "defer" || d == "never";
}

bool adviseHugePages()
{
    static const bool advise = [] {
        if (std::getenv("CARDENOR_SMALL_PAGES")) return false;
        if (std::getenv("CARDENOR_HUGE_PAGES")) return true;
        return hugePagesHelp(readSetting("/sys/kernel/mm/transparent_hugepage/enabled"),
                             readSetting("/sys/kernel/mm/transparent_hugepage/defrag"));
    }();
    return advise;
}

}  // namespace cardenor
