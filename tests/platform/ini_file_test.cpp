/*
 * Tests TIniFile lookups on text and on files, plus the text-encoding helpers the tests use to
 * build file bytes. kSample packs the parsing edge cases into one section. Tables of cases then
 * compare each key's string, integer and boolean readings against defaults. The on-disk fixture
 * writes bytes to a per-test temporary file so that each encoding is read back through the
 * constructor.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/text_encoding.h"

namespace estampo {
namespace {

// Section and key names match regardless of letter case, so "[documents]" repeats "[Documents]"
// and "dup" repeats "Dup"; the cases expect the first occurrence to win in both. The last two
// lines end in CRLF, and the section name has blanks inside its brackets.
const char* const kSample =
    "; comment\n"
    "[Documents]\n"
    "TypeDocument =  Devis  \n"
    "Orientation=\"Portrait\"\n"
    "Quoted=\" padded \"\n"
    "HalfQuoted=\"open\n"
    "LoneQuote=\"\n"
    "EmptyQuotes=\"\"\n"
    "TypeImpression=3\n"
    "Signed=-12\n"
    "Plus=+7\n"
    "PlusMinus=+-1\n"
    "MinusPlus=-+1\n"
    "TwoPlus=++1\n"
    "LoneSign=-\n"
    "Vrai=vrai\n"
    "Word=true\n"
    "Hex=0x10\n"
    "Big=99999999999\n"
    "Spaces= 4 \n"
    "Empty=\n"
    "Dup=first\n"
    "dup=second\n"
    "Equals=a=b\n"
    "[documents]\n"
    "Later=ignored\n"
    "[ Export ]\r\n"
    "Nombre=2\r\n";

TEST(IniFile, LookupRules) {
  const TIniFile ini = TIniFile::FromText(kSample);
  struct Case {
    const char* section;
    const char* key;
    const char* expected;  // nullptr: absent, the default comes back
  };
  // Blanks around a value are trimmed, then one pair of enclosing quotes is removed while blanks
  // inside them are kept; only the first '=' separates key from value.
  const Case cases[] = {
      {"Documents", "TypeDocument", "Devis"},
      {"DOCUMENTS", "typedocument", "Devis"},
      {"Documents", "Orientation", "Portrait"},
      {"Documents", "Quoted", " padded "},
      {"Documents", "HalfQuoted", "\"open"},
      // One quote is not a value enclosed in quotes: it stays.
      {"Documents", "LoneQuote", "\""},
      {"Documents", "EmptyQuotes", ""},
      {"Documents", "Empty", ""},
      {"Documents", "Dup", "first"},
      {"Documents", "Equals", "a=b"},
      {"Documents", "Later", nullptr},
      {"Export", "Nombre", "2"},
      {"Documents", "Missing", nullptr},
      {"Nowhere", "TypeDocument", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // An empty value still counts as present: ValueExists is true and ReadString returns "" rather
    // than the default.
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected ? c.expected : "<default>");
    EXPECT_EQ(ini.ValueExists(c.section, c.key), c.expected != nullptr);
  }
  EXPECT_TRUE(ini.SectionExists("export"));
  EXPECT_FALSE(ini.SectionExists("Configuration"));
}

TEST(IniFile, IntegersAndBooleans) {
  const TIniFile ini = TIniFile::FromText(kSample);
  struct Case {
    const char* key;
    int integer;  // with default -1
    bool flag;    // with default true
  };
  // One optional sign only: "+-1" is not an integer. A boolean is an integer, so a word (even
  // the French "vrai") gives the default, whichever it is.
  const Case cases[] = {
      {"TypeImpression", 3, true}, {"Signed", -12, true},   {"Plus", 7, true},
      {"PlusMinus", -1, true},     {"MinusPlus", -1, true}, {"TwoPlus", -1, true},
      {"LoneSign", -1, true},      {"Word", -1, true},      {"Vrai", -1, true},
      {"Hex", -1, true},           {"Big", -1, true},       {"Spaces", 4, true},
      {"Empty", -1, true},         {"Missing", -1, true},
  };
  // Each key is read with defaults -1 and 5, so a failed parse is told apart from a stored value.
  // "PlusMinus" gives -1 and then 5, "Signed" gives -12 both times, "Hex" and the out-of-range
  // "Big" give the defaults, and " 4 " is trimmed to 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(ini.ReadInteger("Documents", c.key, -1), c.integer);
    EXPECT_EQ(ini.ReadInteger("Documents", c.key, 5), c.integer == -1 ? 5 : c.integer);
    EXPECT_EQ(ini.ReadBool("Documents", c.key, true), c.flag);
    // ReadBool with default false is true exactly for nonzero integers. With default true every
    // key in the table gives true, since none holds 0, which is why "Croquis=0" is checked apart.
    EXPECT_EQ(ini.ReadBool("Documents", c.key, false), c.integer != -1 && c.integer != 0);
  }
  const TIniFile zero = TIniFile::FromText("[D]\nCroquis=0\n");
  EXPECT_FALSE(zero.ReadBool("D", "Croquis", true));
}

// Numbered keys are those reading prefix + 1, prefix + 2 … in turn would find: the number as
// decimal digits without sign or leading zero, the prefix in any letter case, up to the last.
TEST(IniFile, NumberedKeys) {
  // "Fichier01", "Fichier+4", "Fichier0", "Fichier5x", "Fichier 6", the overflowing number and
  // "Autre7" are all skipped. The repeated "Fichier1" keeps its first value "a".
  const TIniFile ini = TIniFile::FromText(
      "[PiecesJointes]\n"
      "Fichier3=c\n"
      "Fichier01=zero-led\n"
      "FICHIER2=b\n"
      "Fichier+4=signed\n"
      "Fichier0=zero\n"
      "Fichier1=a\n"
      "Fichier1=again\n"
      "Fichier5x=suffix\n"
      "Fichier 6=blank\n"
      "Fichier99999999999=overflow\n"
      "Fichier2147483647=last\n"
      "Autre7=other\n");
  using Values = std::map<int, std::string>;
  // Gaps do not end the search: nothing exists between 3 and 2147483647, yet that key is returned.
  // The last argument caps the numbers, so 2 yields keys 1 and 2 and 0 yields none.
  EXPECT_EQ(ini.ReadNumberedStrings("piecesjointes", "Fichier", 2147483647),
            (Values{{1, "a"}, {2, "b"}, {3, "c"}, {2147483647, "last"}}));
  EXPECT_EQ(ini.ReadNumberedStrings("PiecesJointes", "fichier", 2), (Values{{1, "a"}, {2, "b"}}));
  EXPECT_EQ(ini.ReadNumberedStrings("PiecesJointes", "Fichier", 0), Values{});
  EXPECT_EQ(ini.ReadNumberedStrings("Absent", "Fichier", 5), Values{});
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  // A file per test: ctest runs the tests of this suite in parallel processes.
  std::string Write(const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, before the path
    // reaches TIniFile.
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_.string();
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps teardown from throwing in a test that never wrote the file,
    // such as MissingFileGivesDefaults.
    std::filesystem::remove(path_, ignored);
  }

  // The fixture is built while its test is current, so the name comes out as, for example,
  // estampo_ini_Encodings.ini.
  std::filesystem::path path_ =
      std::filesystem::path(::testing::TempDir()) /
      ("estampo_ini_" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
};

TEST_F(IniFileOnDisk, Encodings) {
  const std::string utf8 = "[Configuration]\nAgence=Société Générale\n";
  const std::string expected = "Société Générale";
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string utf16be;
  // The big-endian bytes are made by swapping each pair of the little-endian conversion; 'S' as 53
  // 00 becomes 00 53.
  for (size_t i = 0; i < Utf8ToUtf16Le(utf8).size(); i += 2) {
    utf16be += Utf8ToUtf16Le(utf8)[i + 1];
    utf16be += Utf8ToUtf16Le(utf8)[i];
  }
  // Every case holds the same text, so one expected value checks that the byte-order mark, or its
  // absence, picks the decoding. The Windows-1252 bytes carry no mark and are not valid UTF-8.
  const Case cases[] = {
      {"utf-8", utf8},
      {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + utf8},
      {"utf-16le with byte-order mark", "\xFF\xFE" + Utf8ToUtf16Le(utf8)},
      {"utf-16be with byte-order mark", "\xFE\xFF" + utf16be},
      {"windows-1252", Utf8ToWindows1252(utf8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lower-case section and key names also check case-insensitive matching on decoded text.
    EXPECT_EQ(TIniFile(Write(c.bytes)).ReadString("configuration", "agence", ""), expected);
  }
}

TEST_F(IniFileOnDisk, MissingFileGivesDefaults) {
  // A path that cannot be opened behaves as an empty file, so every read returns its default.
  const TIniFile ini("/nonexistent/folder/job.ini");
  EXPECT_EQ(ini.ReadString("Configuration", "Agence", "none"), "none");
  EXPECT_EQ(ini.ReadInteger("Documents", "TypeImpression", -1), -1);
}

TEST(TextEncoding, Windows1252RoundTripAndUnmappable) {
  // Bytes 0x80 to 0x9F differ between the two single-byte decoders: Windows-1252 maps them to
  // characters such as the euro sign, while Latin1ToUtf8 turns 0x80 into U+0080, encoded C2 80.
  EXPECT_EQ(Windows1252ToUtf8("\x80 \x9C \xE9"), "€ œ é");
  EXPECT_EQ(Utf8ToWindows1252("€ œ é"), "\x80 \x9C \xE9");
  // Each character with no Windows-1252 byte becomes one '?'.
  EXPECT_EQ(Utf8ToWindows1252("日本"), "??");
  EXPECT_EQ(Latin1ToUtf8("\xE9\x80"), "é\xC2\x80");
  // A truncated sequence and an overlong encoding are both rejected. The last check round-trips a
  // character outside the Basic Multilingual Plane, which needs a surrogate pair in UTF-16.
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16Le("a😀b"), false), "a😀b");
}

}  // namespace
}  // namespace estampo
