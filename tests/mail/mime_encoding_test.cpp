// Header encodings, transfer encodings and message composition, as known answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mail/content_type.h"
#include "mail/header_encoding.h"
#include "mail/mail_error.h"
#include "mail/mime_composer.h"
#include "mail/transfer_encoding.h"

namespace estampo {
namespace {

// The value of a folded header line, unfolded (CRLF before a blank removed).
std::string Unfold(std::string line) {
  // Each pass finds the first remaining "\r\n " and erases only the two line-break characters, so
  // the blank that began the continuation line stays in the value.
  for (std::size_t p; (p = line.find("\r\n ")) != std::string::npos;) line.erase(p, 2);
  return line;
}

// Splits the text at LF. Each line must end in CR, so a lone LF fails at once, and its length
// without that CR must be at most limit. A final "\r\n" gives no extra empty line, because getline
// stops at the end of the text.
void ExpectLinesWithin(const std::string& text, std::size_t limit) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty() ? false : line.back() != '\r') << "bare LF in: " << line;
    EXPECT_LE(line.size() - 1, limit) << line;
  }
}

// Pins the time zone for the duration of a test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // getenv may return storage that setenv later overwrites, so the old value is copied into old_
    // before TZ is changed.
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    // tzset makes the C time functions read the new TZ; without it, local-time conversions could
    // still use the previous zone.
    tzset();
  }
  // Puts back the earlier TZ, or removes the variable if none was set, then calls tzset again so
  // later tests see the restored zone.
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // TZ as it was before construction; it only has meaning when had_ is true.
  std::string old_;
  // Tells "TZ was unset" apart from "TZ was set to an empty value", so the destructor can unset
  // rather than set an empty string.
  bool had_ = false;
};

