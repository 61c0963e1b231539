#pragma once
// The text and subtitle service: string tables per language filled from the
// localisation files, the current text and audio languages (kept in the
// user's settings), and the subtitle tracks of the clips that play.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/event_manager.h"
#include "framework/language_table.h"
#include "framework/localization_files.h"
#include "framework/manager.h"
#include "framework/subtitles.h"
#include "platform/threads.h"

namespace bm {

class LocalizationManager : public Manager, public EventResponder {
 public:
  virtual void load(const std::string& basePath) = 0;
  virtual bool writeStrings(const std::string& path) = 0;
  virtual bool isModified() const = 0;
  virtual LanguageId getTextLanguage() const = 0;
  virtual LanguageId getAudioLanguage() const = 0;
  virtual LanguageId languageFromCode(const char* code) const = 0;
  virtual LanguageId languageFromName(const char* name) const = 0;
  virtual LanguageId languageFromSettingKey(uint32_t keyId) const = 0;
  virtual std::string makeUniqueKey(const char* prefix, int index) const = 0;
  virtual void setTextLanguage(LanguageId languageId) = 0;
  virtual void setAudioLanguage(LanguageId languageId) = 0;
  virtual std::string getText(uint32_t keyId, LanguageId languageId) = 0;
  virtual std::string getText(uint32_t keyId) = 0;
  virtual std::string getText(const std::string& key, LanguageId languageId) = 0;
  virtual std::string getText(const std::string& key) = 0;
  virtual void setText(const std::string& key, std::string text, LanguageId languageId) = 0;
  virtual void setText(const std::string& key, std::string text) = 0;
  virtual const std::vector<std::string>& getShownSubtitles() const = 0;
  virtual int64_t getFirstSubtitleStart(uint32_t keyId) = 0;
  virtual uint64_t setUniqueName(const std::string& name) = 0;
  virtual const std::string& getUniqueName() const = 0;
  virtual uint32_t setSubsectionName(const std::string& name) = 0;
  virtual const std::string& getSubsectionName() const = 0;
  virtual bool isRightToLeft() const = 0;
  virtual std::vector<std::string> getKeyTexts() const = 0;
  virtual int getKeyIndex(uint32_t keyId) const = 0;
  virtual void updateSubtitles(float dt) = 0;
  virtual void toggleSubtitles() = 0;
  virtual void setSubtitlesEnabled(bool enabled) = 0;
  virtual bool areSubtitlesEnabled() const = 0;
  virtual void setSubtitleSyncTimer(uint32_t keyId, std::string timerName) = 0;
  virtual SubtitleTracks& getSubtitleTracks() = 0;
  virtual void clearSubtitleTracks() = 0;
};

class LocalizationManagerImplementation : public LocalizationManager {
 public:
  // Flags and names the manager and subscribes it to "clipPlayed" and
  // "clipEnded" when the event manager exists.
  LocalizationManagerImplementation();
  // Waits for a load still running: it writes into this object.
  ~LocalizationManagerImplementation() override;

  bool init() override;
  void shutdown() override;
  void reset() override;
  void onEvent(EventId id, const EventArgs& args) override;

  // Starts a load thread unless basePath is empty or equal to the loaded
  // path (the last JSON file read, so the same base path loads again). A
  // load still running is waited for first.
  void load(const std::string& basePath) override;
  // Writes the string tables as a localisation JSON file (data folder) when
  // modified. False when the write failed; modified then stays set.
  bool writeStrings(const std::string& path) override;
  bool isModified() const override { return m_modified; }
  LanguageId getTextLanguage() const override { return m_textLanguage; }
  LanguageId getAudioLanguage() const override { return m_audioLanguage; }
  // kInvalidLanguage for a code outside the table: change no language then.
  LanguageId languageFromCode(const char* code) const override;
  LanguageId languageFromName(const char* name) const override;
  LanguageId languageFromSettingKey(uint32_t keyId) const override;
  std::string makeUniqueKey(const char* prefix, int index) const override;
  void setTextLanguage(LanguageId languageId) override;
  void setAudioLanguage(LanguageId languageId) override;
  // Each waits until the localisation files have been read.
  std::string getText(uint32_t keyId, LanguageId languageId) override;
  std::string getText(uint32_t keyId) override;
  std::string getText(const std::string& key, LanguageId languageId) override;
  std::string getText(const std::string& key) override;
  void setText(const std::string& key, std::string text, LanguageId languageId) override;
  void setText(const std::string& key, std::string text) override;
  const std::vector<std::string>& getShownSubtitles() const override { return m_shownSubtitles; }
  int64_t getFirstSubtitleStart(uint32_t keyId) override;
  uint64_t setUniqueName(const std::string& name) override;
  const std::string& getUniqueName() const override { return m_uniqueName; }
  uint32_t setSubsectionName(const std::string& name) override;
  const std::string& getSubsectionName() const override { return m_subsectionName; }
  bool isRightToLeft() const override { return m_textLanguage == kRightToLeftLanguage; }
  // A copy: the load thread may still be adding keys.
  std::vector<std::string> getKeyTexts() const override;
  int getKeyIndex(uint32_t keyId) const override;
  void updateSubtitles(float dt) override;
  void toggleSubtitles() override { setSubtitlesEnabled(!m_subtitlesEnabled); }
  void setSubtitlesEnabled(bool enabled) override;
  bool areSubtitlesEnabled() const override { return m_subtitlesEnabled; }
  void setSubtitleSyncTimer(uint32_t keyId, std::string timerName) override;
  SubtitleTracks& getSubtitleTracks() override { return m_subtitleTracks; }
  void clearSubtitleTracks() override { m_subtitleTracks.clear(); }

  bool isLoaded() const { return m_loaded.load(); }
  uint64_t getUniqueNameTimeMs() const { return m_uniqueNameTimeMs; }
  uint32_t getUniqueNameId() const { return m_uniqueNameId; }
  uint32_t getSubsectionId() const { return m_subsectionId; }
  std::string getLoadedPath() const;

 private:
  struct LoadRequest {
    LocalizationManagerImplementation* manager = nullptr;
    std::string basePath;
  };
  static void loadThread(void* parameter);
  void joinLoadThread();
  void waitUntilLoaded();
  bool hasSubtitles(uint32_t keyId) const;  // caller holds m_tablesLock

  // One lock for everything the load thread writes: the tables, the key lists
  // and loadedPath. m_loaded is set, under it, once both files are read.
  mutable std::mutex m_tablesLock;
  std::condition_variable m_loadedChanged;
  LocalizationTables m_tables;
  std::atomic<bool> m_loaded = false;
  ThreadHandle m_loadThread;

  LanguageId m_textLanguage = kDefaultLanguage;
  LanguageId m_audioLanguage = kDefaultLanguage;
  std::string m_uniqueName;
  std::string m_subsectionName;
  uint32_t m_uniqueNameId = 0;
  uint32_t m_subsectionId = 0;
  uint64_t m_uniqueNameTimeMs = 0;
  std::vector<LanguageId> m_allowedAudioLanguages;
  std::vector<LanguageId> m_allowedTextLanguages;
  std::vector<std::string> m_shownSubtitles;
  SubtitleTracks m_subtitleTracks;
  bool m_subtitlesEnabled = false;
  std::optional<bool> m_subtitlesEnabledSeen;  // by updateSubtitles; empty before its first call
  bool m_modified = false;
  float m_fileVersion = 1.0f;
};

LocalizationManagerImplementation* createLocalizationManager();
void destroyLocalizationManager();

}  // namespace bm
