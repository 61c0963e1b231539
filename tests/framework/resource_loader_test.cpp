/*
 * Runs the resource manager with its real loader thread and follows asynchronous adds until they
 * are ready or failed. Tests write their files first and then call start, because init reads the
 * registry and starts the thread. Fake resources count creations and destructions in a log owned
 * by the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/resource_manager.h"
#include "framework/resource_test_support.h"
#include "framework/zip_package.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm {
namespace {

using test::FakeAsset;
using test::FakeResource;
using test::FakeResourceLog;

void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(writeFile(path, text.data(), text.size(), kPathUnchanged));
}

// A data folder of its own, with the real loader thread started by init.
class ResourceLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousDataFolder = getDataFolder();
    setDataFolder(folder.path());
  }
  // The manager stays null if a test never calls start. A test may already have shut it down, so
  // shutdown has to accept a second call.
  void TearDown() override {
    if (manager != nullptr) {
      manager->shutdown();
      destroyResourceManager();
    }
    setDataFolder(m_previousDataFolder);
  }

  void start() {
    manager = createResourceManager();
    ASSERT_TRUE(manager->init());
  }

  // The manager takes ownership of the resource; the returned reference only keeps it in use. Ids
  // must differ between resources meant to be separate.
  ResourceRef<FakeAsset*> addAsync(const std::string& name, uint32_t id) {
    auto resource = std::make_unique<FakeResource>(log, id);
    resource->name = name;
    return manager->addResource<FakeAsset*>(std::move(resource), kAddAsynchronous);
  }

  test::TempFolder folder;
  FakeResourceLog log;
  ResourceManager* manager = nullptr;

 private:
  std::string m_previousDataFolder;
};

TEST_F(ResourceLoaderTest, AsynchronousAddRoundTripsThroughTheLoaderThread) {
  writeText(folder / "data/depth/s001_depth.bin", "depth bytes");
  start();
  ResourceRef<FakeAsset*> queued = addAsync("data\\depth\\s001_depth.bin", 1);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued.payload(), nullptr);

  EXPECT_TRUE(manager->waitForResource(*queued.get()));
  ASSERT_NE(queued.payload(), nullptr);
  EXPECT_EQ(queued.payload()->bytes, "depth bytes");
  EXPECT_EQ(log.creates, 1);
  EXPECT_FALSE(queued->data.has_value());  // create consumed the bytes
}

// The wait must end on failure as well as on success, or a missing file would block the caller
// forever. No payload is created.
TEST_F(ResourceLoaderTest, WaitingForAResourceThatCannotBeReadEndsWhenItFails) {
  start();
  ResourceRef<FakeAsset*> queued = addAsync("data/missing.bin", 1);
  EXPECT_FALSE(manager->waitForResource(*queued.get()));
  EXPECT_TRUE(queued->hasFlags(kResourceFailed));
  EXPECT_EQ(log.creates, 0);
}

TEST_F(ResourceLoaderTest, AZipListedNameIsReadFromThePackageByTheLoaderThread) {
  writeText(folder / "data/config/resource_registry.json", R"({"data/masks/mask.bin": {"fetch": "zip"}})");
  writeText(folder / "source/mask.bin", "packed bytes");
  // The file exists only in the package under its listed name, so the expected bytes can come from
  // nowhere else.
  ASSERT_TRUE(writeZipPackage(folder / "data/zip.zip", {{"data/masks/mask.bin", folder / "source/mask.bin"}}));
  start();
  ResourceRef<FakeAsset*> queued = addAsync("data/masks/mask.bin", 1);
  ASSERT_TRUE(manager->waitForResource(*queued.get()));
  EXPECT_EQ(queued.payload()->bytes, "packed bytes");
}

// No request may be left outstanding for the odr and url kinds, as a later wait would then never
// end. The add still returns a reference, already marked failed.
TEST_F(ResourceLoaderTest, NamesOfTheFetchServicesFailAtOnceInsteadOfHanging) {
  writeText(folder / "data/config/resource_registry.json", R"({
    "data/remote/odr.bin": {"fetch": "odr", "path": "p", "tag": "t"},
    "data/remote/url.bin": {"fetch": "url", "search": "data/", "replace": "https://x.invalid/", "level": "high"}
  })");
  start();
  for (const char* name : {"data/remote/odr.bin", "data/remote/url.bin"}) {
    ResourceRef<FakeAsset*> queued = addAsync(name, hashId(name));
    ASSERT_TRUE(queued) << name;
    EXPECT_TRUE(queued->hasFlags(kResourceFailed)) << name;
    EXPECT_FALSE(queued->requestOutstanding.load()) << name;
  }
  EXPECT_EQ(manager->loader().pendingCount(), 0);
}

TEST_F(ResourceLoaderTest, ShutdownStopsTheLoaderBeforeFreeingResources) {
  start();
  ASSERT_TRUE(manager->loader().isRunning());
  // Releasing at once leaves the manager as sole owner, possibly with the read still in progress
  // when shutdown begins.
  addAsync("data/missing.bin", 1).release();
  manager->shutdown();
  EXPECT_EQ(manager->loader().stopWord(), kLoaderStopped);
  EXPECT_EQ(manager->resourceCount(), 0u);
  EXPECT_EQ(log.destroyed, 1);
}

TEST_F(ResourceLoaderTest, InitWithoutARegistryStillStartsTheLoader) {
  start();
  EXPECT_FALSE(manager->registryTable().isLoaded());
  EXPECT_TRUE(manager->loader().isRunning());
  // With nothing to fetch, progress counts as complete and not as zero.
  EXPECT_FLOAT_EQ(manager->getFetchProgress(), 1.0f);
}

}  // namespace
}  // namespace bm
