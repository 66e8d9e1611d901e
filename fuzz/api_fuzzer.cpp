// Fuzzes sequences of calls to the five functions, checking each result,
// each fetched buffer and the entry file's bytes against a model.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "api_model.h"
#include "fuzz_scratch.h"
#include "tavrelo.h"

namespace {

using tavrelo::fuzzing::ApiModel;
using tavrelo::fuzzing::DirectoryKind;
using tavrelo::fuzzing::FetchedEntry;
using tavrelo::fuzzing::ModelEntry;

// Turns the fuzz input into a chain of library calls and file edits, and aborts at the first
// difference from the model. A run starts with a cleared scratch directory and a new model, so
// both begin without an entry file. Each step draws its arguments from one shared Input, gives
// them to the model and then either compares the library's result or writes the model's bytes to
// disk. CheckFile ends the step by comparing the disk with the model. RunFetch handles the one
// call that fills buffers, which need checks of their own.
constexpr std::size_t kCapacity = TEXT_CAPACITY;
// Bounds the time of one run: input left over after 24 steps is not read.
constexpr int kMaxCalls = 24;

// Reads the input front to back; an exhausted input reads as zeros.
class Input {
 public:
  // Keeps the pointer without copying, so the input must outlive this object.
  Input(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  // Reading past the end does not move the position, so a step begun with the last byte still
  // completes. The one-byte input 0x00 gives a whole BdcSetOvPrinter call: four empty texts, flag
  // 0 and the plain directory.
  std::uint8_t Byte() { return empty() ? 0 : data_[position_++]; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&table)[N]) {
    // The remainder keeps the index inside the table for any byte. The result refers into the
    // table, so the table must live as long as the reference is used.
    return table[Byte() % N];
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

void Check(bool condition, const char* what, int step) {
  if (condition) return;
  std::fprintf(stderr, "api fuzzer: call %d: %s\n", step, what);
  // Aborting makes libFuzzer report a crash and keep the input, and unlike assert it works in
  // builds with NDEBUG too.
  std::abort();
}

void CheckResult(int got, int wanted, const char* what, int step) {
  if (got == wanted) return;
  std::fprintf(stderr, "api fuzzer: call %d: %s is %d, the model says %d\n",
               step, what, got, wanted);
  std::abort();
}

// Short texts that recur, so that keys and names match often.
const std::u16string kCommonTexts[] = {u"",   u"K1",     u"k1",
                                       u"K2", u"\u00e9", u"\U0001F5A8"};

// Units that test the rules: CR, LF, 0x1A, BOM, three-byte characters,
// a surrogate pair's halves (paired only by chance), and plain letters.
const char16_t kUnits[] = {u'a',  u'B',   u'1',   u' ',   u'\r',  0x000A,
                           0x1A,  0xE9,   0x7F,   0x4E2D, 0xFEFF, 0xFFFD,
                           0x800, 0xD83D, 0xDDA8, 0xFFFF, u'/',   u'\\'};

// Lengths near the limits: 259 units, 260 units, 86 and 87 characters of
// three UTF-8 bytes, a long text, and short ones.
std::u16string Text(Input& in) {
  // The first byte picks the kind of text: below 0x80 a common one, from 0xF0 a long one, between
  // them a short mix of up to 11 units.
  const std::uint8_t selector = in.Byte();
  if (selector < 0x80) return kCommonTexts[selector % std::size(kCommonTexts)];
  static const std::u16string kRepeated[] = {u"a", u"\u4E2D", u"\U0001F5A8"};
  static const std::size_t kLongLengths[] = {259, 260, 86, 87, 129, 130, 400};
  if (selector >= 0xF0) {
    const std::u16string& unit = in.Pick(kRepeated);
    // The counts are copies of the unit, not units. 86 copies of the three-byte character take 258
    // UTF-8 bytes and fit into 259, while 87 take 261 and do not; 130 copies of the pair are 260
    // units.
    const std::size_t count = in.Pick(kLongLengths);
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) text += unit;
    // The text has at least 86 units here, so there is one to remove. This also turns 260 letters
    // into 259, the longest text that can be stored.
    if (in.Byte() & 1) text.pop_back();  // maybe splits a pair
    return text;
  }
  std::u16string text;
  for (std::size_t length = selector % 12; length > 0; --length) {
    // The table must not hold a zero: c_str() would end the text there for the library, while the
    // model would go on to the full length.
    text += in.Pick(kUnits);
  }
  return text;
}

std::string ByteText(Input& in) {
  static const char kBytes[] = {'a',    'Z',    ' ',    '\r',   '\n', '\x1A',
                                '\x7F', '\x80', '\xE9', '\xFF', '0',  '1'};
  const std::uint8_t selector = in.Byte();
  // A quarter of the selectors give one of two fixed texts, odd ones "b" and even ones the empty
  // text.
  if (selector < 0x40) return selector & 1 ? "b" : "";
  if (selector >= 0xF0) {
    // Lengths on both sides of the 259-byte limit, and one far beyond it.
    static const std::size_t kLengths[] = {258, 259, 260, 400};
    return std::string(in.Pick(kLengths), 'x');
  }
  std::string text;
  for (std::size_t length = selector % 12; length > 0; --length) {
    text += in.Pick(kBytes);
  }
  return text;
}

const std::int32_t kIntegers[] = {0,
                                  1,
                                  2,
                                  -1,
                                  7,
                                  5,
                                  std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()};

std::int32_t Integer(Input& in) {
  const std::uint8_t selector = in.Byte();
  if (selector < 0x80) return selector % 4;  // small indices, common flags
  // Selector 134 gives 134 % 8 = 6, the smallest 32-bit integer, which tests that indices are
  // compared without overflow and that flags other than 1 are handled.
  return kIntegers[selector % std::size(kIntegers)];
}

DirectoryKind Directory(Input& in) {
  // Mostly the plain directory, so that calls build on each other.
  const std::uint8_t selector = in.Byte();
  if (selector < 0xC0) return DirectoryKind::kPlain;
  // kCount is the divisor and so never a result. Selector 0xC0 gives 192 % 7 = 3, kOnlySeparators;
  // the plain directory can come up here as well.
  return static_cast<DirectoryKind>(selector %
                                    static_cast<int>(DirectoryKind::kCount));
}

std::string NarrowDirectory(DirectoryKind kind) {
  const std::string& plain = tavrelo::fuzzing::ScratchDirectory();
  switch (kind) {
    case DirectoryKind::kPlain:
      return plain;
    case DirectoryKind::kTrailingSeparators:
      return plain + "///";
    case DirectoryKind::kEmpty:
      return "";
    case DirectoryKind::kOnlySeparators:
      return "///";
    case DirectoryKind::kMissing:
      // Nothing creates this directory. If a call did, CheckFile would report it as a stray file.
      return plain + "/missing";
    case DirectoryKind::kTooLong:
      return plain + "/" + std::string(300, 'd');
    case DirectoryKind::kUnconvertible:
    // Both leave the switch for the plain directory. WideDirectory handles kUnconvertible itself
    // before it calls this function.
    case DirectoryKind::kCount:
      break;
  }
  return plain;
}

std::u16string WideDirectory(DirectoryKind kind) {
  if (kind == DirectoryKind::kUnconvertible) {
    const std::string plain = tavrelo::fuzzing::ScratchDirectory();
    // A high surrogate at the very end has no low half after it, so the path has no valid UTF-8
    // form.
    return std::u16string(plain.begin(), plain.end()) + u"/\xD800";
  }
  const std::string narrow = NarrowDirectory(kind);
  // Each byte becomes one unit, which is the same path as long as the scratch path is ASCII.
  return std::u16string(narrow.begin(), narrow.end());
}

// Line 5 as a person might write it, each read by atoi's rules.
const std::string kSharedLines[] = {"1",  " 1",    "+1",  "01", "1x", "\t1",
                                    "2",  "-1",    "",    "0",  "x1", "11",
                                    "1 ", "00001", "\r1", "10"};

// The entry file as the model expects it, and no temporary file beside it.
void CheckFile(const ApiModel& model, int step) {
  namespace fs = std::filesystem;
  const std::string& path = tavrelo::fuzzing::ScratchEntryFile();
  switch (model.fileKind()) {
    case ApiModel::FileKind::kMissing:
      Check(!fs::exists(path), "entry file exists", step);
      break;
    case ApiModel::FileKind::kDirectory:
      Check(fs::is_directory(path), "directory in place is gone", step);
      break;
    case ApiModel::FileKind::kFile:
      Check(fs::is_regular_file(path), "entry file missing", step);
      // Compares the whole file, so a wrong line end or a lost entry shows at the step that caused
      // it, not at some later fetch.
      Check(tavrelo::fuzzing::ReadBytes(path) == model.fileBytes(),
            "entry file bytes differ", step);
      break;
  }
  for (const auto& item :
       fs::directory_iterator(tavrelo::fuzzing::ScratchDirectory())) {
    // With a missing entry file, this loop must find nothing at all.
    Check(item.path().filename() == "mlovrtq.dat", "stray file", step);
  }
}

// Zero-terminated buffer contents must match exactly, terminator included.
template <typename Char>
bool Holds(const Char* buffer, const std::basic_string<Char>& text) {
  // Reads up to the first zero, so the buffer must hold one. The index in the second test is used
  // only once the texts are equal, and so lies inside the buffer.
  return std::basic_string<Char>(buffer) == text &&
         buffer[text.size()] == Char{0};
}

// Fetches one entry from both sides. The key buffer and the flag carry the query in and the found
// entry's values out, so the originals stay in key and includeShared for the model and for the
// later comparison.
void RunFetch(Input& in, ApiModel& model, int step) {
  const std::int32_t index = Integer(in);
  std::u16string key = Text(in);
  // Leaves room for the terminator: a longer key would run over keyBuffer.
  if (key.size() >= kCapacity) key.resize(kCapacity - 1);
  for (char16_t& unit : key) {
    // A zero inside the key would end it early for the library but not for the model.
    if (unit == 0) unit = u'a';
  }
  const std::int32_t includeShared = Integer(in);
  DirectoryKind kind = Directory(in);
  // Every 8-bit directory is used as it is: none is unconvertible.
  if (kind == DirectoryKind::kUnconvertible) kind = DirectoryKind::kPlain;

  // Buffers start with a pattern that no successful fetch leaves behind.
  char16_t name[kCapacity];
  char16_t extra[kCapacity];
  char16_t keyBuffer[kCapacity];
  char bytes[kCapacity];
  std::fill(std::begin(name), std::end(name), u'\xAAAA');
  std::fill(std::begin(extra), std::end(extra), u'\xAAAA');
  std::fill(std::begin(bytes), std::end(bytes), '\xAA');
  std::fill(std::begin(keyBuffer), std::end(keyBuffer), u'\xAAAA');
  // Copied after the fill, so the rest of the buffer keeps the pattern.
  std::copy(key.begin(), key.end(), keyBuffer);
  keyBuffer[key.size()] = 0;
  std::int32_t shared = includeShared;

  FetchedEntry expected;
  const int wanted = model.Get(index, key, includeShared, kind, expected);
  const int got = BdcGetOvPrinter(index, name, bytes, extra, keyBuffer, &shared,
                                  NarrowDirectory(kind).c_str());
  CheckResult(got, wanted, "BdcGetOvPrinter", step);
  // A fetched entry gives its index plus one, so success is at least 1; 0 means no match and a
  // negative value a failure. The results are equal by now, so the model has filled expected
  // whenever this branch runs.
  if (got > 0) {
    Check(Holds(name, expected.name), "fetched name", step);
    Check(Holds(bytes, expected.byteText), "fetched byte text", step);
    Check(Holds(extra, expected.extraText), "fetched extra text", step);
    Check(Holds(keyBuffer, expected.groupKey), "fetched group key", step);
    Check(shared == expected.shared, "fetched shared flag", step);
  } else {
    // The first unit is enough to see a write: even an empty text would put its terminator there.
    Check(name[0] == u'\xAAAA' && extra[0] == u'\xAAAA' && bytes[0] == '\xAA',
          "buffer written on failure", step);
    Check(Holds(keyBuffer, key) && shared == includeShared,
          "query changed on failure", step);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Files left by the run before would make the result depend on more than this input, and a saved
  // crash could not be replayed.
  tavrelo::fuzzing::ClearScratchDirectory();
  const std::string& path = tavrelo::fuzzing::ScratchEntryFile();
  Input in(data, size);
  ApiModel model;
  for (int step = 0; step < kMaxCalls && !in.empty(); ++step) {
    // Two of the ten values add an entry, so that the other calls often find something to work on.
    switch (in.Byte() % 10) {
      case 0:
      case 1: {
        const std::u16string name = Text(in);
        const std::string bytes = ByteText(in);
        const std::u16string extra = Text(in);
        const std::u16string key = Text(in);
        const std::int32_t shared = Integer(in);
        const DirectoryKind kind = Directory(in);
        const int wanted = model.Set(name, bytes, extra, key, shared, kind);
        // The temporary from WideDirectory lives until the end of this statement, so its c_str()
        // stays valid during the call.
        const int got =
            BdcSetOvPrinter(name.c_str(), bytes.c_str(), extra.c_str(),
                            key.c_str(), shared, WideDirectory(kind).c_str());
        CheckResult(got, wanted, "BdcSetOvPrinter", step);
        break;
      }
      case 2:
        RunFetch(in, model, step);
        break;
      case 3: {
        const std::u16string key = Text(in);
        const std::int32_t includeShared = Integer(in);
        const DirectoryKind kind = Directory(in);
        // The order in which the two arguments are evaluated does not matter, since counting
        // changes nothing in the model.
        CheckResult(BdcGetOvPrinterNum(key.c_str(), includeShared,
                                       WideDirectory(kind).c_str()),
                    model.Count(key, includeShared, kind), "BdcGetOvPrinterNum",
                    step);
        break;
      }
      case 4: {
        const std::u16string name = Text(in);
        const std::u16string key = Text(in);
        const DirectoryKind kind = Directory(in);
        const int wanted = model.Delete(name, key, kind);
        CheckResult(BdcDeleteOvPrinter(name.c_str(), key.c_str(),
                                       WideDirectory(kind).c_str()),
                    wanted, "BdcDeleteOvPrinter", step);
        break;
      }
      case 5: {
        const DirectoryKind kind = Directory(in);
        const int wanted = model.Remove(kind);
        CheckResult(BdcDeleteOvRTQFile(WideDirectory(kind).c_str()), wanted,
                    "BdcDeleteOvRTQFile", step);
        break;
      }
      case 6: {
        // Braces evaluate their items from left to right. With the arguments of a function call
        // the order would be open, and the same input could give other texts with another
        // compiler. The flag is only a filler: the model takes it from the shared line.
        ModelEntry texts{Text(in), ByteText(in), Text(in), Text(in), false};
        const std::string& sharedLine = in.Pick(kSharedLines);
        const std::uint8_t form = in.Byte();
        // Bit 0 asks for CR LF line ends and bit 1 leaves out the last one: form 2 writes bare
        // line feeds and ends without one.
        if (model.AppendHandWrittenEntry(texts, sharedLine, form & 1,
                                         (form & 2) == 0)) {
          // Written only when the model took the change; otherwise both sides stay as they were.
          tavrelo::fuzzing::WriteBytes(path, model.fileBytes());
        }
        break;
      }
      case 7:
        // One to four lines: a fifth would complete the entry.
        if (model.AppendPartialEntry(1 + in.Byte() % 4)) {
          tavrelo::fuzzing::WriteBytes(path, model.fileBytes());
        }
        break;
      case 8: {
        std::string trailer;
        for (int i = in.Byte() % 8; i > 0; --i) {
          // Any byte will do, line feeds and zeros included, because reading stops at the 0x1A
          // before them.
          trailer += static_cast<char>(in.Byte());
        }
        if (model.AppendEndOfData(trailer)) {
          tavrelo::fuzzing::WriteBytes(path, model.fileBytes());
        }
        break;
      }
      case 9:
        if (in.Byte() & 1) {
          if (model.ReplaceWithEmptyFile()) {
            tavrelo::fuzzing::WriteBytes(path, model.fileBytes());
          }
        } else if (model.MakeDirectoryInPlace()) {
          // The model agrees only while the entry file is missing, so the path is free. The
          // directory then stays for the rest of the run, and later calls must fail on it.
          std::filesystem::create_directory(path);
        }
        break;
    }
    // Runs after failed calls and refused edits too, which must leave the file alone.
    CheckFile(model, step);
  }
  return 0;
}