// Each case pairs a subject with the exact folded header. A null header means only the
// 76-character line limit is checked. When a subject has a non-ASCII byte or an encoded-word look,
// it becomes Q encoded-words: blanks become "_", and "=", "?", ".", ",", ":" and "@" become =XX. A
// plain ASCII subject stays as typed.
TEST(HeaderEncoding, Subjects) {
  struct Case {
    const char* subject;
    const char* header;
  };
  const Case cases[] = {
      {"Caldrine - DEVIS", "Subject: Caldrine - DEVIS\r\n"},
      {"", "Subject:\r\n"},
      {"Devis n°12", "Subject: =?UTF-8?Q?Devis_n=C2=B012?=\r\n"},
      {"Réf. 3 = ok?", "Subject: =?UTF-8?Q?R=C3=A9f=2E_3_=3D_ok=3F?=\r\n"},
      // Looks like an encoded-word: encoded so that a reader shows it as typed.
      {"=?x?=", "Subject: =?UTF-8?Q?=3D=3Fx=3F=3D?=\r\n"},
      // A line break typed into the subject cannot start a header of its own.
      {"Devis\r\nBcc: x@y.fr", "Subject: =?UTF-8?Q?Devis=0D=0ABcc=3A_x=40y=2Efr?=\r\n"},
      {"Fenêtres et portes-fenêtres en chêne massif, livraison prévue à l'été",
       "Subject: =?UTF-8?Q?Fen=C3=AAtres_et_portes-fen=C3=AAtres_en_ch=C3=AAne_ma?=\r\n"
       " =?UTF-8?Q?ssif=2C_livraison_pr=C3=A9vue_=C3=A0_l=27=C3=A9t=C3=A9?=\r\n"},
      {"Devis pour la rénovation complète des menuiseries extérieures du bâtiment B, "
       "escalier 3",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    // The subject is split into segments and folded into "Subject: ...\r\n", with continuation
    // lines starting with one blank.
    const std::string header = FoldHeader("Subject", UnstructuredSegments(c.subject));
    if (c.header != nullptr) {
      EXPECT_EQ(header, c.header);
    }
    ExpectLinesWithin(header, 76);
  }
}

// The doubled blank inside the subject checks that folding only inserts CRLF before an existing
// blank and never drops or adds whitespace, since Unfold must return the exact text.
TEST(HeaderEncoding, LongAsciiSubjectFoldsAtBlanksAndUnfoldsToItself) {
  const std::string subject =
      "Devis 2024-0012 pour la renovation des menuiseries  exterieures du batiment B, escalier 3, "
      "avec pose et reprise des anciennes fenetres";
  const std::string header = FoldHeader("Subject", UnstructuredSegments(subject));
  EXPECT_NE(header.find("\r\n "), std::string::npos);
  ExpectLinesWithin(header, 76);
  EXPECT_EQ(Unfold(header), "Subject: " + subject + "\r\n");
}

// For example, 40 "é" are 80 bytes, or 240 characters of "=C3=A9". That cannot fit in one word of
// at most 66 characters, so several words are produced.
TEST(HeaderEncoding, EncodedWordsNeverSplitACharacter) {
  // 40 two-byte characters need several words; each word must decode on its own.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "é";
  for (const std::string& word : EncodeWords(accents)) {
    EXPECT_LE(word.size(), 66u);
    EXPECT_EQ(word.rfind("=?UTF-8?Q?", 0), 0u);
    // Skips the 10 characters of "=?UTF-8?Q?" and drops 12 in all, the extra 2 being the closing
    // "?=", which leaves only the encoded text.
    const std::string inner = word.substr(10, word.size() - 12);
    EXPECT_EQ(inner.size() % 6, 0u) << word;  // whole "=C3=A9" only
  }
}

// Display names with a comma get quoted, inner quotes get backslashes, and non-ASCII or CRLF in a
// name forces an encoded-word. In the last case the line is broken at the blank before the long
// "<...>" address, so the second line starts with " <".
TEST(HeaderEncoding, AddressLists) {
  struct Case {
    std::vector<MailAddress> addresses;
    const char* header;
  };
  const Case cases[] = {
      {{{"a@x.fr", ""}}, "To: a@x.fr\r\n"},
      {{{"jd@x.fr", "Jean Dupont"}, {"b@y.fr", ""}}, "To: Jean Dupont <jd@x.fr>, b@y.fr\r\n"},
      {{{"jd@x.fr", "Dupont, Jean"}}, "To: \"Dupont, Jean\" <jd@x.fr>\r\n"},
      {{{"c@x.fr", "Le \"Chef\" J. D."}}, "To: \"Le \\\"Chef\\\" J. D.\" <c@x.fr>\r\n"},
      {{{"h@x.fr", "Hélène Lefèvre"}},
       "To: =?UTF-8?Q?H=C3=A9l=C3=A8ne_Lef=C3=A8vre?= <h@x.fr>\r\n"},
      {{{"x@y.fr", "Nom\r\nBcc: z@w.fr"}},
       "To: =?UTF-8?Q?Nom=0D=0ABcc=3A_z=40w=2Efr?= <x@y.fr>\r\n"},
      {{{"a@x.fr", "Agence de Saint-Étienne"},
        {"commercial.rhone-alpes@menuiserie.example.fr", "Service commercial"}},
       "To: =?UTF-8?Q?Agence_de_Saint-=C3=89tienne?= <a@x.fr>, Service commercial\r\n"
       " <commercial.rhone-alpes@menuiserie.example.fr>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(FoldHeader("To", AddressListSegments(c.addresses)), c.header);
  }
}

// Each name is encoded two ways: a RFC 2231 filename parameter, which is percent-encoded with a
// UTF-8 charset prefix when non-ASCII, and a RFC 2047 name parameter, an encoded-word inside
// quotes. ASCII names stay as quoted strings in both, with quotes backslash-escaped.
TEST(HeaderEncoding, FileNameParameters) {
  struct Case {
    const char* name;
    const char* rfc2231;
    const char* rfc2047;
  };
  const Case cases[] = {
      {"devis.pdf", " filename=\"devis.pdf\"", " name=\"devis.pdf\""},
      {"Devis \"12\".pdf", " filename=\"Devis \\\"12\\\".pdf\"", " name=\"Devis \\\"12\\\".pdf\""},
      {"Devis été.pdf", " filename*=UTF-8''Devis%20%C3%A9t%C3%A9.pdf",
       " name=\"=?UTF-8?Q?Devis_=C3=A9t=C3=A9=2Epdf?=\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileNameParameter("filename", c.name), HeaderSegments{c.rfc2231});
    EXPECT_EQ(EncodedWordParameter("name", c.name), HeaderSegments{c.rfc2047});
  }
}

TEST(HeaderEncoding, LongFileNameTakesNumberedSections) {
  const std::string name =
      "Plan côté jardin – fenêtres et portes-fenêtres (version définitive).dxf";
  // A name too long for one line becomes numbered sections: "filename*0*=UTF-8''..." carries the
  // charset, later sections are "filename*N*=..." without it, and every section but the last ends
  // with ";".
  const HeaderSegments sections = FileNameParameter("filename", name);
  ASSERT_GT(sections.size(), 1u);
  std::string joined;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::string prefix = " filename*" + std::to_string(i) + "*=" + (i == 0 ? "UTF-8''" : "");
    ASSERT_EQ(sections[i].rfind(prefix, 0), 0u) << sections[i];
    std::string value = sections[i].substr(prefix.size());
    if (i + 1 < sections.size()) {
      ASSERT_EQ(value.back(), ';');
      value.pop_back();
    }
    // A section never ends inside a %XX escape.
    const std::size_t percent = value.rfind('%');
    // The last "%" must still have two characters after it in the same section, so no %XX escape
    // is cut across sections.
    EXPECT_TRUE(percent == std::string::npos || percent + 3 <= value.size()) << value;
    joined += value;
  }
  EXPECT_EQ(joined,
            "Plan%20c%C3%B4t%C3%A9%20jardin%20%E2%80%93%20fen%C3%AAtres%20et%20portes-fen%C3%AAtres"
            "%20%28version%20d%C3%A9finitive%29.dxf");
  // The sections follow " attachment;" as they would in a real Content-Disposition header, and
  // folding them must respect the 76-character limit.
  HeaderSegments field{" attachment;"};
  field.insert(field.end(), sections.begin(), sections.end());
  ExpectLinesWithin(FoldHeader("Content-Disposition", field), 76);
}

TEST(TransferEncoding, QuotedPrintable) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // Worked cases. Empty text still yields one CRLF. In "fin  " only the last blank before the line
  // end becomes =20, and a trailing tab becomes =09. CR, LF and CRLF all end lines as CRLF. A
  // leading "." and a line starting "From " are escaped, while "Fromage" is not. 100 "a" break
  // after 75 plus "=" (76 characters). 76 "a" fit without a soft break. With 74 "a" plus "é", the
  // six-character escape would exceed 76, so the line breaks before it rather than inside it.
  const Case cases[] = {
      {"", "\r\n"},
      {"Bonjour", "Bonjour\r\n"},
      {"a=b", "a=3Db\r\n"},
      {"Cordialement, l'équipe", "Cordialement, l'=C3=A9quipe\r\n"},
      {"fin  \nsuite\t", "fin =20\r\nsuite=09\r\n"},
      {"l1\r\nl2\rl3\n\nl5\n", "l1\r\nl2\r\nl3\r\n\r\nl5\r\n"},
      {".point\nFrom moi\nFromage", "=2Epoint\r\n=46rom moi\r\nFromage\r\n"},
      {std::string(100, 'a'), std::string(75, 'a') + "=\r\n" + std::string(25, 'a') + "\r\n"},
      {std::string(76, 'a'), std::string(76, 'a') + "\r\n"},
      {std::string(74, 'a') + "é", std::string(74, 'a') + "=\r\n=C3=A9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodeQuotedPrintable(c.text), c.encoded);
  }
}

TEST(TransferEncoding, Base64Lines) {
  // Empty input gives no line at all, unlike quoted-printable, which still gives one CRLF.
  EXPECT_EQ(EncodeBase64Lines(""), "");
  EXPECT_EQ(EncodeBase64Lines("f"), "Zg==\r\n");
  EXPECT_EQ(EncodeBase64Lines("fo"), "Zm8=\r\n");
  EXPECT_EQ(EncodeBase64Lines("foobar"), "Zm9vYmFy\r\n");
  EXPECT_EQ(EncodeBase64Lines(std::string("\xff\x00\xfe", 3)), "/wD+\r\n");
  const std::string line57(57, 'x');
  // 57 bytes are exactly 76 base64 characters, plus CRLF: 78.
  EXPECT_EQ(EncodeBase64Lines(line57).size(), 78u);
  const std::string two = EncodeBase64Lines(line57 + "x");
  // With a 58th byte, the first line is 76 characters and the lone remaining "x" starts a second,
  // padded line.
  EXPECT_EQ(two.substr(76), "\r\neA==\r\n");
}

TEST(MailDateHeader, LocalTimeWithOffset) {
  struct Case {
    const char* zone;
    const char* date;
  };
  // The UTC case fixes what the timestamp 1715670187 reads as. The other zones show the same
  // instant as local time with its offset: +0200 and -0400 because their summer rules apply at
  // that instant, and a half-hour offset as +0530.
  const Case cases[] = {
      {"UTC0", "Tue, 14 May 2024 07:03:07 +0000"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "Tue, 14 May 2024 09:03:07 +0200"},
      {"EST5EDT,M3.2.0,M11.1.0", "Tue, 14 May 2024 03:03:07 -0400"},
      {"IST-5:30", "Tue, 14 May 2024 12:33:07 +0530"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each case restores TZ before the next one sets it.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(MailDate(1715670187), c.date) << c.zone;
  }
}

TEST(ContentType, ByExtension) {
  // The extension is matched without regard to case, only the last extension counts (".tar.zip"
  // gives zip), and a missing or unknown extension falls back to application/octet-stream.
  EXPECT_EQ(ContentTypeForFile("Devis.PDF"), "application/pdf");
  EXPECT_EQ(ContentTypeForFile("photo.jpeg"), "image/jpeg");
  EXPECT_EQ(ContentTypeForFile("liste.csv"), "text/csv");
  EXPECT_EQ(ContentTypeForFile("archive.tar.zip"), "application/zip");
  EXPECT_EQ(ContentTypeForFile("sans extension"), "application/octet-stream");
  EXPECT_EQ(ContentTypeForFile("plan.xyz"), "application/octet-stream");
}

TEST(Composer, PlainTextMessage) {
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  MailMessage m;
  m.from = {"devis@menuiserie.example.fr", "Menuiserie Lefèvre"};
  m.to = {{"jd@example.fr", "Jean Dupont"}};
  m.cc = {{"chef@example.fr", ""}};
  m.bcc = {{"archive@example.fr", "Archives"}};
  m.subject = "Votre devis";
  m.body = "Bonjour,\nVoici le devis demandé.";
  // The braced values fix the timestamp, Message-ID and boundary, so the whole output can be
  // compared exactly. Bcc recipients appear nowhere in the headers, and each LF of the body
  // becomes CRLF, with a final CRLF added.
  const std::string composed = ComposeMessage(m, {1715670187, "<id-1@example.fr>", ""});
  EXPECT_EQ(composed,
            "Date: Tue, 14 May 2024 09:03:07 +0200\r\n"
            "From: =?UTF-8?Q?Menuiserie_Lef=C3=A8vre?= <devis@menuiserie.example.fr>\r\n"
            "To: Jean Dupont <jd@example.fr>\r\n"
            "Cc: chef@example.fr\r\n"
            "Subject: Votre devis\r\n"
            "Message-ID: <id-1@example.fr>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "Bonjour,\r\n"
            "Voici le devis demand=C3=A9.\r\n");
}

// With only Bcc recipients, the To header becomes an empty group. The Bcc address must not appear
// anywhere, and since no Message-ID is supplied, one is generated, ending in the sender's domain
// as the check on "@example.fr>" requires.
TEST(Composer, OnlyBlindCopiesSayUndisclosedRecipients) {
  MailMessage m;
  m.from = {"devis@example.fr", ""};
  m.bcc = {{"archive@example.fr", ""}};
  const std::string composed = ComposeMessage(m);
  EXPECT_NE(composed.find("\r\nTo: undisclosed-recipients:;\r\n"), std::string::npos);
  EXPECT_EQ(composed.find("archive"), std::string::npos);
  EXPECT_NE(composed.find("\r\nMessage-ID: <"), std::string::npos);
  EXPECT_NE(composed.find("@example.fr>\r\n"), std::string::npos);
}

TEST(Composer, AttachmentsInMultipartMixed) {
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "mail_compose";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "Devis été.pdf";
  // The file name holds a non-ASCII character, so the name and filename parameters must both be
  // encoded.
  std::ofstream(file, std::ios::binary) << "%PDF-1.4 fake";
  MailMessage m;
  m.from = {"devis@example.fr", ""};
  m.to = {{"a@example.fr", ""}};
  m.body = "Ci-joint.";
  m.attachments = {file.string()};
  const std::string composed = ComposeMessage(m, {0, "<x@y>", "=_B"});
  // The comparison starts at MIME-Version, so the Date, From and To lines are left out of it.
  const std::string tail = composed.substr(composed.find("MIME-Version"));
  EXPECT_EQ(tail,
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed;\r\n boundary=\"=_B\"\r\n\r\n"
            "This is a multi-part message in MIME format.\r\n"
            "--=_B\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
            "Ci-joint.\r\n"
            "--=_B\r\n"
            "Content-Type: application/pdf; name=\"=?UTF-8?Q?Devis_=C3=A9t=C3=A9=2Epdf?=\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename*=UTF-8''Devis%20%C3%A9t%C3%A9.pdf\r\n"
            "\r\n"
            "JVBERi0xLjQgZmFrZQ==\r\n"
            "--=_B--\r\n");
}

TEST(Composer, UnreadableAttachmentNamesTheFile) {
  MailMessage m;
  m.from = {"devis@example.fr", ""};
  m.to = {{"a@example.fr", ""}};
  // Both a missing file and a directory must be refused, each with an EMailError whose text names
  // the path between guillemets.
  for (const std::string& path : {std::string("/nonexistent/devis.pdf"), ::testing::TempDir()}) {
    m.attachments = {path};
    try {
      ComposeMessage(m);
      ADD_FAILURE() << "composed with " << path;
    } catch (const EMailError& error) {
      EXPECT_EQ(std::string(error.what()), "impossible de lire la pièce jointe « " + path + " »");
    }
  }
}

}  // namespace
}  // namespace estampo
