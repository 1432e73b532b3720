// The document data reader on small document data files, one behaviour per fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "document/read_xml.h"
#include "platform/regional_settings.h"

namespace estampo {
namespace {

// Writes a fixture file in a fresh temporary folder (the bytes as given).
class Fixture {
 public:
  // Removes any doc.xml left by an earlier run and creates the folder through a shell mkdir -p.
  // Failing to create it is recorded as a test failure without stopping the test. Fixtures with
  // the same name share a folder.
  explicit Fixture(const std::string& name) : folder_(::testing::TempDir() + "readxml_" + name) {
    std::remove((folder_ + "/doc.xml").c_str());
    std::string command = "mkdir -p '" + folder_ + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot create " << folder_;
  }
  std::string Write(const std::string& file, const std::string& bytes) const {
    const std::string path = folder_ + "/" + file;
    // The stream is a temporary, so it is closed at the end of this statement, before the returned
    // path is loaded. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// The three tables and their data sets as the print manager holds them.
struct Document {
  TMemTable header{"memTableHeader"};
  TMemTable lines{"memTableMaster"};
  TMemTable descriptions{"memTableDescription"};
  TReportDataSet headerSet{"Données du dossier", &header};
  TReportDataSet lineSet{"Données des lignes produits", &lines};
  TReportDataSet descriptionSet{"Description des lignes produits", &descriptions};

  std::string Load(const std::string& path) {
    // A fresh reader each call, while the tables and data sets outlive it. The tests on a second
    // load depend on that. The returned string is compared with the root's template attribute, and
    // is empty when the document gives none.
    TReadXml reader;
    reader.SetFileName(path);
    reader.SetTables(&header, &lines, &descriptions);
    reader.SetDataSets(&headerSet, &lineSet, &descriptionSet);
    return reader.LoadDocument();
  }

  // "table(field type=alias, ...): [v|v] [v|v]" per open table, in cursor order; text values
  // under the settings in force, null as "null", pictures as "<N bytes>".
  std::string Summary() {
    std::string out;
    for (auto [name, table, set] :
         {std::tuple{"header", &header, &headerSet}, std::tuple{"ligne", &lines, &lineSet},
          std::tuple{"ligne_description", &descriptions, &descriptionSet}}) {
      // Closed tables are left out, which is how a table with no definitions in the document
      // shows.
      if (!table->Active()) continue;
      out += out.empty() ? "" : " ";
      out += std::string(name) + "(";
      for (int i = 0; i < table->FieldCount(); ++i) {
        const TField& field = table->Fields(i);
        out += (i ? ", " : "") + field.FieldName() + " " + FieldTypeName(field.DataType()) + "=" +
               set->AliasOfField(field.FieldName());
      }
      out += "):";
      // Walks each table's own cursor from the first row, so the row order shown is the one the
      // table's index gives.
      for (table->First(); !table->Eof(); table->Next()) {
        out += " [";
        for (int i = 0; i < table->FieldCount(); ++i) {
          const TField& field = table->Fields(i);
          out += i ? "|" : "";
          if (field.IsNull()) {
            out += "null";
          } else if (field.DataType() == TFieldType::ftGraphic) {
            out += "<" + std::to_string(field.AsBytes().size()) + " bytes>";
          } else {
            out += field.AsString();
          }
        }
        out += "]";
      }
    }
    return out;
  }
};

class ReadXmlTest : public ::testing::Test {
 protected:
  // The comma decimals and day-first dates in the expected summaries depend on these settings.
  ScopedRegionalSettings french_{FrenchFormatSettings()};
};

struct LoadCase {
  const char* name;
  const char* xml;
  const char* templateName;
  const char* summary;
};

TEST_F(ReadXmlTest, DocumentsLoadIntoTheTables) {
  // The cases show several rules. Fields are the union, in first-seen order, of those met across a
  // table's records, with gaps null. An element without a type is only searched for nested
  // records, and its text is dropped. A typed element is a field only as a direct child of a
  // record element. Table names match exactly, so "Ligne" is a container. An element's own text
  // and CDATA are joined in order, while text inside child elements is dropped.
  const LoadCase cases[] = {
      {"fields differ between records",
       R"(<doc template="Devis.fr3">
            <ligne table="ligne"><A type="string">x</A><B type="int">1</B></ligne>
            <ligne table="ligne"><B type="int">2</B><C type="double">3,5</C></ligne>
          </doc>)",
       "Devis.fr3", "ligne(A string=A, B integer=B, C float=C): [x|1|null] [null|2|3,5]"},
      {"value without type is a container, not a field",
       R"(<doc><ligne table="ligne"><Id type="int">1</Id><Notes>texte<x type="string">y</x></Notes></ligne></doc>)",
       "", "ligne(Id integer=Id): [1]"},
      {"typeless element of a field name is searched, not stored",
       R"(<doc><ligne table="ligne"><Id type="int">1</Id></ligne>
               <ligne table="ligne"><Id>7<d table="ligne_description"><T type="string">t</T></d></Id></ligne></doc>)",
       "", "ligne(Id integer=Id): [1] [null] ligne_description(T string=T): [t]"},
      {"descriptions nested in their line and beside the lines",
       R"(<doc index_field_names_ligne="Id" index_field_names_ligneDescription="Id;Ordre">
            <lignes>
              <l table="ligne"><Id type="int">1</Id>
                <d table="ligne_description"><Id type="int">1</Id><Ordre type="int">2</Ordre></d>
              </l>
            </lignes>
            <descriptions><d table="ligne_description"><Id type="int">1</Id><Ordre type="int">1</Ordre></d></descriptions>
          </doc>)",
       "",
       "ligne(Id integer=Id): [1] ligne_description(Id integer=Id, Ordre integer=Ordre): [1|1] "
       "[1|2]"},
      {"empty record element appends an empty record",
       R"(<doc><h table="header"><N type="string">a</N></h><h table="header"/></doc>)", "",
       "header(N string=N): [a] [null]"},
      {"aliases: given, absent, empty",
       R"(<doc><h table="header"><A type="string" alias="Nom du client">a</A><B type="int">1</B><C type="int" alias="">2</C></h></doc>)",
       "", "header(A string=Nom du client, B integer=B, C integer=C): [a|1|2]"},
      {"first occurrence fixes type and alias; later ones convert by their own type",
       R"(<doc><l table="ligne"><Q type="int" alias="Quantité">1</Q></l>
               <l table="ligne"><Q type="double" alias="Autre">2,5</Q></l>
               <l table="ligne"><Q type="string">7</Q></l></doc>)",
       "", "ligne(Q integer=Quantité): [1] [2] [7]"},
      {"the root may be a record; other table names are containers",
       R"(<doc table="header"><N type="string">racine</N><x table="Ligne"><M type="int">1</M></x></doc>)",
       "", "header(N string=N): [racine]"},
      {"six types and their conversions",
       R"(<doc><h table="header">
            <S type="string">  Menuiserie &amp; Fils  </S><D type="double">-1234,5</D><I type="int"> 42 </I>
            <T type="date">05/01/2024</T><B1 type="bool">TRUE</B1><B2 type="bool">0</B2>
            <P type="image">croquis.png</P><Q type="image">absent.png</Q>
          </h></doc>)",
       "",
       "header(S string=S, D float=D, I integer=I, T date=T, B1 boolean=B1, B2 boolean=B2, "
       "P picture=P, Q picture=Q): [  Menuiserie & Fils  |-1234,5|42|05/01/2024|True|False|<4 "
       "bytes>|null]"},
      {"index field lists order the tables, equal keys in document order",
       R"(<doc index_field_names_header="" index_field_names_ligne="Groupe;Id:D">
            <l table="ligne"><Groupe type="int">2</Groupe><Id type="int">1</Id><N type="string">a</N></l>
            <l table="ligne"><Groupe type="int">1</Groupe><Id type="int">1</Id><N type="string">b</N></l>
            <l table="ligne"><Groupe type="int">2</Groupe><Id type="int">5</Id><N type="string">c</N></l>
            <l table="ligne"><Groupe type="int">2</Groupe><Id type="int">1</Id><N type="string">d</N></l>
          </doc>)",
       "",
       "ligne(Groupe integer=Groupe, Id integer=Id, N string=N): [1|1|b] [2|5|c] [2|1|a] [2|1|d]"},
      {"a record inside a record of the same table lands before it",
       R"(<doc><l table="ligne"><N type="string">parent</N><l table="ligne"><N type="string">enfant</N></l><M type="int">1</M></l></doc>)",
       "", "ligne(N string=N, M integer=M): [enfant|null] [parent|1]"},
      {"records nested two deep, values before and after each nested record",
       R"(<doc><l table="ligne"><N type="string">a</N><l table="ligne"><N type="string">b</N>
            <x><l table="ligne"><N type="string">c</N></l></x><M type="int">2</M></l>
            <M type="int">1</M><h table="header"><H type="string">h</H></h></l></doc>)",
       "", "header(H string=H): [h] ligne(N string=N, M integer=M): [c|null] [b|2] [a|1]"},
      {"text kept unchanged: blanks, entities, CDATA",
       "<doc><h table=\"header\"><S type=\"string\">a&lt;b <![CDATA[<c>]]> d</S><E "
       "type=\"string\">   </E></h></doc>",
       "", "header(S string=S, E string=E): [a<b <c> d|   ]"},
      {"a name that held a nested record becomes a field later at the same place",
       R"(<doc><l table="ligne"><A type="int">1</A><X><d table="ligne_description"><T type="string">t</T></d></X></l>
               <l table="ligne"><A type="int">2</A><X type="string">x</X></l>
               <l table="ligne"><A type="int">3</A><X type="string">y</X></l></doc>)",
       "",
       "ligne(A integer=A, X string=X): [1|null] [2|x] [3|y] ligne_description(T string=T): [t]"},
      {"a field given twice in one record keeps the last value",
       R"(<doc><h table="header"><N type="string">a</N><M type="int">1</M><N type="string">b</N></h></doc>)",
       "", "header(N string=N, M integer=M): [b|1]"},
      {"text before, between and after child elements and CDATA, joined in order",
       R"(<doc><h table="header"><S type="string">a<i>b</i><![CDATA[c]]>d</S>
            <C type="string"><![CDATA[e]]>f</C><E type="string"><i>g</i>h</E></h></doc>)",
       "", "header(S string=S, C string=C, E string=E): [acd|ef|h]"},
  };
  // Further rules shown by the cases: a record nested in a record of its own table is appended
  // first, so it sorts ahead. A field given twice keeps its first position and its last value. A
  // later value is converted by its own type, then stored in the type fixed by the first
  // occurrence, so 2,5 becomes 2 in an integer field.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture("load");
    // The six-types case reads this 4-byte file through a path relative to doc.xml. Its Q element
    // names a file that does not exist, which leaves the field null instead of failing.
    fixture.Write("croquis.png", "\x89PNG");
    Document document;
    // Each case gets a new Document, so no table or alias carries over between cases.
    EXPECT_EQ(document.Load(fixture.Write("doc.xml", c.xml)), c.templateName);
    EXPECT_EQ(document.Summary(), c.summary);
  }
}

