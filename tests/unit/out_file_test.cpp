// SPDX-License-Identifier: MIT
// Output files: a regular file is replaced only once the new one is complete, through a
// temporary name nobody else uses; symlinks are followed; FIFOs and devices are written straight
// and stay what they are.
#include "tools/out_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {
namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    char name[] = "/tmp/quor_out_file.XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const char* name) const { return (path / name).string(); }
};

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int entries(const TempDir& d) { return static_cast<int>(std::distance(fs::directory_iterator(d.path), {})); }

// Writes text through an OutFile and commits it; returns what open or commit said.
std::string write_through(const std::string& path, const std::string& text) {
  OutFile f;
  if (std::string err = f.open(path); !err.empty()) return err;
  f.write(text.data(), text.size());
  return f.commit();
}

TEST(OutFile, ReplacesARegularFileOnlyWhenComplete) {
  TempDir d;
  const std::string out = d / "out.wav";
  put(out, "old");
  put(d / "out.wav.part", "the user's own");
  {
    OutFile f;
    ASSERT_EQ(f.open(out), "");
    EXPECT_FALSE(f.straight());
    EXPECT_NE(f.write_path(), out);
    EXPECT_NE(f.write_path(), out + ".part");
    ASSERT_TRUE(f.write("new", 3));
    EXPECT_EQ(read_all(out), "old");  // not until commit
    EXPECT_EQ(f.commit(), "");
  }
  EXPECT_EQ(read_all(out), "new");
  EXPECT_EQ(read_all(d / "out.wav.part"), "the user's own");
  EXPECT_EQ(entries(d), 2);

  // Abandoned: the old file stays, the temporary one goes.
  {
    OutFile f;
    ASSERT_EQ(f.open(out), "");
    f.write("half", 4);
  }
  EXPECT_EQ(read_all(out), "new");
  EXPECT_EQ(entries(d), 2);
}

// The new file gets the mode a plain create would give, or that of the file it replaces.
TEST(OutFile, KeepsTheUsualModes) {
  TempDir d;
  const mode_t mask = umask(022);
  ASSERT_EQ(write_through(d / "fresh", "x"), "");
  EXPECT_EQ(fs::status(d / "fresh").permissions(), fs::perms(0644));
  put(d / "shared", "x");
  fs::permissions(d / "shared", fs::perms(0664));
  ASSERT_EQ(write_through(d / "shared", "y"), "");
  EXPECT_EQ(fs::status(d / "shared").permissions(), fs::perms(0664));
  umask(mask);
}

TEST(OutFile, FollowsSymlinks) {
  TempDir d;
  fs::create_directory(d.path / "sub");
  put(d / "sub/target", "old");
  fs::create_symlink("sub/target", d / "link");
  fs::create_symlink("link", d / "link2");
  fs::create_symlink("sub/absent", d / "dangling");
  ASSERT_EQ(write_through(d / "link2", "through two links"), "");
  ASSERT_EQ(write_through(d / "dangling", "made"), "");
  EXPECT_TRUE(fs::is_symlink(d / "link"));
  EXPECT_TRUE(fs::is_symlink(d / "link2"));
  EXPECT_TRUE(fs::is_symlink(d / "dangling"));
  EXPECT_EQ(read_all(d / "sub/target"), "through two links");
  EXPECT_EQ(read_all(d / "sub/absent"), "made");
  EXPECT_EQ(entries(d), 4);
  fs::create_symlink("loop", d / "loop");
  EXPECT_EQ(write_through(d / "loop", "x").rfind("cannot create: ", 0), 0u);
}

TEST(OutFile, WritesStraightIntoAFifo) {
  TempDir d;
  const std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_all(fifo); });
  OutFile f;
  ASSERT_EQ(f.open(fifo), "");
  EXPECT_TRUE(f.straight());
  f.write("down the pipe", 13);
  EXPECT_EQ(f.commit(), "");
  reader.join();
  EXPECT_EQ(got, "down the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(entries(d), 1);
}

// Small pieces are gathered and large ones written past the buffer: the bytes stay in order,
// into a file and into a pipe alike.
TEST(OutFile, PiecesOfEverySizeKeepTheirOrder) {
  // Either side of the size that goes straight, and far past the buffer's.
  const size_t sizes[] = {44, 16384, 1, 16383, 65536, 3, 200000, 32768, 5};
  std::string want;
  for (const size_t size : sizes)
    for (size_t k = 0; k < size; ++k) want += static_cast<char>('a' + (want.size() * 7 + size) % 26);
  const auto write_pieces = [&](OutFile& f) {
    size_t at = 0;
    for (const size_t size : sizes) {
      ASSERT_TRUE(f.write(want.data() + at, size));
      at += size;
    }
  };
  TempDir d;
  {
    OutFile f;
    ASSERT_EQ(f.open(d / "out.wav"), "");
    write_pieces(f);
    ASSERT_EQ(f.commit(), "");
  }
  EXPECT_EQ(read_all(d / "out.wav"), want);

  const std::string fifo = d / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_all(fifo); });
  {
    OutFile f;
    ASSERT_EQ(f.open(fifo), "");
    write_pieces(f);
    EXPECT_EQ(f.commit(), "");
  }
  reader.join();
  EXPECT_EQ(got, want);
}

TEST(OutFile, DevicesStayDevices) {
  ASSERT_EQ(write_through("/dev/null", "nothing"), "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A device that refuses the bytes: the reason is the device's.
  EXPECT_EQ(write_through("/dev/full", std::string(1 << 21, 'x')), "cannot write: No space left on device");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(OutFile, RefusesWhatCannotBeWritten) {
  TempDir d;
  EXPECT_EQ(write_through(d.path.string(), "x"), "cannot create: Is a directory");
  EXPECT_EQ(write_through(d / "missing/out", "x"), "cannot create: No such file or directory");
  EXPECT_EQ(entries(d), 0);
}
}  // namespace
