// Numbers in SQL texts and text-to-number conversions use "." whatever the process locale: the
// application sets the C library's locale from the environment, which may use ",".
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/base/abs_exception.h"
#include "engine/sql/expression.h"
#include "engine/sql/lexer.h"

namespace estampo {
namespace {

// Switches LC_NUMERIC to a French locale (decimal comma) for the test's life, compiling one
// into a temporary folder when the system has none installed.
class FrenchNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr) CompileLocale();
    if (std::localeconv()->decimal_point[0] != ',') GTEST_SKIP() << "no French locale available";
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

 private:
  void CompileLocale() {
    std::string pattern = (std::filesystem::temp_directory_path() / "estampo_locale_XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    const std::string command =
        "localedef -i fr_FR -f UTF-8 '" + folder_ + "/fr_FR.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    ::setenv("LOCPATH", folder_.c_str(), 1);
    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    ::unsetenv("LOCPATH");
  }

  std::string saved_;
  std::string folder_;
};

TEST_F(FrenchNumbers, DecimalLiteralsAndTextsUseAPoint) {
  const std::pair<const char*, double> cases[] = {{"1.5", 1.5},
                                                  {".5", 0.5},
                                                  {"1.5E-3", 0.0015},
                                                  {"CAST('2.25' AS FLOAT)", 2.25},
                                                  {"CAST(' +1.5e1 ' AS FLOAT)", 15.0}};
  for (const auto& [text, expected] : cases) {
    TABSLexer lexer(text, nullptr, true);
    lexer.GetNextCommand();
    TABSExpression expression;
    try {
      expression.ParseForValueExpression(nullptr, lexer);
      ASSERT_FALSE(expression.IsEmpty()) << text;
      EXPECT_DOUBLE_EQ(expression.GetValue(true).GetAsDouble(), expected) << text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace estampo