struct FailureCase {
  const char* name;
  const char* xml;
  const char* message;  // a part of the error text
  const char* summary;  // what the tables hold afterwards
};

// The expected summaries show the order of work: all tables are defined, created and indexed
// before any record goes in. A failure while creating or indexing therefore leaves created tables
// empty. A failure on a value keeps only the records appended before it, and a table whose
// creation failed stays closed.
TEST_F(ReadXmlTest, BadInputEndsTheLoadAndKeepsWhatWasAppended) {
  // The type names are matched whole: "integer", "dat" and the empty string all fail creation. A
  // string that converts by its own type but cannot be stored in the integer field gives the
  // "Invalid value" message, not the conversion one.
  const FailureCase cases[] = {
      {"malformed XML gives the parser's message and position",
       "<doc>\n  <h table=\"header\">\n    <A type=\"string\">x</B>\n</doc>",
       "at line 3, column 25: Start-end tags mismatch", ""},
      {"no root element", "<?xml version=\"1.0\"?>\n", "No document element found", ""},
      {"double that does not convert",
       R"(<doc><l table="ligne"><Q type="double">1</Q></l><l table="ligne"><Q type="double">12.5</Q></l></doc>)",
       "Cannot convert '12.5' to double for field 'Q' of table 'ligne' at line 1",
       "ligne(Q float=Q): [1]"},
      {"empty int",
       R"(<doc><l table="ligne"><Q type="int">3</Q></l><l table="ligne"><Q type="int"></Q></l></doc>)",
       "Cannot convert '' to int for field 'Q'", "ligne(Q integer=Q): [3]"},
      {"date not in the short date format",
       R"(<doc><h table="header"><D type="date">2024-03-12</D></h></doc>)",
       "Cannot convert '2024-03-12' to date for field 'D' of table 'header'", "header(D date=D):"},
      {"bool neither number nor word", R"(<doc><h table="header"><B type="bool">oui</B></h></doc>)",
       "Cannot convert 'oui' to bool", "header(B boolean=B):"},
      {"a type outside the six fails the table's creation",
       R"(<doc><h table="header"><N type="string">a</N></h><l table="ligne"><Q type="decimal">1</Q></l></doc>)",
       "memTableMaster: Cannot create the dataset: field 'Q' has no data type",
       "header(N string=N):"},
      {"a type that extends one of the six is none of them",
       R"(<doc><h table="header"><N type="integer">1</N></h></doc>)",
       "memTableHeader: Cannot create the dataset: field 'N' has no data type", ""},
      {"a type that begins one of the six is none of them",
       R"(<doc><h table="header"><D type="dat">1</D></h></doc>)",
       "memTableHeader: Cannot create the dataset: field 'D' has no data type", ""},
      {"an empty type is a type outside the six, not an absent one",
       R"(<doc><h table="header"><N type="">a</N></h></doc>)",
       "memTableHeader: Cannot create the dataset: field 'N' has no data type", ""},
      {"a record of a table without definitions",
       R"(<doc><h table="header"><N type="string">a</N></h><l table="ligne"><Q>1</Q></l></doc>)",
       "memTableMaster: Cannot perform this operation on a closed dataset",
       "header(N string=N): [a]"},
      {"an index on a field the table lacks",
       R"(<doc index_field_names_ligne="Id"><l table="ligne"><N type="string">a</N></l></doc>)",
       "memTableMaster: Field 'Id' not found", "ligne(N string=N):"},
      {"a value that its field cannot hold",
       R"(<doc><l table="ligne"><Q type="int">1</Q></l><l table="ligne"><Q type="string">abc</Q></l></doc>)",
       "Invalid value 'abc' for field 'Q' of type integer at line 1", "ligne(Q integer=Q): [1]"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fixture("fail");
    Document document;
    try {
      // Any std::exception is accepted. Only a part of its text is checked, so messages may carry
      // more detail such as the position.
      document.Load(fixture.Write("doc.xml", c.xml));
      ADD_FAILURE() << "the load succeeded";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(document.Summary(), c.summary);
  }
}

TEST_F(ReadXmlTest, StringValuesAreCutAtTheFieldSizeInCharacters) {
  Fixture fixture("long");
  // 8,192 two-byte characters are kept whole; the ones after them are cut.
  std::string kept;
  // The size counts characters, so these 16,384 bytes fit whole and the cut falls exactly before
  // "xyz" without splitting a character.
  for (int i = 0; i < 8192; ++i) kept += "\xC3\xA9";
  Document document;
  document.Load(fixture.Write(
      "doc.xml", "<doc><h table=\"header\"><T type=\"string\">" + kept + "xyz</T></h></doc>"));
  document.header.First();
  EXPECT_EQ(document.header.FieldByName("T").AsString(), kept);
}

TEST_F(ReadXmlTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  Fixture fixture("deep");
  std::string xml;
  // 5000 nested elements. The load must end with EDocumentError; only the exception's type is
  // checked.
  for (int i = 0; i < 5000; ++i) xml += "<a>";
  for (int i = 0; i < 5000; ++i) xml += "</a>";
  Document document;
  EXPECT_THROW(document.Load(fixture.Write("doc.xml", xml)), EDocumentError);
}

TEST_F(ReadXmlTest, MissingFileChangesNothing) {
  Fixture fixture("missing");
  Document document;
  document.Load(fixture.Write(
      "doc.xml", R"(<doc><h table="header"><N type="string" alias="Nom">a</N></h></doc>)"));
  // A missing file returns an empty template name without throwing, and leaves the rows and alias
  // entries of the earlier load in place.
  EXPECT_EQ(document.Load(fixture.Folder() + "/absent.xml"), "");
  EXPECT_EQ(document.Summary(), "header(N string=Nom): [a]");
  EXPECT_EQ(document.headerSet.FieldAliases(), std::vector<std::string>{"N=Nom"});
}

TEST_F(ReadXmlTest, SecondLoadRedefinesTheTablesButKeepsAppendingAliases) {
  Fixture fixture("twice");
  Document document;
  document.Load(fixture.Write("one.xml", R"(<doc template="un">
      <h table="header"><N type="string" alias="Nom">a</N></h>
      <l table="ligne"><Id type="int">1</Id></l></doc>)"));
  EXPECT_EQ(document.Load(fixture.Write("two.xml", R"(<doc template="deux">
      <h table="header"><N type="int" alias="Numéro">5</N></h></doc>)")),
            "deux");
  // The header is redefined as an integer by the second document, but the alias list only grows.
  // The first entry for N still decides its alias.
  EXPECT_EQ(document.Summary(), "header(N integer=Nom): [5]");  // first alias entry still counts
  EXPECT_EQ(document.headerSet.FieldAliases(), (std::vector<std::string>{"N=Nom", "N=Numéro"}));
  // The lines' alias entry from the first load stays, though lines received no definitions this
  // time.
  EXPECT_EQ(document.lineSet.FieldAliases(), std::vector<std::string>{"Id=Id"});
  EXPECT_FALSE(document.lines.Active());  // no definitions this time: stays closed
}

// As the batch exporter reads one document after another into the same tables.
TEST_F(ReadXmlTest, SecondLoadOrdersByItsOwnIndexFields) {
  Fixture fixture("reorder");
  Document document;
  // The caller only links the tables. The second document has neither descriptions nor an Id
  // field, yet it loads and orders its lines by its own Jour index, and the description table
  // stays closed.
  document.descriptions.SetMasterSource(&document.lines);
  document.Load(fixture.Write("quote.xml", R"(<doc index_field_names_ligne="Id"
        index_field_names_ligneDescription="Id">
      <l table="ligne"><Id type="int">2</Id></l><l table="ligne"><Id type="int">1</Id></l>
      <d table="ligne_description"><Id type="int">1</Id></d></doc>)"));
  EXPECT_EQ(document.Load(fixture.Write("planning.xml", R"(<doc template="p"
        index_field_names_ligne="Jour">
      <l table="ligne"><Jour type="int">9</Jour></l><l table="ligne"><Jour type="int">3</Jour></l>
      </doc>)")),
            "p");
  EXPECT_EQ(document.Summary(), "ligne(Jour integer=Jour): [3] [9]");
}

TEST_F(ReadXmlTest, DescriptionsFollowTheLineWhenTheCallerLinksThem) {
  Fixture fixture("link");
  Document document;
  // Only the master table is set here. The MasterFields check after the load shows that the link
  // field is filled in by the reader.
  document.descriptions.SetMasterSource(&document.lines);
  document.Load(fixture.Write("doc.xml", R"(<doc index_field_names_ligne="Id"
        index_field_names_ligneDescription="Id;Ordre">
      <l table="ligne"><Id type="int">2</Id>
        <d table="ligne_description"><Id type="int">2</Id><Ordre type="int">1</Ordre><T type="string">b</T></d></l>
      <l table="ligne"><Id type="int">1</Id></l>
      <d table="ligne_description"><Id type="int">1</Id><Ordre type="int">2</Ordre><T type="string">a2</T></d>
      <d table="ligne_description"><Id type="int">1</Id><Ordre type="int">1</Ordre><T type="string">a1</T></d>
      </doc>)"));
  EXPECT_EQ(document.descriptions.MasterFields(), "Id");
  std::string seen;
  for (document.lines.First(); !document.lines.Eof(); document.lines.Next()) {
    seen += document.lines.FieldByName("Id").AsString() + ":";
    for (document.descriptions.First(); !document.descriptions.Eof();
         document.descriptions.Next()) {
      seen += document.descriptions.FieldByName("T").AsString() + " ";
    }
  }
  EXPECT_EQ(seen, "1:a1 a2 2:b ");
}

TEST_F(ReadXmlTest, EightBitDocumentsAreDecodedByTheirDeclaration) {
  Fixture fixture("latin1");
  Document document;
  // "Fenêtre cœur 5 €" with the ligature and euro sign where Windows programs write them.
  document.Load(
      fixture.Write("doc.xml",
                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                    "<doc><h table=\"header\"><N type=\"string\" alias=\"D\xE9signation\">"
                    "Fen\xEAtre c\x9C"
                    "ur 5 \x80</N></h></doc>"));
  EXPECT_EQ(document.Summary(), "header(N string=Désignation): [Fenêtre cœur 5 €]");

  // A second declaration decodes the same way by its own character set. Only the header value is
  // checked.
  document.Load(
      fixture.Write("doc.xml",
                    "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>"
                    "<doc><h table=\"header\"><N type=\"string\">\xA4\xBD</N></h></doc>"));
  EXPECT_EQ(document.header.FieldByName("N").AsString(), "€œ");

  // An encoding the reader does not support fails the load with EDocumentError.
  EXPECT_THROW(
      document.Load(fixture.Write("doc.xml", "<?xml version=\"1.0\" encoding=\"EBCDIC\"?><doc/>")),
      EDocumentError);
}

TEST_F(ReadXmlTest, PicturePathsRelativeToTheDataFileAndWithBackslashes) {
  Fixture fixture("pictures");
  // The subfolder holds the picture. A relative path with a backslash resolves against the data
  // file's folder just as an absolute slash path does. An empty path and a path naming a folder
  // both leave the field null instead of failing.
  std::system(("mkdir -p '" + fixture.Folder() + "/croquis'").c_str());
  fixture.Write("croquis/l1.png", "12345");
  Document document;
  document.Load(fixture.Write("doc.xml", R"(<doc><h table="header">
      <A type="image">croquis\l1.png</A><B type="image">)" +
                                             fixture.Folder() + R"(/croquis/l1.png</B>
      <C type="image"></C><D type="image">croquis</D></h></doc>)"));
  EXPECT_EQ(document.Summary(),
            "header(A picture=A, B picture=B, C picture=C, D picture=D): [<5 bytes>|<5 "
            "bytes>|null|null]");
}

}  // namespace
}  // namespace estampo
