// Reading and writing data files under bad conditions: lines that are not
// whole, folders given as files, outputs that fail half-way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "games/input_file.h"
#include "games/line_reader.h"
#include "games/output_file.h"

namespace marvolt::games {
namespace {

// A folder of its own for each test, removed with all its contents when the test's scope ends,
// also after a failed ASSERT.
struct ScratchFolder {
  ScratchFolder() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char name[] = "/tmp/marvolt_data_io_XXXXXX";
    path = ::mkdtemp(name) ? name : "";
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Binary mode compares bytes exactly; a file that cannot be opened reads as an empty string.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ReadLine {
  std::string text;
  bool damaged;
  bool unterminated;
};

// Runs the reader over bytes in memory. The stream is opened for reading only, so the const_cast
// never leads to a write.
std::vector<ReadLine> lines_of(const std::string& bytes) {
  std::FILE* in = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  std::vector<ReadLine> out;
  if (bytes.empty() || !in) return out;
  LineReader reader(in);
  for (std::string line; reader.next(line);) {
    // Numbers start at 1 and damaged lines count too: the first line is checked while out is still
    // empty, 0 + 1.
    EXPECT_EQ(reader.number(), out.size() + 1);
    out.push_back({line, reader.damage() != nullptr, reader.unterminated()});
  }
  // next() also returns false at the plain end of input, which must not count as a read failure.
  EXPECT_FALSE(reader.failed());
  std::fclose(in);
  return out;
}

TEST(LineReader, LinesComeWholeOrMarkedDamaged) {
  const std::string long_line(LineReader::MaxLineBytes + 1, 'x');
  const std::string just_fits(LineReader::MaxLineBytes, 'y');
  struct Case {
    std::string bytes;
    std::vector<ReadLine> expected;
  };
  // A carriage return before the newline is dropped and an empty line still counts. The explicit
  // length 6 keeps the zero byte, where a plain literal would end at "a".
  const Case cases[] = {
      {"a\nb\r\n\n", {{"a", false, false}, {"b", false, false}, {"", false, false}}},
      // A line over the limit is one damaged line, not pieces of several.
      {long_line + "\nnext\n", {{long_line.substr(0, LineReader::MaxLineBytes), true, false}, {"next", false, false}}},
      {just_fits + "\n", {{just_fits, false, false}}},
      {std::string("a\0b\nc\n", 6), {{std::string("a\0b", 3), true, false}, {"c", false, false}}},
      // The last line of a writer stopped half-way.
      {"whole\n8/", {{"whole", false, false}, {"8/", false, true}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const std::vector<ReadLine> got = lines_of(c.bytes);
    // Stops here on a wrong count, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(got.size(), c.expected.size()) << c.bytes;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.expected[i].text) << i;
      EXPECT_EQ(got[i].damaged, c.expected[i].damaged) << i;
      EXPECT_EQ(got[i].unterminated, c.expected[i].unterminated) << i;
    }
  }
  // Lines across the reader's buffer boundaries stay whole.
  std::string many;
  // The numbers 0 to 19999 with their newlines make 108890 bytes.
  for (int i = 0; i < 20000; ++i) many += std::to_string(i) + "\n";
  const std::vector<ReadLine> got = lines_of(many);
  ASSERT_EQ(got.size(), 20000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(got[std::size_t(i)].text, std::to_string(i));
}

TEST(InputFile, FoldersAndMissingFilesAreErrors) {
  ScratchFolder dir;
  std::string data;
  for (const std::string name : {"folder.txt", "folder.mvg", "folder.txt.xz", "missing.txt"}) {
    // Only the names with this prefix become folders; "missing.txt" stays absent.
    if (name.rfind("folder", 0) == 0) std::filesystem::create_directory(dir.path / name);
    InputFile in;
    EXPECT_FALSE(in.open((dir.path / name).string())) << name;
    EXPECT_NE(in.error(), "") << name;
    std::string error;
    EXPECT_FALSE(InputFile::read_all((dir.path / name).string(), data, &error)) << name;
    EXPECT_NE(error, "") << name;
  }
}

TEST(OutputFile, DestinationChangesOnlyOnSuccess) {
  ScratchFolder dir;
  const std::filesystem::path target = dir.path / "out.mvg";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the output opens.
  std::ofstream(target) << "earlier";
  {
    // Goes out of scope without a commit, which must discard what was written.
    OutputFile out;
    ASSERT_TRUE(out.open(target.string()));
    ASSERT_TRUE(out.write("half"));
    EXPECT_EQ(contents(target), "earlier") << "nothing replaced before the commit";
  }
  EXPECT_EQ(contents(target), "earlier") << "an abandoned file leaves the old one";
  // Counts the folder's entries: the one left is the target itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no temporary file left";

  OutputFile out;
  ASSERT_TRUE(out.open(target.string()));
  ASSERT_TRUE(out.write("new"));
  ASSERT_TRUE(out.commit()) << out.error();
  EXPECT_EQ(contents(target), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);

  // A folder cannot be replaced; a full device reports the failure.
  OutputFile folder;
  EXPECT_FALSE(folder.open(dir.path.string()));
  EXPECT_NE(folder.error(), "");
  OutputFile full;
  // On Linux this device fails every write for lack of space; where it cannot be opened the checks
  // are skipped.
  if (full.open("/dev/full")) {
    // The result of these 131072 bytes is left unchecked, because the failure may surface here or
    // only at the commit, which must report it either way.
    full.write(std::string(1 << 17, 'x'));
    EXPECT_FALSE(full.commit());
    EXPECT_NE(full.error().find("No space"), std::string::npos) << full.error();
  }
}

}  // namespace
}  // namespace marvolt::games
