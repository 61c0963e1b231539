/*
 * Exercises the life cycle of cached resources, using fakes that log their polls, creates and
 * destruction. A resource enters through add, either built at once or queued to the loader;
 * lookups add counts and stamp the frame; age, replacement, unregistering, reset or shutdown take
 * it out. One that leaves the cache while still in use waits on the retired list until an update
 * can free it. The asynchronous tests play the loader's part, by writing the resource's fields or
 * by calling drain.
 */
#include <gtest/gtest.h>

#include <memory>

#include "framework/resource_manager.h"
#include "framework/resource_test_support.h"

namespace bm {
namespace {

using test::FakeAsset;
using test::FakeResource;
using test::FakeResourceLog;
using test::OtherAsset;
using test::OtherResource;
using test::setFrame;

// A manager that was created but not initialised: no registry and no loader
// thread, so tests drive the loader's ring by hand.
class ResourceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setFrame(100);
    manager = createResourceManager();
  }
  void TearDown() override {
    manager->shutdown();
    destroyResourceManager();
    setFrame(0);
  }

  // The returned reference holds a count of its own, so add(7).release() leaves a resource that
  // only the cache holds. With succeeds false the create fails, and with payload false the fake
  // ends up without a payload.
  ResourceRef<FakeAsset*> add(uint32_t id, uint32_t flags = 0, bool succeeds = true, bool payload = true) {
    return manager->addResource<FakeAsset*>(std::make_unique<FakeResource>(log, id, succeeds, payload), flags);
  }

  FakeResourceLog log;
  ResourceManager* manager = nullptr;
};

TEST_F(ResourceCacheTest, ManagerInitSetsItsNameTagAndUpdatePhase) {
  ASSERT_EQ(ResourceManager::instance(), manager);
  EXPECT_TRUE(manager->init());
  EXPECT_EQ(manager->phaseFlags, 0x5u);
  EXPECT_EQ(manager->tag, 15);
  EXPECT_STREQ(manager->name, "Resource Manager");
}

TEST_F(ResourceCacheTest, LookupsTakeACountEachAndStampTheCurrentFrame) {
  ResourceRef<FakeAsset*> added = add(7);
  ASSERT_TRUE(added);
  // One count belongs to the cache and one to added. The two lookups below raise it to 4, and
  // leaving their scope brings it back to 2.
  EXPECT_EQ(added->refCount, 2);
  setFrame(120);
  {
    ResourceRef<FakeAsset*> first = manager->findResource<FakeAsset*>(7);
    ResourceRef<FakeAsset*> second = manager->findResource<FakeAsset*>(7);
    EXPECT_EQ(added->refCount, 4);
    EXPECT_EQ(added->lastUse, 120u);
  }
  EXPECT_EQ(added->refCount, 2);
  EXPECT_FALSE(manager->findResource<FakeAsset*>(8));
}

// The second release must do nothing. Three counts drop to 2; another decrement would leave 1 and
// take away a count that someone else still relies on.
TEST_F(ResourceCacheTest, ReleasingAReferenceTwiceGivesBackOneCount) {
  ResourceRef<FakeAsset*> added = add(7);
  ResourceRef<FakeAsset*> found = manager->findResource<FakeAsset*>(7);
  found.release();
  found.release();
  EXPECT_EQ(added->refCount, 2);
}

TEST_F(ResourceCacheTest, SynchronousAddBuildsThePayloadAtOnce) {
  ResourceRef<FakeAsset*> added = add(7);
  ASSERT_TRUE(added);
  EXPECT_EQ(log.creates, 1);
  EXPECT_NE(added.payload(), nullptr);
  EXPECT_TRUE(added->hasFlags(kResourceReady | kResourcePayloadCreated));
}

// A failed synchronous add returns an empty reference and destroys the resource, so no entry stays
// under the id. A failed asynchronous one stays findable, marked as failed.
TEST_F(ResourceCacheTest, SynchronousAddWhoseCreateFailsLeavesNothing) {
  EXPECT_FALSE(add(7, 0, false));
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_FALSE(manager->findResource<FakeAsset*>(7));
  EXPECT_EQ(manager->resourceCount(), 0u);
}

