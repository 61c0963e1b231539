#pragma once
// Local stand-in for the achievements platform. Its state lives in a JSON
// file: the application id, whether the user is logged on, and the
// achievements with their unlocked state, which storing writes back.
// Switches in the same file make start-up fail ("available": false), log the
// user off ("logged_on": false) or answer stats for another game
// ("wrong_game_id": true). Overlay requests are recorded.
//
// {"app_id": 2024, "logged_on": true,
//  "achievements": [{"name": "T01", "display_name": "...", "description": "...", "achieved": false}]}
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bm::steam {

inline constexpr int kUserStatsReceived = 1101;
inline constexpr int kUserStatsStored = 1102;
inline constexpr int kUserAchievementStored = 1103;
inline constexpr int kResultOk = 1;
inline constexpr int kResultFail = 2;

// What every callback carries; the meaning of the fields follows the id.
struct CallbackData {
  uint64_t gameId = 0;
  int result = kResultOk;
  std::string achievementName;  // user achievement stored
};
using Callback = std::function<void(const CallbackData&)>;
using CallbackHandle = int;

// Reads the state file (else the template, the first store then writes the
// state file). False, and nothing available, when neither can be read or
// the file says "available": false.
bool init(const std::string& stateFile, const std::string& templateFile = "");
void shutdown();
bool isInitialized();

uint32_t appId();
bool loggedOn();

CallbackHandle registerCallback(int callbackId, Callback callback);
void unregisterCallback(CallbackHandle handle);
// Delivers the callbacks raised since the last call, in order, on this thread.
void runCallbacks();

// Raises the stats-received callback (result OK when logged on).
bool requestCurrentStats();
uint32_t numAchievements();
std::string achievementName(uint32_t index);
// attribute "name" or "desc"; "" for anything else or an unknown achievement.
std::string achievementDisplayAttribute(const std::string& apiName, const std::string& attribute);
bool achievement(const std::string& apiName, bool& achieved);
bool setAchievement(const std::string& apiName);
// Writes the unlocked state to the state file and raises the stored callbacks.
bool storeStats();
bool activateGameOverlay(const std::string& page);

// For tests: overlay pages requested, and achievements set, since init.
std::vector<std::string> overlayRequests();
std::vector<std::string> setAchievementCalls();
int storeStatsCalls();

}  // namespace bm::steam
