#pragma once
// Stand-in for the session-analytics library: it takes the same calls and
// records them in order; it sends nothing anywhere.
#include <string>
#include <vector>

namespace bm::game_analytics {

void configureBuild(const std::string& build);
void configureUserId(const std::string& userId);
void configureWritablePath(const std::string& path);
void initialize(const std::string& gameKey, const std::string& secretKey);
void startSession();
void endSession();
void onQuit();
void setEnabledEventSubmission(double flag);

// The calls made so far, one line each ("initialize", "startSession", ...,
// with the argument after a space where there is one; keys are not recorded).
std::vector<std::string> recordedCalls();
void clearRecordedCalls();

}  // namespace bm::game_analytics
