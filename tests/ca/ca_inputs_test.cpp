// The files people have, as meridot-ca reads them: gzip and zstd compressed
// tables read as they stream, standard input, each read to the same table and
// the same results as its plain file; damaged compressed files refused with
// nothing written.
#include <gtest/gtest.h>

#include <sstream>

#include "ca/program.h"
#include "ca/source.h"
#include "ca/table.h"
#include "companion/support.h"
#include "support/built_run.h"
#include "support/companion_fixtures.h"
#include "support/compressed_tables.h"
#include "support/temp_folder.h"

namespace meridot::ca {
namespace {

namespace fs = std::filesystem;
using test::gzipped;
using test::TempFolder;
using test::withoutTableLine;
using test::zstded;

const std::string fixtureDir = std::string(MERIDOT_SOURCE_DIR) + "/tests/peers/ca/";



enum class Form { Plain, Gzip, Zstd };
const char* formName(Form f) { return f == Form::Plain ? "plain" : f == Form::Gzip ? "gzip" : "zstd"; }
std::string stored(Form f, std::string_view text) {
  return f == Form::Plain ? std::string(text) : f == Form::Gzip ? gzipped(text) : zstded(text);
}

// Lines of many lengths, one longer than the smaller blocks, the last
// without its line end.
std::string variedText() {
  std::string text;
  for (int k = 0; k < 3000; ++k) text += "line " + std::to_string(k) + std::string(static_cast<std::size_t>(k % 37), 'x') + "\n";
  text += std::string(5000, 'L') + "\r\n";
  for (int k = 0; k < 500; ++k) text += std::to_string(k * 7919) + "\n";
  return text + "no line end";
}

struct Blocks {
  std::string text;
  std::size_t count = 0;
};

// Every block of a source, checked as it comes: whole lines, numbered.
Blocks readBlocks(TextSource& source) {
  Blocks b;
  long line = 1;
  while (std::optional<TextBlock> block = source.next()) {
    EXPECT_FALSE(block->text.empty());
    EXPECT_EQ(block->firstLine, line) << "block " << b.count;
    if (!b.text.empty()) {
      EXPECT_EQ(b.text.back(), '\n') << "block " << b.count - 1 << " ends within a line";
    }
    line += static_cast<long>(std::count(block->text.begin(), block->text.end(), '\n'));
    b.text.append(block->text);
    ++b.count;
  }
  EXPECT_FALSE(source.next()) << "a source gives nothing more after its end";
  return b;
}

TEST(TextSource, EveryFormInBlocksOfWholeLines) {
  TempFolder here;
  const std::string text = variedText();
  struct Case {
    Form form;
    std::size_t blockBytes;
    std::size_t fewestBlocks, mostBlocks;
  };
  const Case cases[] = {
      {Form::Plain, 64, 1, 1},  // mapped: one block
      {Form::Gzip, 64, 400, text.size()}, {Form::Gzip, 4096, 8, 40}, {Form::Gzip, 1u << 22, 1, 1},
      {Form::Zstd, 64, 400, text.size()}, {Form::Zstd, 4096, 8, 40}, {Form::Zstd, 1u << 22, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(formName(c.form)) + ", blocks of " + std::to_string(c.blockBytes));
    // The name says nothing: the first bytes tell the form.
    here.write("t.txt", stored(c.form, text));
    std::unique_ptr<TextSource> source = openTextSource(here.path() / "t.txt", c.blockBytes);
    EXPECT_EQ(source->compression(),
              c.form == Form::Plain ? Compression::None : c.form == Form::Gzip ? Compression::Gzip : Compression::Zstd);
    // A look at the start takes nothing.
    EXPECT_EQ(source->peek().substr(0, 7), "line 0\n");
    const Blocks b = readBlocks(*source);
    EXPECT_EQ(b.text, text);
    EXPECT_GE(b.count, c.fewestBlocks);
    EXPECT_LE(b.count, c.mostBlocks);
  }
}

TEST(TextSource, MembersAndFramesOneAfterAnother) {
  TempFolder here;
  here.write("two.gz", gzipped("a,b\n1,2\n") + gzipped("3,4\n"));
  here.write("two.zst", zstded("a,b\n1,2\n") + zstded("3,4\n"));
  // A skippable frame (magic 0x184D2A5?, a length, its bytes) before the data.
  here.write("skip.zst", std::string("\x50\x2A\x4D\x18\x03\x00\x00\x00xyz", 11) + zstded("a,b\n1,2\n3,4\n"));
  for (const char* name : {"two.gz", "two.zst", "skip.zst"}) {
    std::unique_ptr<TextSource> s = openTextSource(here.path() / name);
    EXPECT_EQ(wholeText(*s), "a,b\n1,2\n3,4\n") << name;
  }
}

TEST(TextSource, EmptyTextsAndFilesThatCannotBeRead) {
  TempFolder here;
  for (Form f : {Form::Plain, Form::Gzip, Form::Zstd}) {
    here.write("empty", stored(f, ""));
    std::unique_ptr<TextSource> s = openTextSource(here.path() / "empty");
    EXPECT_EQ(s->peek(), "") << formName(f);
    EXPECT_FALSE(s->next()) << formName(f);
  }
  try {
    openTextSource(here.path() / "none.csv");
    ADD_FAILURE() << "a missing file opened";
  } catch (const companion::Failure& e) {
    EXPECT_NE(std::string(e.what()).find("none.csv: cannot be opened"), std::string::npos) << e.what();
  }
  EXPECT_THROW(openTextSource(here.path()), companion::Failure);
}

// Damaged compressed data: cut short anywhere, a byte changed, bytes that
// are no compressed data after it; each refused by what it is.
struct Damage {
  std::string name;
  std::string bytes;
  std::string words;
};

std::vector<Damage> damagedFiles(const std::string& text) {
  std::vector<Damage> out;
  for (Form f : {Form::Gzip, Form::Zstd}) {
    const std::string whole = stored(f, text), format = formName(f);
    const std::string ext = f == Form::Gzip ? ".csv.gz" : ".csv.zst";
    for (std::size_t cut : {std::size_t{4}, std::size_t{10}, whole.size() / 2, whole.size() - 1})
      out.push_back({"cut" + std::to_string(cut) + ext, whole.substr(0, cut), "the " + format + " data stops before its end"});
    std::string changed = whole;
    changed[whole.size() / 2] = static_cast<char>(changed[whole.size() / 2] ^ 0x55);
    out.push_back({"changed" + ext, changed, "the " + format + " data is damaged"});
    // The checksum at the end, wrong.
    changed = whole;
    changed[whole.size() - 2] = static_cast<char>(changed[whole.size() - 2] ^ 0x01);
    out.push_back({"checksum" + ext, changed, "the " + format + " data is damaged"});
    out.push_back({"trailing" + ext, whole + "trailing bytes", "bytes after the end of the " + format + " data"});
  }
  return out;
}

TEST(TextSource, DamagedCompressedDataIsRefused) {
  TempFolder here;
  for (const Damage& d : damagedFiles(variedText())) {
    here.write(d.name, d.bytes);
    std::unique_ptr<TextSource> s = openTextSource(here.path() / d.name, 4096);
    try {
      wholeText(*s);
      ADD_FAILURE() << d.name << " read";
    } catch (const companion::Failure& e) {
      EXPECT_NE(std::string(e.what()).find(d.words), std::string::npos) << d.name << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind((here.path() / d.name).string(), 0), 0u) << e.what();
    }
  }
}

// ---------------------------------------------------------------------------
// meridot-ca over every form of a table

std::string childrenCsv() { return companion::readWholeFile(fixtureDir + "children.csv"); }

// The children table as a sparse coordinate table, its zeros left out, with
// comments and its entries by column.
std::string childrenMtx() {
  const Table t = readTable(fixtureDir + "children.csv");
  std::ostringstream entries;
  long count = 0;
  for (std::ptrdiff_t j = 0; j < t.columns; ++j)
    for (std::ptrdiff_t i = 0; i < t.rows; ++i)
      if (t.dense(i, j) != 0) {
        entries << i + 1 << " " << j + 1 << " " << t.dense(i, j) << "\n";
        ++count;
      }
  return "%%MatrixMarket matrix coordinate integer general\n% children\n" + std::to_string(t.rows) + " " +
         std::to_string(t.columns) + " " + std::to_string(count) + "\n" + entries.str();
}

test::ProgramResult ca(const std::vector<std::string>& args) { return test::runMeridotCa(args); }

// A report without its title.
std::string withoutTitle(const std::string& report) { return report.substr(report.find('\n')); }

// meridot-ca run as a process with the bytes of a file on its standard input, through a pipe.
test::BuiltRun fromPipe(const fs::path& folder, const std::string& file, const std::string& args) {
  int status = -1;
  test::BuiltRun r;
  r.out = test::commandOutput("cd '" + folder.string() + "' && cat '" + file + "' | '" + test::companionProgram("meridot-ca") +
                                  "' " + args + " 2>err.txt",
                              &status);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = companion::readWholeFile(folder / "err.txt");
  return r;
}

TEST(CaInputs, EveryFormGivesTheResultsOfThePlainFile) {
  TempFolder here;
  struct Table {
    std::string name, text, options;
  };
  const Table tables[] = {
      {"children.csv", childrenCsv(), "--sup-rows=15-18 --sup-cols=6-8"},
      {"children.mtx", childrenMtx(), "--sup-rows=15-18 --sup-cols=6-8"},
  };
  for (const Table& t : tables) {
    here.write(t.name, t.text);
    std::vector<std::string> args{t.name, "--json", "plain.json", "--csv", "-o", "plain"};
    std::istringstream words(t.options);
    for (std::string w; words >> w;) args.push_back(w);
    const auto plain = ca(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string json = here.read("plain.json"), rows = here.read("plain-rows.csv");
    for (Form f : {Form::Gzip, Form::Zstd}) {
      const std::string name = t.name + (f == Form::Gzip ? ".gz" : ".zst");
      SCOPED_TRACE(name);
      here.write(name, stored(f, t.text));
      args[0] = name;
      args[2] = "packed.json";
      args[5] = "packed";
      const auto packed = ca(args);
      ASSERT_EQ(packed.status, 0) << packed.err;
      EXPECT_EQ(packed.err, plain.err);
      EXPECT_EQ(withoutTitle(packed.out), withoutTitle(plain.out));
      EXPECT_EQ(withoutTableLine(here.read("packed.json")), withoutTableLine(json));
      EXPECT_NE(here.read("packed.json").find("\"table\": \"" + name + "\""), std::string::npos);
      EXPECT_EQ(here.read("packed-rows.csv"), rows);
      // Without -o the files are named after the table without either extension.
      const std::string besideRows = fs::path(t.name).stem().string() + "-rows.csv";
      fs::remove(here.path() / besideRows);
      std::vector<std::string> besideArgs{name, "--csv", "-q"};
      besideArgs.insert(besideArgs.end(), args.begin() + 6, args.end());
      const auto beside = ca(besideArgs);
      ASSERT_EQ(beside.status, 0) << beside.err;
      EXPECT_EQ(here.read(besideRows), rows);
    }
    // Standard input, plain or compressed, its kind told by the text.
    for (Form f : {Form::Plain, Form::Gzip, Form::Zstd}) {
      SCOPED_TRACE(t.name + " on standard input, " + formName(f));
      here.write("in.bin", stored(f, t.text));
      const test::BuiltRun piped = fromPipe(here.path(), "in.bin", "- --json - -q " + t.options);
      ASSERT_EQ(piped.status, 0) << piped.err;
      EXPECT_EQ(withoutTableLine(piped.out), withoutTableLine(json));
      EXPECT_NE(piped.out.find("\"table\": \"standard input\""), std::string::npos);
    }
  }
}

TEST(CaInputs, TheKindOfATableOnStandardInputOrOfAnyName) {
  TempFolder here;
  here.write("children.mtx", childrenMtx());
  here.write("in.bin", gzipped(childrenMtx()));
  const auto plain = ca({"children.mtx", "--json", "plain.json", "-q"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // A name that says nothing, with --format; the wrong kind is read as that kind and refused.
  here.write("table.data", zstded(childrenMtx()));
  const auto named = ca({"table.data", "--format=mtx", "--json", "named.json", "-q"});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(withoutTableLine(here.read("named.json")), withoutTableLine(here.read("plain.json")));
  EXPECT_EQ(ca({"table.data"}).status, 2);
  const auto wrong = ca({"table.data", "--format=csv", "-q"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(ca({"table.data", "--format=xlsx"}).status, 2);
  const test::BuiltRun forced = fromPipe(here.path(), "in.bin", "- --format=csv -q");
  EXPECT_EQ(forced.status, 1) << forced.err;
  EXPECT_NE(forced.err.find("standard input: "), std::string::npos) << forced.err;
  // A compressed file with the extension of a plain one is read by its first bytes.
  here.write("packed.mtx", gzipped(childrenMtx()));
  const auto magic = ca({"packed.mtx", "--json", "magic.json", "-q"});
  ASSERT_EQ(magic.status, 0) << magic.err;
  EXPECT_EQ(withoutTableLine(here.read("magic.json")), withoutTableLine(here.read("plain.json")));
  // --method=dense refuses a sparse table however it comes.
  EXPECT_EQ(ca({"children.mtx.gz", "--method=dense"}).status, 2);
  const test::BuiltRun dense = fromPipe(here.path(), "in.bin", "- --method=dense -q");
  EXPECT_EQ(dense.status, 1);
  EXPECT_NE(dense.err.find("never held whole"), std::string::npos) << dense.err;
}

TEST(CaInputs, StandardInputNeedsABaseForTheFilesNamedAfterTheTable) {
  TempFolder here;
  here.write("in.csv", childrenCsv());
  const test::BuiltRun noBase = fromPipe(here.path(), "in.csv", "- --csv");
  EXPECT_EQ(noBase.status, 2);
  EXPECT_NE(noBase.err.find("give -o BASE"), std::string::npos) << noBase.err;
  const test::BuiltRun withBase = fromPipe(here.path(), "in.csv", "- --csv -o out -q");
  ASSERT_EQ(withBase.status, 0) << withBase.err;
  EXPECT_TRUE(here.exists("out-rows.csv"));
  EXPECT_TRUE(here.exists("out-eig.csv"));
}

TEST(CaInputs, DamagedCompressedTablesAreRefusedWithNothingWritten) {
  TempFolder here;
  for (const Damage& d : damagedFiles(childrenCsv())) {
    SCOPED_TRACE(d.name);
    here.write(d.name, d.bytes);
    const auto r = ca({d.name, "--csv", "--json", "out.json", "--fac", "-o", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(d.name + ": " + d.words.substr(0, 8)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(d.words), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(here.path()))
      EXPECT_EQ(e.path().filename().string().rfind("out", 0), std::string::npos) << e.path();
    // The same through a pipe.
    const test::BuiltRun piped = fromPipe(here.path(), d.name, "- --json out.json");
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("standard input: "), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find(d.words), std::string::npos) << piped.err;
    EXPECT_FALSE(here.exists("out.json"));
  }
}

}  // namespace
}  // namespace meridot::ca
