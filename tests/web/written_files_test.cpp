// Which files the page offers: those a program leaves in its directory, each save once, never
// the temporary it renames at once nor a file that was there before the run.
#include "pc/frontend/web/written_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/bbs/temp_dir.h"

namespace pc {
namespace {

using Names = std::vector<std::string>;
namespace fs = std::filesystem;

// Writes a file with a modification time of its own, as a later save would have.
void Save(const TempDir& dir, const std::string& name, std::string_view bytes, int second) {
  dir.Write(name, bytes);
  fs::last_write_time(dir.path() / name, fs::file_time_type::clock::now() + std::chrono::seconds(second));
}

TEST(WrittenFiles, AFileCountsOnceItHasStoodOverALook) {
  TempDir dir;
  WrittenFiles files(dir.path());
  EXPECT_EQ(files.Look(), Names{});
  Save(dir, "AB-APPLY.VTX", "one\r\n", 1);
  EXPECT_EQ(files.Look(), Names{});  // it may still be written
  EXPECT_EQ(files.Look(), Names{"AB-APPLY.VTX"});
  EXPECT_EQ(files.Look(), Names{});  // once
}

TEST(WrittenFiles, ASaveAgainCountsAgain) {
  TempDir dir;
  WrittenFiles files(dir.path());
  Save(dir, "AB-APPLY.VTX", "one\r\n", 1);
  files.Look();
  files.Look();
  Save(dir, "AB-APPLY.VTX", "two\r\n", 2);  // same size, a later time
  EXPECT_EQ(files.Look(), Names{});
  EXPECT_EQ(files.Look(), Names{"AB-APPLY.VTX"});
}

TEST(WrittenFiles, ATemporaryRenamedBeforeTheNextLookNeverCounts) {
  TempDir dir;
  WrittenFiles files(dir.path());
  Save(dir, "AB-APPLY.$$$", "one\r\n", 1);
  EXPECT_EQ(files.Look(), Names{});
  fs::rename(dir.path() / "AB-APPLY.$$$", dir.path() / "AB-APPLY.VTX");
  EXPECT_EQ(files.Look(), Names{});
  EXPECT_EQ(files.Look(), Names{"AB-APPLY.VTX"});
}

TEST(WrittenFiles, WhatWasThereBeforeAndWhatIsNoFileDoNotCount) {
  TempDir dir;
  Save(dir, "OLD.TXT", "old", 1);
  WrittenFiles files(dir.path());
  fs::create_directory(dir.path() / "SUB");
  fs::create_symlink(dir.path() / "OLD.TXT", dir.path() / "LINK.TXT");
  files.Look();
  EXPECT_EQ(files.Look(), Names{});
  Save(dir, "OLD.TXT", "changed", 2);
  files.Look();
  EXPECT_EQ(files.Look(), Names{"OLD.TXT"});  // until the program writes it
}

TEST(WrittenFiles, ADirectoryThatIsGoneOffersNothing) {
  TempDir dir;
  WrittenFiles files(dir.path() / "missing");
  EXPECT_EQ(files.Look(), Names{});
}

}  // namespace
}  // namespace pc
