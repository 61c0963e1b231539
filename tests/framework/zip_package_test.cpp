/*
 * Checks the zip package reader and writer from two sides. One test writes a package from a source
 * file and reads it back, while the others build the bytes of a one-entry package by hand, so that
 * its headers can disagree with the data behind them. A crafted entry is turned into bytes,
 * written into the fixture's folder and handed to the reader by path. A result without a value
 * stands for a failed read or a missing entry.
 */
#include "framework/zip_package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace bm {
namespace {

// Appends the low `width` bytes of the value, lowest first, and drops the higher ones: 0x04034b50
// with width 4 becomes 50 4b 03 04.
void putLittle(std::string& bytes, uint64_t value, int width) {
  for (int index = 0; index < width; ++index) bytes.push_back(char((value >> (8 * index)) & 0xff));
}

struct CraftedEntry {
  std::string name = "data/claim.bin";
  std::string stored = "ten bytes!";  // the bytes really in the package
  uint64_t claimedSize = 10;          // the uncompressed size the headers claim
  uint16_t method = 0;                // 0 stored, 8 deflated
  bool zip64 = false;                 // sizes in a zip64 extra field
};

// A package of one entry written by hand, so its headers can claim any size.
std::string craftPackage(const CraftedEntry& entry) {
  // All ones in a 32-bit size field sends the reader to the zip64 extra field for the real number.
  // Only the uncompressed size can be false; the compressed size always matches the stored bytes.
  const uint32_t small = entry.zip64 ? 0xffffffffu : static_cast<uint32_t>(entry.claimedSize);
  const uint32_t compressed = entry.zip64 ? 0xffffffffu : static_cast<uint32_t>(entry.stored.size());
  std::string extra;
  if (entry.zip64) {
    putLittle(extra, 0x0001, 2);
    // The length counts the two 8-byte sizes that follow, uncompressed first, and not the 4 bytes
    // of id and length.
    putLittle(extra, 16, 2);
    putLittle(extra, entry.claimedSize, 8);
    putLittle(extra, entry.stored.size(), 8);
  }
  std::string package;
  putLittle(package, 0x04034b50, 4);  // local header
  putLittle(package, 45, 2);
  putLittle(package, 0, 2);
  putLittle(package, entry.method, 2);
  putLittle(package, 0, 4);  // time and date
  putLittle(package, 0, 4);  // crc
  putLittle(package, compressed, 4);
  putLittle(package, small, 4);
  putLittle(package, entry.name.size(), 2);
  putLittle(package, extra.size(), 2);
  package += entry.name + extra + entry.stored;

  // Taken before the directory is appended, since the end record must point at its first byte. The
  // default entry gives 30 header bytes + 14 of name + 10 of data = 54.
  const size_t directoryOffset = package.size();
  putLittle(package, 0x02014b50, 4);  // central directory header
  putLittle(package, 45, 2);
  putLittle(package, 45, 2);
  putLittle(package, 0, 2);
  putLittle(package, entry.method, 2);
  putLittle(package, 0, 4);
  putLittle(package, 0, 4);
  putLittle(package, compressed, 4);
  putLittle(package, small, 4);
  putLittle(package, entry.name.size(), 2);
  putLittle(package, extra.size(), 2);
  putLittle(package, 0, 2);  // comment
  putLittle(package, 0, 2);  // disk
  putLittle(package, 0, 2);  // internal attributes
  putLittle(package, 0, 4);  // external attributes
  putLittle(package, 0, 4);  // local header offset
  package += entry.name + extra;
  // Measured before the end record is added, which is not part of the directory: 46 + 14 = 60 for
  // the default entry.
  const size_t directorySize = package.size() - directoryOffset;

  putLittle(package, 0x06054b50, 4);  // end of central directory
  putLittle(package, 0, 4);
  putLittle(package, 1, 2);
  putLittle(package, 1, 2);
  putLittle(package, directorySize, 4);
  putLittle(package, directoryOffset, 4);
  putLittle(package, 0, 2);
  return package;
}

class ZipPackageTest : public ::testing::Test {
 protected:
  std::string writePackage(const std::string& bytes) {
    const std::string path = folder / "package.zip";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned. A second call in the same test replaces the first package.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  test::TempFolder folder;
};

TEST_F(ZipPackageTest, WrittenEntriesReadBackWhole) {
  const std::string source = folder / "source.bin";
  const std::string contents(70000, 'x');
  std::ofstream(source, std::ios::binary) << contents;
  const std::string package = folder / "written.zip";
  ASSERT_TRUE(writeZipPackage(package, {{"data/a.bin", source}}));
  EXPECT_EQ(readZipEntry(package, "data\\a.bin"), contents);
  EXPECT_EQ(readZipEntry(package, "data/missing.bin"), std::nullopt);
}

TEST_F(ZipPackageTest, AnHonestHandWrittenEntryReads) {
  EXPECT_EQ(readZipEntry(writePackage(craftPackage({})), "data/claim.bin"), "ten bytes!");
}

// Sizes the package cannot hold are a failed read, without allocating the
// claim and without an exception leaving the reader.
TEST_F(ZipPackageTest, EntriesClaimingMoreThanThePackageCanHoldAreAFailedRead) {
  struct Case {
    const char* what;
    uint64_t claimedSize;
    uint16_t method;
    bool zip64;
  };
  // 0xfffffff0 stays below the all-ones marker, so it counts as a plain 32-bit size.
  for (const Case& check : {Case{"stored, 4 GiB", 0xfffffff0u, 0, false},
                            Case{"deflated, 4 GiB", 0xfffffff0u, 8, false},
                            Case{"stored, zip64 2^60", uint64_t{1} << 60, 0, true},
                            Case{"deflated, zip64 2^62", uint64_t{1} << 62, 8, true}}) {
    SCOPED_TRACE(check.what);
    CraftedEntry entry;
    entry.claimedSize = check.claimedSize;
    entry.method = check.method;
    entry.zip64 = check.zip64;
    const std::string package = writePackage(craftPackage(entry));
    std::optional<std::string> read;
    // If the call threw, `read` would stay empty and the next check would pass, so both are
    // needed.
    EXPECT_NO_THROW(read = readZipEntry(package, entry.name));
    EXPECT_FALSE(read.has_value());
  }
}

}  // namespace
}  // namespace bm
