// File encoders against golden files (data/mime, written by make_golden.py from Python's own
// encoders), fed whole, through a real file stream, and in pieces of 1, 3 and 76 bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <streambuf>

#include "platform/Exception.h"
#include "smtp/FileReadStream.h"
#include "smtp/MimeFile.h"

using namespace qor;

namespace {

// Runs the three file helpers over streams and checks the text they would put on the wire.
// Stream() calls a helper until it clears its more flag and adds CR LF to each piece, while
// PieceBuf decides how few bytes a refill brings. The golden test requires the same output for
// every read size. The other tests look at chunk sizes, the end of the data, streams without data,
// read errors, and a file that changes between reads.
const std::filesystem::path kDir = std::filesystem::path(QOR_TEST_DATA) / "mime";

// Binary mode matters because line ends are part of what is compared. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Hands out the data at most step bytes per refill, as a slow pipe or socket would.
class PieceBuf : public std::streambuf {
 public:
  PieceBuf(std::string data, std::size_t step) : FData(std::move(data)), FStep(step) {}

 protected:
  // Called when the current piece is used up. It exposes the next FStep bytes of FData in place
  // and returns the first of them without consuming it. to_int_type keeps a byte FF apart from the
  // end-of-file value.
  int_type underflow() override {
    if (FNext >= FData.size()) return traits_type::eof();
    std::size_t n = std::min(FStep, FData.size() - FNext);
    char* b = FData.data() + FNext;
    setg(b, b, b + n);
    FNext += n;
    return traits_type::to_int_type(*b);
  }

 private:
  std::string FData;
  std::size_t FStep;
  std::size_t FNext = 0;
};

using Helper = std::function<std::string(std::istream&, bool&)>;

struct Streamed {
  std::string Wire;  // every piece followed by CR LF
  std::vector<std::string> Pieces;
};

// more starts as true, so the helper runs at least once and an empty file still yields one empty
// piece with its CR LF. The guard ends the loop if a helper never reports the end.
Streamed Stream(std::istream& in, const Helper& helper) {
  Streamed r;
  bool more = true;
  for (int guard = 0; more && guard < 100000; ++guard) {
    std::string piece = helper(in, more);
    r.Wire += piece + "\r\n";
    r.Pieces.push_back(std::move(piece));
  }
  // EXPECT is used because the fatal ASSERT form works only in functions that return void.
  EXPECT_FALSE(more) << "helper never reported the end";
  return r;
}

struct Kind {
  const char* Ext;
  Helper Fn;
};

const Kind kKinds[] = {
    {".b64", EncodeFileBase64Chunk},
    {".qp", EncodeFileQuotedPrintableLine},
    {".txt", ReadFileTextLine},
};

std::vector<std::string> GoldenNames() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(kDir))
    if (e.path().extension() == ".in") names.push_back(e.path().stem().string());
  // The order in which a directory is listed is unspecified; sorting keeps the order of the tests
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

class FileGolden : public testing::TestWithParam<std::string> {};

TEST_P(FileGolden, SameOutputWhateverTheReadSize) {
  const std::string name = GetParam();
  const std::string input = ReadAll(kDir / (name + ".in"));
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(name + k.Ext);
    const std::string expected = ReadAll(kDir / (name + k.Ext));
    {
      std::ifstream f(kDir / (name + ".in"), std::ios::binary);
      char buf[4096];
      f.rdbuf()->pubsetbuf(buf, sizeof buf);
      EXPECT_EQ(Stream(f, k.Fn).Wire, expected) << "file stream";
    }
    // size + 1 hands out everything in one refill and is still above zero for an empty input. A
    // step of zero would make PieceBuf offer an empty piece.
    for (std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(76), input.size() + 1}) {
      PieceBuf buf(input, std::max<std::size_t>(step, 1));
      std::istream in(&buf);
      EXPECT_EQ(Stream(in, k.Fn).Wire, expected) << "pieces of " << step;
    }
  }
}

// The file stem serves as the test's name, so golden files need stems of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Mime, FileGolden, testing::ValuesIn(GoldenNames()),
                         [](const auto& c) { return c.param; });