struct ReleaseCase {
  const char* what;
  uint32_t addFlags;
  bool payloadCreated;
  uint64_t lastUse;
  // When set, the test keeps its reference during the release, so the count alone must protect the
  // resource despite its old stamp.
  bool held;
  bool survives;
};

// To be freed, a resource needs a payload, no persistent flag, no outside holder and a stamp below
// the given frame. With frame 50, a stamp of 49 is freed and one of 50 stays. A stamp of 0 counts
// as older than any real frame.
TEST_F(ResourceCacheTest, ReleaseUnusedSinceFreesOnlyOldUnheldPayloads) {
  const uint64_t frame = 50;
  const ReleaseCase cases[] = {
      {"stamped before the frame", 0, true, frame - 1, false, false},
      {"stamped at the frame", 0, true, frame, false, true},
      {"stamped after the frame", 0, true, frame + 1, false, true},
      {"never stamped", 0, true, 0, false, false},
      {"persistent", kAddPersistent, true, 0, false, true},
      {"without a payload (a shader library)", 0, false, 0, false, true},
      {"held by a holder that forgot to stamp", 0, true, 0, true, true},
  };
  for (const ReleaseCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    FakeResourceLog caseLog;
    ResourceRef<FakeAsset*> added = manager->addResource<FakeAsset*>(
        std::make_unique<FakeResource>(caseLog, 1, true, entry.payloadCreated), entry.addFlags);
    ASSERT_TRUE(added);
    added->lastUse = entry.lastUse;
    if (!entry.held) added.release();

    manager->releaseUnusedSince(frame);

    EXPECT_EQ(caseLog.destroyed, entry.survives ? 0 : 1);
    setFrame(0);  // a lookup stamps; keep the case's stamp meaningful
    EXPECT_EQ(bool(manager->findResource<FakeAsset*>(1)), entry.survives);
    setFrame(100);
    // Lets go of the held case; for the others this is a harmless second release. Shutdown then
    // frees any survivor, so id 1 is free for the next case and no resource outlives caseLog.
    added.release();
    manager->shutdown();
    EXPECT_EQ(caseLog.destroyed, 1);
  }
}

TEST_F(ResourceCacheTest, AHeldResourceIsFreedByAgeOnceItsHolderLetsGo) {
  ResourceRef<FakeAsset*> held = add(7);
  held->lastUse = 10;
  manager->releaseUnusedSince(50);
  EXPECT_EQ(log.destroyed, 0);
  // Letting go does not free the resource by itself. It stays cached until the next
  // releaseUnusedSince finds it unheld, with its stamp of 10 below 50.
  held.release();
  manager->releaseUnusedSince(50);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(manager->resourceCount(), 0u);
}

// The type is part of a resource's identity, so both entries live under id 7. Adding the second
// must not replace the first, and unregistering one must leave the other findable.
TEST_F(ResourceCacheTest, ResourcesOfTwoTypesWithTheSameIdAreNotConfused) {
  ResourceRef<FakeAsset*> fake = add(7);
  ResourceRef<OtherAsset*> other = manager->addResource<OtherAsset*>(std::make_unique<OtherResource>(7), 0);
  ASSERT_TRUE(fake);
  ASSERT_TRUE(other);
  EXPECT_EQ(manager->resourceCount(), 2u);
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(manager->findResource<FakeAsset*>(7).get(), fake.get());
  EXPECT_EQ(manager->findResource<OtherAsset*>(7).get(), other.get());

  manager->unregisterResource<OtherAsset*>(7);
  other.release();
  EXPECT_FALSE(manager->findResource<OtherAsset*>(7));
  EXPECT_EQ(manager->findResource<FakeAsset*>(7).get(), fake.get());
}

