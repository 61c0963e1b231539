#pragma once
// The achievements a finished story earned, read from the script's tables:
// "vars" holds the game variables, "trophies" the value of each variable that
// earns its achievement.
#include <string>
#include <vector>

namespace fv {

// For every "vars" entry with a string name and a number whose whole part is
// above 0, in table order: when "trophies" holds a number under that name
// with the same whole part, the name's last three characters (the
// achievement's API name). Names shorter than that are skipped. Empty
// without a script state or either table.
std::vector<std::string> earnedAchievementSuffixes();

}  // namespace fv
