/*
 * Checks how SystemManager fans each call out to its registered managers, and how single manager
 * instances are published and cleared. Recording managers share one log vector, so a single
 * comparison proves which managers were called and in what order. Tests register managers, call
 * init(), which is also where a recording manager takes on its phase flags, then broadcast phases
 * and compare the log. The last test needs no SystemManager: it works on the per-type instance
 * pointer alone.
 */
#include "framework/system_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bm {
namespace {

// A manager that writes "<name>.<phase>" for every call it receives.
class RecordingManager : public Manager {
 public:
  RecordingManager(std::string label, std::vector<std::string>& log, uint64_t flags, bool initResult = true)
      : m_label(std::move(label)), m_log(log), m_flags(flags), m_initResult(initResult) {}

  bool init() override {
    // The flags are written here and not in the constructor, so a recording manager gets its
    // phases only once init() has run. A test that wants other flags has to set them after init(),
    // or this line overwrites them.
    phaseFlags = m_flags;
    record("init");
    return m_initResult;
  }
  void shutdown() override { record("shutdown"); }
  void reset() override { record("reset"); }
  void handleInput(const std::vector<InputEvent>&) override { record("input"); }
  void update(float) override { record("update"); }
  void render() override { record("render"); }
  void renderToBackbuffer() override { record("backbuffer"); }
  void enterBackground() override { record("enterBackground"); }
  void leaveBackground() override { record("leaveBackground"); }

 private:
  void record(const char* phase) { m_log.push_back(m_label + "." + phase); }
  std::string m_label;
  // A reference shared by the managers of one test. The tests declare the log before the managers,
  // so it is destroyed after them.
  std::vector<std::string>& m_log;
  uint64_t m_flags;
  bool m_initResult;
};

using Log = std::vector<std::string>;

TEST(SystemManager, InitRunsEveryManagerAndAndsTheResults) {
  Log log;
  RecordingManager a("a", log, 0, true), b("b", log, 0, false), c("c", log, 0, true);
  SystemManager system;
  system.addManager(&a);
  system.addManager(&b);
  system.addManager(&c);
  // b returns false in the middle of the list. The log below still holds c.init, so a failure
  // makes the result false but does not cut the loop short.
  EXPECT_FALSE(system.init());
  EXPECT_EQ(log, (Log{"a.init", "b.init", "c.init"}));
}

TEST(SystemManager, EmptyListInitsToTrue) {
  SystemManager system;
  EXPECT_TRUE(system.init());
}

TEST(SystemManager, PhasesReachOnlyManagersWithTheirFlagInRegistrationOrder) {
  Log log;
  RecordingManager none("none", log, 0);
  RecordingManager updater("updater", log, kPhaseUpdate | kPhaseInitialised);
  // The engine's flags: 0x1C7 normally, 0xC7 in mode 1 (no back-buffer phase).
  RecordingManager engine("engine", log, 0x1C7);
  // 0x1C7 and 0xC7 differ in the single bit 0x100, which is why this manager is absent from the
  // back-buffer entries below.
  RecordingManager engineMode1("engineMode1", log, 0xC7);
  SystemManager system;
  for (Manager* manager : {static_cast<Manager*>(&none), static_cast<Manager*>(&updater),
                           static_cast<Manager*>(&engine), static_cast<Manager*>(&engineMode1)})
    system.addManager(manager);
  system.init();
  // Drops the init entries, so the next comparison holds phase calls only.
  log.clear();

  system.handleInput({});
  system.update(0.016f);
  system.render();
  system.renderToBackbuffer();
  EXPECT_EQ(log, (Log{"engine.input", "engineMode1.input", "updater.update", "engine.update",
                      "engineMode1.update", "engine.render", "engineMode1.render", "engine.backbuffer"}));

  log.clear();
  system.reset();
  system.enterBackground();
  system.leaveBackground();
  system.shutdown();
  // These four calls ignore the flags: even "none", with flags 0, receives them. The first three
  // run in registration order, shutdown in reverse, so a manager is shut down before those
  // registered ahead of it.
  EXPECT_EQ(log, (Log{"none.reset", "updater.reset", "engine.reset", "engineMode1.reset",
                      "none.enterBackground", "updater.enterBackground", "engine.enterBackground",
                      "engineMode1.enterBackground", "none.leaveBackground", "updater.leaveBackground",
                      "engine.leaveBackground", "engineMode1.leaveBackground", "engineMode1.shutdown",
                      "engine.shutdown", "updater.shutdown", "none.shutdown"}));
}

TEST(SystemManager, FlagChangesTakeEffectAtTheNextBroadcast) {
  Log log;
  RecordingManager manager("m", log, 0);
  SystemManager system;
  system.addManager(&manager);
  system.init();
  system.update(0.0f);
  manager.phaseFlags = kPhaseUpdate;
  system.update(0.0f);
  EXPECT_EQ(log, (Log{"m.init", "m.update"}));
}

TEST(ManagerInstance, PublishesOnCreationAndClearsOnDeletion) {
  // A type local to this test, so no other test can have published an instance of it before the
  // first null check.
  struct Probe : Manager {
    bool init() override { return true; }
    void shutdown() override {}
  };
  EXPECT_EQ(instanceOf<Probe>(), nullptr);
  Probe* probe = createManagerInstance<Probe>();
  EXPECT_EQ(instanceOf<Probe>(), probe);
  EXPECT_EQ(probe->phaseFlags, 0u);
  EXPECT_EQ(probe->tag, 108);
  EXPECT_STREQ(probe->name, "");
  destroyManagerInstance<Probe>();
  EXPECT_EQ(instanceOf<Probe>(), nullptr);
  destroyManagerInstance<Probe>();  // nothing left to delete: harmless
}

}  // namespace
}  // namespace bm