TEST_F(ResourceCacheTest, ReAddingAnIdFreesTheEntryItReplaces) {
  // Released at once, so only the cache holds the first resource and replacing it can destroy it
  // without a stay on the retired list.
  add(7).release();
  ResourceRef<FakeAsset*> second = add(7);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(manager->resourceCount(), 1u);
  EXPECT_EQ(manager->findResource<FakeAsset*>(7).get(), second.get());
}

TEST_F(ResourceCacheTest, ReAddingAnIdKeepsTheReplacedEntryUntilItsHolderLetsGo) {
  ResourceRef<FakeAsset*> first = add(7);
  ResourceRef<FakeAsset*> second = add(7);
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(manager->retiredCount(), 1u);
  // The retired resource is destroyed by the update that follows, not by the release.
  first.release();
  manager->update();
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(manager->retiredCount(), 0u);
}

TEST_F(ResourceCacheTest, UnregisterFreesTheResourceAndForgetsTheId) {
  add(7).release();
  manager->unregisterResource<FakeAsset*>(7);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_FALSE(manager->findResource<FakeAsset*>(7));
  manager->unregisterResource<FakeAsset*>(99);  // unknown ids are ignored
}

TEST_F(ResourceCacheTest, ResetFreesEveryResourceThatIsNotPersistent) {
  add(1).release();
  add(2, kAddPersistent).release();
  // This one has no payload. Reset frees it all the same, although releaseUnusedSince would keep
  // it, so ids 1 and 3 make up the two destroyed.
  add(3, 0, true, false).release();
  manager->reset();
  EXPECT_EQ(log.destroyed, 2);
  EXPECT_TRUE(manager->findResource<FakeAsset*>(2));
  manager->shutdown();
  EXPECT_EQ(log.destroyed, 3);
}

TEST_F(ResourceCacheTest, ShutdownFreesPersistentResourcesToo) {
  add(1, kAddPersistent).release();
  manager->shutdown();
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(manager->resourceCount(), 0u);
}

// A queued resource starts with no flags and an outstanding request. Once the bytes are marked as
// loaded, a single update polls it, creates the payload from them and clears the loaded flag.
TEST_F(ResourceCacheTest, UpdatePollsBeforeCreatingWhenBytesArrive) {
  ResourceRef<FakeAsset*> queued = add(7, kAddAsynchronous);
  ASSERT_TRUE(queued);
  EXPECT_EQ(log.creates, 0);
  EXPECT_EQ(queued->flags.load(), 0u);
  EXPECT_TRUE(queued->requestOutstanding.load());

  // The loader's answer, as its thread would write it.
  queued->data = std::string("bytes");
  queued->size = 5;
  queued->requestOutstanding = false;
  queued->setFlags(kResourceDataLoaded);
  manager->update();

  EXPECT_EQ(log.events, (std::vector<std::string> {"poll", "create"}));
  EXPECT_FALSE(queued->hasFlags(kResourceDataLoaded));
  ASSERT_NE(queued.payload(), nullptr);
  EXPECT_EQ(queued.payload()->bytes, "bytes");
  manager->update();
  EXPECT_EQ(log.polls, 1);  // ready: no more polling
}

// Polling goes on with each update because the resource never becomes ready, but without loaded
// bytes create is not tried and the failed flag stays.
TEST_F(ResourceCacheTest, AResourceTheLoaderFailedIsPolledButNeverCreated) {
  ResourceRef<FakeAsset*> queued = add(7, kAddAsynchronous);
  queued->requestOutstanding = false;
  queued->setFlags(kResourceFailed);
  manager->update();
  manager->update();
  EXPECT_EQ(log.creates, 0);
  EXPECT_EQ(log.polls, 2);
  EXPECT_TRUE(queued->hasFlags(kResourceFailed));
}

