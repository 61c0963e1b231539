// Linked programs kept in the user's folder: a second device on the same
// folder (a second run) links its programs from the kept binaries without
// compiling a shader, and an entry that is torn, damaged or refused by the
// driver is passed over: the shaders compile, the program draws, and the
// entry is written afresh. Skipped on a driver without binary formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/opengl/gl_program_cache.h"
#include "gfx/opengl/gl_resources.h"
#include "opengl_fixture.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

namespace bm::gfx::testing {
namespace {

constexpr uint64_t kTargetSide = 8;
// Where the entry's binary format and its binary begin.
constexpr size_t kFormatOffset = 16;
constexpr size_t kBinaryOffset = 32;

class OpenGLProgramCacheTest : public OpenGLTest {
 protected:
  void SetUp() override {
    m_previousUserFolder = getUserFolder();
    setUserFolder(m_userFolder.path());
    OpenGLTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!openGLDevice().programCache().enabled()) GTEST_SKIP() << "the driver offers no program binary format";
  }
  void TearDown() override {
    OpenGLTest::TearDown();
    setUserFolder(m_previousUserFolder);
  }

  // The kept entries, once the cache's thread wrote what it was handed.
  std::vector<std::filesystem::path> entries() {
    openGLDevice().programCache().waitForWrites();
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_userFolder / "program_cache", error)) {
      if (entry.path().extension() == ".bin") found.push_back(entry.path());
    }
    return found;
  }

  // A colour pipeline made from new shader objects draws a red target; true
  // when its vertex shader had to be compiled.
  bool drawRed() {
    Shader_t* vertex = shader(kShaderVertex, kColourVertexShader);
    Pipeline_t* drawing =
        pipeline(vertex, shader(kShaderPixel, kColourPixelShader), layout(kVertexUnorm8x4, 8, sizeof(ColourVertex)));
    EXPECT_NE(drawing, nullptr);
    if (drawing == nullptr) return vertex->compileTried;
    Texture_t* target = renderTarget(kTargetSide, kTargetSide);
    device().beginPass(targetSet({target}));
    device().bindPipeline(drawing);
    setViewport(kTargetSide, kTargetSide);
    drawVertices(rectangle(-1.0f, -1.0f, 1.0f, 1.0f, kRed));
    device().endPass();
    EXPECT_EQ(read(target, kTargetSide, kTargetSide).at(4, 4), kRed);
    return vertex->compileTried;
  }

  static std::string readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }
  static void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  test::TempFolder m_userFolder;
  std::string m_previousUserFolder;
};

TEST_F(OpenGLProgramCacheTest, SecondRun_LinksFromTheKeptBinaryWithoutCompiling) {
  EXPECT_TRUE(drawRed()) << "a new user's first run compiles";
  ASSERT_EQ(entries().size(), 1u);

  ASSERT_TRUE(recreateDevice());
  EXPECT_FALSE(drawRed()) << "the second run compiled although the program was kept";
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(OpenGLProgramCacheTest, UnusableEntry_FallsBackToCompilingAndIsWrittenAgain) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> spoil;
  };
  const Case cases[] = {
      {"torn write", [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
      {"damaged binary", [](std::string& bytes) { bytes[kBinaryOffset + (bytes.size() - kBinaryOffset) / 2] ^= 0x5A; }},
      {"format the driver refuses", [](std::string& bytes) { bytes[kFormatOffset] ^= 0x7F; }},
      {"empty file", [](std::string& bytes) { bytes.clear(); }},
  };
  EXPECT_TRUE(drawRed());
  ASSERT_EQ(entries().size(), 1u);
  const std::filesystem::path entry = entries().front();
  const std::string good = readBytes(entry);
  ASSERT_GT(good.size(), kBinaryOffset);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string spoiled = good;
    c.spoil(spoiled);
    writeBytes(entry, spoiled);
    ASSERT_TRUE(recreateDevice());
    EXPECT_TRUE(drawRed()) << "an unusable entry was taken for the program";
    // The compiled program replaced the entry: the next run loads it.
    ASSERT_TRUE(recreateDevice());
    EXPECT_FALSE(drawRed());
  }
}

