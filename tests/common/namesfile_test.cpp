// The names file: its bytes, its reading (old and new files), the digest of a
// table, and the screen form of names.
#include "common/namesfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/tablefile.h"
#include "support/temp_folder.h"

namespace meridot {
namespace {

TEST(TableDigest, IsFnv1aOverTheCountsAndTheFloatBits) {
  // Worked out apart from this code: FNV-1a 64 over the bytes of
  // struct.pack('<II', L, C) and then struct.pack('<f', v) for each value.
  struct Case {
    int rows, columns;
    std::vector<float> values;
    const char* digest;
  };
  const std::vector<Case> cases = {
      {2, 3, {1, 2, 3, 4, 5, 6.5f}, "1df651c2bfb8e439"},
      {3, 2, {1, 2, 3, 4, 5, 6.5f}, "32806247bd913369"},  // the same values, the other shape
      {2, 3, {1, 2, 3, 4, 5, 6.25f}, "1ddb21c2bfa1caf1"},  // one value changed
      {1, 1, {0.0f}, "7e1ef442cd317605"},
      {1, 1, {-0.0f}, "7e1f7442cd324f85"},  // the bits as stored
  };
  for (const Case& c : cases) {
    TableRecord r = recordOfTable(c.rows, c.columns, c.values);
    EXPECT_EQ(digestText(r.digest), c.digest) << c.rows << "x" << c.columns;
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(r.columns, c.columns);
    TableDigest oneByOne(c.rows, c.columns);
    for (float v : c.values) oneByOne.add(v);
    EXPECT_EQ(oneByOne.record(), r);
  }
}

TEST(TableDigest, TheTableFileGivesTheDigestOfItsValuesAsRead) {
  test::TempFolder folder;
  // Values whose number texts are long or in the exponent form.
  const std::vector<float> values = {0.1f, 12.6f, -3e-7f, 1234567.f, 0, 1.0f / 3};
  FileChannels files;
  files.open(1, "T.MAT", 'O');
  writeStackedHeader(files, 1, 2, 3);
  for (float v : values) writeValueLine(files, 1, v);
  files.close(1);
  EXPECT_EQ(readTableRecord("T.MAT", 2, 3), recordOfTable(2, 3, values));
  // Other counts: the values are not read; the counts found are given.
  EXPECT_EQ(readTableRecord("t.mat", 3, 2), (TableRecord{2, 3, 0}));
  // The file layer's errors: a missing table, a table cut short.
  try {
    readTableRecord("NONE.MAT", 2, 3);
    ADD_FAILURE() << "a missing table was read";
  } catch (const ErrorStop& e) {
    EXPECT_EQ(e.code, errFileNotFound);
  }
  folder.write("CUT.MAT", " 2 \r\n 3 \r\n 1 \r\n");
  try {
    readTableRecord("CUT.MAT", 2, 3);
    ADD_FAILURE() << "a table cut short was read";
  } catch (const ErrorStop& e) {
    EXPECT_EQ(e.code, errPastEnd);
  }
}

TEST(NamesFile, IsOneNameALineAndTheRecordOfItsTable) {
  const TableRecord table{2, 1, 0x00ab'cdef'0123'4567ULL};
  const std::vector<std::string> names = {"Paris", "\xC3\x8Ele-de-France", "deux\r\nlignes"};
  const std::string bytes = namesFileBytes(table, names);
  EXPECT_EQ(bytes, "Paris\r\n\xC3\x8Ele-de-France\r\ndeux  lignes\r\n# table 2 x 1, digest 00abcdef01234567\r\n");
  NamesFile back = parseNamesFile(bytes);
  EXPECT_EQ(back.names, (std::vector<std::string>{"Paris", "\xC3\x8Ele-de-France", "deux  lignes"}));
  ASSERT_TRUE(back.table.has_value());
  EXPECT_EQ(*back.table, table);
  EXPECT_FALSE(back.codePage437);
}

TEST(NamesFile, OlderFilesAndLinesThatOnlyLookLikeARecord) {
  const std::string record = "# table 1 x 1, digest 0123456789abcdef";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    bool recorded;
    bool codePage437;
  };
  const std::vector<Case> cases = {
      {"an older file in code page 437", "Pr\x8As\r\n\x90t\x82\r\n", {"Pr\xC3\xA8s", "\xC3\x89t\xC3\xA9"}, false, true},
      {"an older file of plain letters", "a\r\nb\r\n", {"a", "b"}, false, false},
      {"a file in UTF-8 without the record", "Pr\xC3\xA8s\r\n\r\nz", {"Pr\xC3\xA8s", "", "z"}, false, false},
      {"LF line ends and a byte order mark", "\xEF\xBB\xBFx\ny\n" + record + "\n", {"x", "y"}, true, false},
      {"the record of a table of other counts is a name", "x\r\n" + record + "\r\n", {"x", record}, false, false},
      {"a record line within the names is a name", record + "\r\nx\r\ny\r\n", {record, "x", "y"}, false, false},
      {"upper-case digits", "x\r\ny\r\n# table 1 x 1, digest 0123456789ABCDEF\r\n",
       {"x", "y", "# table 1 x 1, digest 0123456789ABCDEF"}, false, false},
      {"a count with a leading zero", "x\r\ny\r\n# table 01 x 1, digest 0123456789abcdef\r\n",
       {"x", "y", "# table 01 x 1, digest 0123456789abcdef"}, false, false},
      {"text after the digest", "x\r\ny\r\n" + record + " \r\n", {"x", "y", record + " "}, false, false},
      {"a UTF-8 file with a line in code page 437", "\xC3\xA9t\xC3\xA9\r\nPr\x8As\r\n", {"\xC3\xA9t\xC3\xA9", "Pr\xC3\xA8s"},
       false, true},
      {"a code page 437 file with the record", "\x82\r\ny\r\n" + record + "\r\n", {"\xC3\xA9", "y"}, true, true},
      {"empty", "", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamesFile f = parseNamesFile(c.bytes);
    EXPECT_EQ(f.names, c.names);
    EXPECT_EQ(f.table.has_value(), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(*f.table, (TableRecord{1, 1, 0x0123456789abcdefULL}));
    }
    EXPECT_EQ(f.codePage437, c.codePage437);
  }
}

TEST(NamesFile, WrittenThroughTheFileLayerAndReadBackWhateverTheLetterCase) {
  test::TempFolder folder;
  FileChannels files;
  const TableRecord table{1, 2, 42};
  writeNamesFile(files, 3, "T.NOM", table, {"un", "deux", "trois"});
  EXPECT_FALSE(files.isOpen(3));
  EXPECT_EQ(folder.read("T.NOM"), "un\r\ndeux\r\ntrois\r\n# table 1 x 2, digest 000000000000002a\r\n");
  std::optional<NamesFile> f = readNamesFile("t.nom");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->names, (std::vector<std::string>{"un", "deux", "trois"}));
  EXPECT_EQ(f->table, table);
  // What is no names file to read gives none, and never waits.
  EXPECT_FALSE(readNamesFile("NONE.NOM").has_value());
  std::filesystem::create_directory(folder.path() / "D.NOM");
  EXPECT_FALSE(readNamesFile("D.NOM").has_value());
  ASSERT_EQ(mkfifo((folder.path() / "P.NOM").c_str(), 0600), 0);
  EXPECT_FALSE(readNamesFile("P.NOM").has_value());
}

TEST(ScreenForm, WhatCodePage437HasIsKeptAndTheRestIsItsNearestForm) {
  struct Case {
    std::string utf8, screen;
  };
  const std::vector<Case> cases = {
      {"Paris", "Paris"},
      {"P\xC3\xA8re \xC3\x89t\xC3\xA9", "P\x8Are \x90t\x82"},         // è É é are in the code page
      {"\xC3\x8Ele-de-France", "Ile-de-France"},                      // Î is not
      {"\xC5\x92uvre \xC5\x93uf", "OEuvre oeuf"},                     // Œ œ
      {"\xC3\x80 \xC3\x94 \xC3\x9B \xC3\x8B \xC5\xB8", "A O U E Y"},  // À Ô Û Ë Ÿ
      {"\xC5\x81" "\xC3\xB3" "d\xC5\xBA", "L\xA2" "dz"},               // Ł ó ź
      {"\xE2\x80\x9C" "a\xE2\x80\x9D \xE2\x80\x93 l\xE2\x80\x99" "an\xE2\x80\xA6", "\"a\" - l'an..."},
      {"\xC2\xAB" "x\xC2\xBB \xC2\xB0", "\xAEx\xAF \xF8"},            // « » ° are in the code page
      {"5 \xE2\x82\xAC, \xE4\xB8\xAD", "5 ?, ?"},                     // € and a CJK letter have no form
      {"a\tb", "a b"},
      {"bad \xFF byte", "bad ? byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(screenFormOf(c.utf8), c.screen) << c.utf8;
  // The code page's own glyphs come back to their bytes.
  std::string all;
  for (int b = 128; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(screenFormOf(cp437ToUtf8Text(all)), all);
  EXPECT_TRUE(isValidUtf8(cp437ToUtf8Text(all)));
  EXPECT_FALSE(isValidUtf8(all));
}

}  // namespace
}  // namespace meridot