TEST_F(ResourceCacheTest, ACreateThatFailsInUpdateMarksTheResourceFailed) {
  ResourceRef<FakeAsset*> queued = add(7, kAddAsynchronous, false);
  queued->requestOutstanding = false;
  queued->setFlags(kResourceDataLoaded);
  // The test makes no update call of its own: the wait itself runs the create, sees it fail and
  // returns false. The entry stays in the cache, so later lookups find the failed resource.
  EXPECT_FALSE(manager->waitForResource(*queued.get()));
  EXPECT_TRUE(queued->hasFlags(kResourceFailed));
  EXPECT_EQ(manager->findResource<FakeAsset*>(7).get(), queued.get());
}

// The request is still outstanding, so the loader may yet write to the resource and destroying it
// would leave the loader a dangling pointer. Reset therefore retires it: lookups no longer find
// it, but its memory lasts until the request is answered and an update runs.
TEST_F(ResourceCacheTest, ResetKeepsAResourceTheLoaderIsStillFilling) {
  add(7, kAddAsynchronous).release();
  manager->reset();
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(manager->retiredCount(), 1u);
  EXPECT_FALSE(manager->findResource<FakeAsset*>(7));

  manager->loader().drain();  // answers failed: no such file
  manager->update();
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(manager->retiredCount(), 0u);
}

TEST_F(ResourceCacheTest, ReleaseByAgeKeepsAResourceTheLoaderIsStillFinishing) {
  ResourceRef<FakeAsset*> queued = add(7, kAddAsynchronous);
  // The loader has stored the bytes and set data loaded but not yet made its
  // last write: the main thread builds the payload in that window.
  queued->data = std::string("bytes");
  queued->setFlags(kResourceDataLoaded);
  manager->update();
  ASSERT_TRUE(queued->hasFlags(kResourcePayloadCreated));
  queued.release();

  setFrame(500);
  // The stamp is older than 400, a payload exists and no one holds the resource, so the
  // outstanding request is all that keeps it. It stays in the cache rather than being retired.
  manager->releaseUnusedSince(400);
  EXPECT_EQ(log.destroyed, 0);
  EXPECT_EQ(manager->resourceCount(), 1u);

  manager->loader().drain();  // the loader's turn: its request is answered
  // This lookup stamps the resource with frame 500, so the next cutoff has to lie above that: 500
  // is below 550 and the resource goes.
  ASSERT_FALSE(manager->findResource<FakeAsset*>(7)->requestOutstanding.load());
  setFrame(600);
  manager->releaseUnusedSince(550);
  EXPECT_EQ(log.destroyed, 1);
  EXPECT_EQ(manager->resourceCount(), 0u);
}

TEST_F(ResourceCacheTest, AFullRingRefusesTheRequestAndTheResourceFails) {
  std::vector<ResourceRef<FakeAsset*>> queued;
  // The ring takes one request fewer than its size, the usual way to tell a full ring from an
  // empty one. Keeping the references lets the test inspect each resource after the drain.
  for (uint32_t id = 0; id < kResourceRingSize - 1; ++id) {
    queued.push_back(add(id, kAddAsynchronous));
    ASSERT_FALSE(queued.back()->hasFlags(kResourceFailed)) << id;
  }
  EXPECT_EQ(manager->loader().pendingCount(), kResourceRingSize - 1);

  // A refused request still yields a valid reference, to a resource already marked as failed. Its
  // request must not count as outstanding, since no answer will come and a wait for one would
  // never end.
  ResourceRef<FakeAsset*> refused = add(5000, kAddAsynchronous);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->hasFlags(kResourceFailed));
  EXPECT_FALSE(refused->requestOutstanding.load());
  EXPECT_FALSE(manager->waitForResource(*refused.get()));

  // Nothing queued earlier was overwritten: every request is answered once.
  manager->loader().drain();
  EXPECT_EQ(manager->loader().pendingCount(), 0);
  for (const auto& resource : queued) {
    EXPECT_TRUE(resource->hasFlags(kResourceFailed));  // no such files
    EXPECT_FALSE(resource->requestOutstanding.load());
  }
}

}  // namespace
}  // namespace bm
