// 8-bit XML text decoded in bulk, checked against the character-by-character converter.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"
#include "platform/xml_encoding.h"

namespace estampo {
namespace {

const std::string kLatin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// The bulk decoder copies ASCII eight bytes at a time and sizes its output from a count of the
// other bytes: each byte above ASCII, at every place within and across those eight-byte steps.
TEST(XmlEncodingTest, EveryByteAtEveryPlaceMatchesTheCharacterConverter) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    for (size_t before = 0; before <= 17; ++before) {
      const std::string body =
          std::string(before, 'a') + static_cast<char>(byte) + std::string(17 - before, 'z');
      ASSERT_EQ(DecodeXmlText(kLatin1 + body), kLatin1 + Windows1252ToUtf8(body))
          << "byte " << byte << " after " << before;
    }
  }
}

TEST(XmlEncodingTest, TextsOfOnlyWideCharactersAndOfNoneDecodeWhole) {
  std::string all;
  for (int byte = 1; byte <= 0xFF; ++byte) all += static_cast<char>(byte);
  const std::string cases[] = {
      "",
      "plain ASCII, longer than one step of eight",
      std::string(29, '\x80'),  // the euro sign: three bytes each, the most a byte can need
      std::string(13, '\x81'),  // no character in Windows-1252: the replacement character
      "Fen\xEAtre c\x9C"
      "ur 5 \x80",
      all,
  };
  for (const std::string& body : cases) {
    EXPECT_EQ(DecodeXmlText(kLatin1 + body), kLatin1 + Windows1252ToUtf8(body)) << body;
  }
}

}  // namespace
}  // namespace estampo