TEST(FileBase64, ChunksAreWholeLinesWithinTheLineBuffer) {
  std::istringstream in(std::string(3 * kBase64ChunkBytes + 10, '\xFF'));
  Streamed r = Stream(in, EncodeFileBase64Chunk);
  ASSERT_EQ(r.Pieces.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    // 26 lines of 76 and 25 line ends of 2 make 2026 characters, or 2028 with the CR LF that the
    // pump adds.
    EXPECT_EQ(r.Pieces[i].size(), 26u * 76 + 25 * 2);  // 26 lines, CR LF between, none after
    EXPECT_LT(r.Pieces[i].size() + 2, 2048u);          // fits the pump's buffer with its CR LF
  }
  // The 10 bytes left are three whole groups, which give 12 slashes, and one byte FF, which gives
  // "/w==".
  EXPECT_EQ(r.Pieces[3], "/////////////w==");
}

TEST(FileBase64, EdgeSizes) {
  // A chunk holds 26 lines of 57 bytes, that is 1482 bytes. A file of exactly that size must
  // report its end with the first chunk, not with an extra empty one; one byte more starts a
  // second chunk. An empty file gives one chunk without lines.
  struct Case {
    std::size_t Size;
    std::size_t Chunks;
    std::size_t FirstChunkLines;
  } cases[] = {{0, 1, 0}, {57, 1, 1}, {58, 1, 2}, {1482, 1, 26}, {1483, 2, 26}};
  for (const Case& c : cases) {
    std::istringstream in(std::string(c.Size, 'a'));
    Streamed r = Stream(in, EncodeFileBase64Chunk);
    EXPECT_EQ(r.Pieces.size(), c.Chunks) << c.Size;
    const std::string& first = r.Pieces[0];
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < first.size();) {
      // find returns npos for the last line, and min turns that into the end of the chunk. at then
      // moves past the end, which stops the loop.
      std::size_t end = std::min(first.find("\r\n", at), first.size());
      lines.push_back(first.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_EQ(lines.size(), c.FirstChunkLines) << c.Size;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u) << c.Size;
    EXPECT_FALSE(first.ends_with("\r\n")) << c.Size;
  }
}

TEST(FileBase64, RestSizeIsWhatTheChunksAddUpTo) {
  for (std::size_t size : {0, 1, 2, 3, 56, 57, 58, 1481, 1482, 1483, 2964, 5000}) {
    const std::string data(size, 'q');
    std::istringstream in(data);
    Streamed r = Stream(in, EncodeFileBase64Chunk);
    std::size_t bytes = 0;
    for (const std::string& p : r.Pieces) bytes += p.size() + 2;
    std::istringstream seekable(data);
    // The rest size leaves out the CR LF after the last chunk, hence the + 2. For 58 bytes it is
    // 76 + 2 + 4 = 82, against 84 on the wire.
    EXPECT_EQ(Base64EncodedRestSize(seekable) + 2, static_cast<std::int64_t>(bytes)) << size;
    // A stream that cannot seek is counted instead.
    PieceBuf pieces(data, 100);
    std::istream piped(&pieces);
    EXPECT_EQ(Base64EncodedRestSize(piped) + 2, static_cast<std::int64_t>(bytes)) << size;
  }
}

TEST(FileQuotedPrintable, DotsLineLimitAndEnd) {
  std::istringstream dots("a.b");
  bool more = true;
  // Dots are always quoted here, and the last line ends with a soft break too, so the CR LF that
  // follows it adds no line end to the decoded file.
  EXPECT_EQ(EncodeFileQuotedPrintableLine(dots, more), "a=2Eb=");
  EXPECT_FALSE(more);

  // Quoted bytes push a line to at most 75 characters plus the soft break.
  std::istringstream mixed(std::string(72, 'x') + "\x01" + "y");
  std::string line = EncodeFileQuotedPrintableLine(mixed, more);
  // 72 letters and =01 make 75 characters, and the soft break makes 76, so y has to wait for the
  // next line.
  EXPECT_EQ(line, std::string(72, 'x') + "=01=");
  EXPECT_TRUE(more);
  EXPECT_EQ(EncodeFileQuotedPrintableLine(mixed, more), "y=");
  EXPECT_FALSE(more);

  // A file that ends exactly with a full line reports the end with that line: a further empty
  // line would add a line break to the decoded attachment.
  std::istringstream full(std::string(73, 'z'));
  EXPECT_EQ(EncodeFileQuotedPrintableLine(full, more), std::string(73, 'z') + "=");
  EXPECT_FALSE(more);
}