TEST_F(OpenGLProgramCacheTest, ChangedSource_IsKeptUnderItsOwnEntry) {
  EXPECT_TRUE(drawRed());
  // The same stages with one character changed in a comment.
  const std::string changed = std::string(kColourPixelShader) + "// changed\n";
  Shader_t* pixel = shader(kShaderPixel, changed);
  EXPECT_NE(pipeline(shader(kShaderVertex, kColourVertexShader), pixel,
                     layout(kVertexUnorm8x4, 8, sizeof(ColourVertex))),
            nullptr);
  EXPECT_TRUE(pixel->compileTried) << "a changed source met the old program";
  EXPECT_EQ(entries().size(), 2u);
}

// What stands where an entry should be is read only when it is a plain file
// of a program binary's size: anything else counts as absent at once, without
// waiting on it or reading it whole. None of these reaches the driver, so no
// device is needed.
TEST(ProgramCacheEntryTest, EntryThatIsNotAPlainFileOfBoundedSizeIsPassedOverAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> place;
  };
  const Case cases[] = {
      {"FIFO, which would wait for a writer", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"link to an endless device",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"file past the bound (sparse)",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << "FWPB";
         std::filesystem::resize_file(path, uint64_t {1} << 36);
       }},
      {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempFolder folder;
    GlProgramCache cache(folder.path(), "one driver", true);
    cache.waitForWrites();
    std::filesystem::create_directories(cache.driverFolder());
    const uint64_t key = 42;
    c.place(cache.entryPath(key));
    EXPECT_FALSE(cache.load(key));
  }
}

// A driver's entries are kept in a folder of its own; the first start with
// another driver, or with entries of the older layout, removes them.
TEST(ProgramCacheEntryTest, EntriesOfOtherDriversAreRemoved) {
  test::TempFolder folder;
  std::string ownEntry;
  {
    GlProgramCache earlier(folder.path(), "driver 1.0", true);
    std::filesystem::create_directories(earlier.driverFolder());
    std::ofstream(earlier.entryPath(7)) << "entry";
    std::ofstream(folder / "0123456789abcdef.bin") << "older layout";
  }
  {
    GlProgramCache same(folder.path(), "driver 1.0", true);
    same.waitForWrites();
    ownEntry = same.entryPath(7);
    EXPECT_TRUE(std::filesystem::exists(ownEntry)) << "the same driver keeps its entries";
    EXPECT_FALSE(std::filesystem::exists(folder / "0123456789abcdef.bin"));
  }
  GlProgramCache updated(folder.path(), "driver 2.0", true);
  updated.waitForWrites();
  EXPECT_NE(updated.entryPath(7), ownEntry);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the old driver's folder is gone";
}

// An entry's writer that ended before its rename left the entry's temporary;
// the next start removes it, but never the temporary of a writer still at
// work (another player writing the same driver's entries holds its own).
TEST(ProgramCacheEntryTest, TemporariesLeftByAnEndedWriterAreRemoved) {
  test::TempFolder folder;
  std::string driverFolder;
  {
    GlProgramCache earlier(folder.path(), "driver 1.0", true);
    earlier.waitForWrites();
    driverFolder = earlier.driverFolder();
    std::filesystem::create_directories(driverFolder);
    std::ofstream(earlier.entryPath(7)) << "entry";
    std::ofstream(earlier.entryPath(8) + ".tmp.Kil1ed") << "half an entry";
  }
  const std::string running = driverFolder + "/0000000000000009.bin.tmp.Run1ng";
  const int held = open(running.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  GlProgramCache later(folder.path(), "driver 1.0", true);
  later.waitForWrites();
  EXPECT_FALSE(std::filesystem::exists(later.entryPath(8) + ".tmp.Kil1ed"));
  EXPECT_TRUE(std::filesystem::exists(later.entryPath(7))) << "the entries stay";
  EXPECT_TRUE(std::filesystem::exists(running)) << "a running writer's temporary stays";

  // Another driver's player, running now, writes its entry: this start on a
  // new driver removes that driver's entries but leaves its temporary.
  GlProgramCache updated(folder.path(), "driver 2.0", true);
  updated.waitForWrites();
  EXPECT_FALSE(std::filesystem::exists(later.entryPath(7))) << "the old driver's entries go";
  EXPECT_TRUE(std::filesystem::exists(running)) << "another driver's running writer keeps its temporary";
  close(held);
  GlProgramCache afterwards(folder.path(), "driver 2.0", true);
  afterwards.waitForWrites();
  EXPECT_FALSE(std::filesystem::exists(driverFolder)) << "once its writer has ended, the old driver's folder goes";
}

}  // namespace
}  // namespace bm::gfx::testing