TEST(FileTextLine, LongLineContinuesWithTheNextByte) {
  // The line is cut at 998 bytes and b opens the next piece, so nothing is lost at the cut. The
  // final LF ends "bc" and the end is reported with it, without a further empty piece.
  std::istringstream in(std::string(998, 'a') + "bc\n");
  bool more = false;
  EXPECT_EQ(ReadFileTextLine(in, more), std::string(998, 'a'));
  EXPECT_TRUE(more);
  EXPECT_EQ(ReadFileTextLine(in, more), "bc");
  EXPECT_FALSE(more);
}

TEST(FileHelpers, StreamWithoutDataOrBuffer) {
  std::ifstream missing(kDir / "no-such-file", std::ios::binary);
  std::istream nobuf(nullptr);
  // One stream failed to open and the other has no buffer at all. For both, a helper must return
  // an empty piece and clear more, or a sending loop would not stop.
  for (std::istream* s : {static_cast<std::istream*>(&missing), &nobuf}) {
    for (const Kind& k : kKinds) {
      bool more = true;
      EXPECT_EQ(k.Fn(*s, more), "") << k.Ext;
      EXPECT_FALSE(more) << k.Ext;
    }
  }
}

TEST(FileHelpers, ReadErrorReachesTheCaller) {
  // The read functions of istream catch what a buffer throws and merely set badbit, which would
  // look like an ordinary end of file. The helpers have to let the exception through instead.
  struct FailingBuf : std::streambuf {
    int_type underflow() override { throw std::runtime_error("disk gone"); }
  } buf;
  std::istream in(&buf);
  for (const Kind& k : kKinds) {
    bool more = true;
    EXPECT_THROW(k.Fn(in, more), std::runtime_error) << k.Ext;
  }
}

// A file stream sends exactly the bytes the file held when it was opened.
TEST(FileReadStream, FileThatChangesWhileItIsRead) {
  const auto path =
      std::filesystem::temp_directory_path() / ("changing_" + std::to_string(::getpid()));
  // Larger than the read buffer, so that reads still come after the change.
  constexpr std::size_t kChunks = 100;
  const std::string data(kChunks * kBase64ChunkBytes, 'q');
  for (const bool grow : {false, true}) {
    // The temporary stream is closed at the end of this statement, so the data is in the file
    // before it is opened for reading. Opening it this way also discards what the previous round
    // left.
    std::ofstream(path, std::ios::binary) << data;
    TFileReadStream in(path.string());
    bool more = true;
    // One chunk is read before the file changes, which is why chunks starts at 1 below.
    std::string sent = EncodeFileBase64Chunk(in, more);
    if (grow)
      std::ofstream(path, std::ios::binary | std::ios::app) << "later bytes";
    else
      std::filesystem::resize_file(path, 100);
    std::size_t chunks = 1;
    try {
      while (more) sent += EncodeFileBase64Chunk(in, more), ++chunks;
      // Reached only when the loop ended without an exception, which is right for the grown file
      // alone. The shrunken one must end in EInOutError, since its missing bytes cannot be sent.
      EXPECT_TRUE(grow) << "a file that shrank must not read as complete";
    } catch (const EInOutError& e) {
      EXPECT_FALSE(grow);
      EXPECT_NE(std::string(e.what()).find("changed while it was sent"), std::string::npos);
    }
    if (grow) {
      EXPECT_EQ(chunks, kChunks) << "the bytes that came later are not read";
      EXPECT_TRUE(in.File().Grew());
      EXPECT_EQ(in.File().OpenedSize(), data.size());
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
