/*
 * Turns correspondence-analysis results, given as a JSON document, a set of three CSV files or an
 * already loaded factor file, into one MapData that lists row points and column points with their
 * coordinates and quality figures. The JSON and CSV readers append the points side by side, then
 * pass the whole to checkFactors, which sets the number of factors and refuses inconsistent data
 * by throwing Failure with the source's name. Ellipses and clusters are attached only after that
 * check, because they look up points already stored, by side and index. The factor-file path takes
 * its factor count from a constant and skips the check. Absent figures stay as empty vectors, and
 * a null or an empty cell becomes NaN until some check refuses it.
 */
#include "companion/mapdata.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <functional>
#include <map>

#include "companion/i18n.h"
#include "companion/json.h"
#include "companion/numberform.h"
#include "companion/support.h"

namespace meridot::companion {

namespace fs = std::filesystem;

int MapData::rows() const {
  // Supplementary rows are counted too, since only the side of the point is tested.
  return static_cast<int>(std::count_if(points.begin(), points.end(), [](const MapPointData& p) { return p.row; }));
}

bool MapData::hasContributions() const {
  // Supplementary points are exempt because the readers give them no contributions; one active
  // point whose list is empty or of another length makes the answer false for the whole map.
  return std::all_of(points.begin(), points.end(), [&](const MapPointData& p) {
    return p.supplementary || p.ctr.size() == static_cast<std::size_t>(factors);
  });
}

bool MapData::hasCos2() const {
  // all_of is true on an empty range, so the test for points is what makes an empty map answer
  // false. Unlike contributions, cos² is required of supplementary points as well.
  return !points.empty() && std::all_of(points.begin(), points.end(), [&](const MapPointData& p) {
    return p.cos2.size() == static_cast<std::size_t>(factors);
  });
}

namespace {

// Every point has the same number of coordinates, and as many as there are eigenvalues.
void checkFactors(MapData& d, const std::string& source) {
  // This test comes first because the next line reads the front point, which sets the number of
  // factors the others are held to.
  if (d.points.empty()) throw Failure(source + ": " + _("the results hold no points"));
  d.factors = static_cast<int>(d.points.front().coord.size());
  if (d.factors < 1) throw Failure(source + ": " + _("the results hold no coordinates"));
  for (const MapPointData& p : d.points) {
    // Contributions and cos² may be left out, but when present they need one value per factor, so
    // that one factor index serves the three lists.
    if (p.coord.size() != static_cast<std::size_t>(d.factors) ||
        (!p.ctr.empty() && p.ctr.size() != p.coord.size()) || (!p.cos2.empty() && p.cos2.size() != p.coord.size()))
      throw Failure(source + ": " + fill(_("the point '{}' has not the {} of the others"),
                                         {p.name, counted(static_cast<std::size_t>(d.factors), N_("{} factor"), N_("{} factors"))}));
    // A JSON null or an empty CSV cell arrives here as NaN and is refused. Masses, contributions,
    // cos² and eigenvalues are not tested, so a NaN in them passes through.
    for (double v : p.coord)
      if (!std::isfinite(v)) throw Failure(source + ": " + fill(_("the point '{}' has a coordinate that is not a number"), {p.name}));
  }
  if (d.eigenvalues.size() < static_cast<std::size_t>(d.factors))
    throw Failure(source + ": " + fill(_("{} eigenvalues for {} factors"),
                                       {std::to_string(d.eigenvalues.size()), std::to_string(d.factors)}));
  // Surplus eigenvalues are accepted and cut off: with 5 eigenvalues and points of 3 coordinates,
  // the first 3 stay. The shares are cut alike, or filled with zeros if there are fewer.
  d.eigenvalues.resize(static_cast<std::size_t>(d.factors));
  d.shares.resize(static_cast<std::size_t>(d.factors));
  int row = 0, column = 0;
  // The conditional picks which counter to increase. Supplementary points count, so a side made of
  // these alone is accepted.
  for (const MapPointData& p : d.points) (p.row ? row : column) += 1;
  if (row == 0 || column == 0) throw Failure(source + ": " + _("the results hold no rows or no columns"));
}

// ---- JSON ----

double numberIn(const JsonValue& object, const char* name, const std::string& source) {
  // A missing member fails, while an explicit null is a value that is not known and gives NaN;
  // callers that can't take NaN must test for it.
  const JsonValue* v = object.find(name);
  if (!v) throw Failure(fill(_("{}: '{}' is missing"), {source, name}));
  if (v->isNull()) return std::numeric_limits<double>::quiet_NaN();
  if (!v->isNumber()) throw Failure(fill(_("{}: '{}' is not a number"), {source, name}));
  return v->number;
}

// A whole number from 0 to 2^31 - 1.
int wholeIn(const JsonValue& object, const char* name, const std::string& source) {
  const double v = numberIn(object, name, source);
  // The range is tested in negated form so that NaN, for which each comparison is false, is
  // refused too. It also has to come before the cast, which is undefined for a double outside the
  // range of int.
  if (!(v >= 0 && v <= 2147483647.0) || v != std::floor(v))
    throw Failure(fill(_("{}: '{}' is not a number"), {source, name}));
  return static_cast<int>(v);
}

// An optional list that is missing gives an empty vector, which the callers store as "not given";
// checkFactors and the has... methods read it that way.
std::vector<double> numbersIn(const JsonValue& object, const char* name, const std::string& source, bool needed) {
  const JsonValue* v = object.find(name);
  if (!v) {
    if (needed) throw Failure(fill(_("{}: '{}' is missing"), {source, name}));
    return {};
  }
  if (!v->isArray()) throw Failure(fill(_("{}: '{}' is not a list of numbers"), {source, name}));
  std::vector<double> out;
  for (const JsonValue& x : v->items) {
    // A null keeps its place as NaN, so the later values stay at the index of their own factor.
    if (x.isNull()) out.push_back(std::numeric_limits<double>::quiet_NaN());
    else if (x.isNumber()) out.push_back(x.number);
    else throw Failure(fill(_("{}: '{}' is not a list of numbers"), {source, name}));
  }
  return out;
}

// The result refers into doc, so the document must outlive its use. A member of another type is
// reported like a missing one.
const JsonValue& listIn(const JsonValue& doc, const char* name, const std::string& source) {
  const JsonValue* v = doc.find(name);
  if (!v || !v->isArray()) throw Failure(fill(_("{}: the list '{}' is missing"), {source, name}));
  return *v;
}

void pointsFromJson(MapData& d, const JsonValue& doc, const char* list, bool row, bool supplementary,
                    const std::string& source) {
  const JsonValue* v = doc.find(list);
  // Only a supplementary list may be absent. For an active side the call goes on to listIn, which
  // throws.
  if (!v && supplementary) return;
  for (const JsonValue& p : listIn(doc, list, source).items) {
    if (!p.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, list}));
    MapPointData m;
    m.row = row;
    m.supplementary = supplementary;
    const JsonValue* name = p.find("name");
    if (name && name->isString()) m.name = name->text;
    // The index is kept as the point's id, by which ellipses and clusters find the point later.
    m.id = wholeIn(p, "index", source);
    m.coord = numbersIn(p, "coord", source, true);
    m.cos2 = numbersIn(p, "cos2", source, false);
    // Mass and contributions are read for active points only; the mass must be there, though null
    // is accepted, while contributions may be missing.
    if (!supplementary) {
      m.mass = numberIn(p, "mass", source);
      m.ctr = numbersIn(p, "ctr", source, false);
    }
    d.points.push_back(std::move(m));
  }
}

// ---- CSV ----

// The records of a CSV text (comma separated, RFC 4180 quoting), each a list of fields.
std::vector<std::vector<std::string>> csvRecords(std::string_view s, const std::string& source) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> record;
  std::string field;
  // any records that the current line has held something, even an empty field. It tells a line
  // with just "" or a comma, which is a record, from a blank line, which is skipped.
  bool quoted = false, any = false;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[k];
    if (quoted) {
      // Within quotes a doubled quote stands for one, so "a""b" gives a"b; the extra step of k
      // keeps the second quote from closing the field. Commas and line ends in quotes are plain
      // text.
      if (c == '"' && k + 1 < s.size() && s[k + 1] == '"') field += '"', ++k;
      else if (c == '"') quoted = false;
      else field += c;
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      // A moved-from string has no specified content, so it is cleared before the next field is
      // gathered.
      field.clear();
      any = true;
    } else if (c == '\n' || c == '\r') {
      // CR LF is taken as one line end, and a lone CR or LF ends a record as well.
      if (c == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++k;
      // The last field has no comma after it, so it is added here. For the line "a," any is true
      // and field is empty, which gives the two fields "a" and "".
      if (any || !field.empty()) record.push_back(std::move(field));
      if (!record.empty()) out.push_back(std::move(record));
      record.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (quoted) throw Failure(source + ": " + _("a quoted field is not closed"));
  // A last line without a line end is still in hand after the loop and is closed here the same
  // way.
  if (any || !field.empty()) record.push_back(std::move(field));
  if (!record.empty()) out.push_back(std::move(record));
  return out;
}

struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> records;
  std::string source;
  // Gives the position of a header name, or -1 when it is absent and not needed. A caller that
  // passes false must test for -1 before using the result as an index.
  std::ptrdiff_t column(const std::string& name, bool needed = true) const {
    auto at = std::find(header.begin(), header.end(), name);
    if (at == header.end()) {
      if (needed) throw Failure(fill(_("{}: the column '{}' is missing"), {source, name}));
      return -1;
    }
    return at - header.begin();
  }
  // The number in a cell; NaN for an empty cell.
  double number(std::size_t record, std::ptrdiff_t column) const {
    // There is no bounds check here: the caller must pass a position found by column(), and
    // readCsvTable has made each record as long as the header.
    const std::string& t = records[record][static_cast<std::size_t>(column)];
    if (t.empty()) return std::numeric_limits<double>::quiet_NaN();
    double v = 0;
    if (parseCellNumber(t, false, v) != CellNumber::Number)
      throw Failure(fill(_("{}, line {}: '{}' is not a number"), {source, std::to_string(record + 2), t}));
    return v;
  }
};

CsvTable readCsvTable(const fs::path& path) {
  CsvTable t;
  t.source = path.string();
  // The records hold their own copies of the fields, so the file's text need not outlive this
  // statement.
  auto records = csvRecords(readWholeFile(path), t.source);
  if (records.empty()) throw Failure(t.source + ": " + _("the file is empty"));
  t.header = std::move(records.front());
  records.erase(records.begin());
  // Equal lengths are a rule the rest relies on: cells are later indexed by header position
  // without a further check.
  for (std::size_t k = 0; k < records.size(); ++k)
    if (records[k].size() != t.header.size())
      throw Failure(fill(_("{}, line {}: {} fields, the header has {}"),
                         {t.source, std::to_string(k + 2), std::to_string(records[k].size()), std::to_string(t.header.size())}));
  t.records = std::move(records);
  return t;
}

void pointsFromCsv(MapData& d, const CsvTable& t, bool row) {
  const std::ptrdiff_t kind = t.column("kind"), index = t.column("index"), name = t.column("name"),
                       mass = t.column("mass");
  std::vector<std::ptrdiff_t> coord, ctr, cos2;
  // The number of factors is found by trying names in turn: with coord_F1 and coord_F2 but no
  // coord_F3 the loop stops at two. The first is required, so a file without coordinates fails,
  // and each coordinate column found must have its ctr and cos2 columns.
  for (int f = 1;; ++f) {
    const std::string n = "_F" + std::to_string(f);
    const std::ptrdiff_t c = t.column("coord" + n, f == 1);
    if (c < 0) break;
    coord.push_back(c);
    ctr.push_back(t.column("ctr" + n));
    cos2.push_back(t.column("cos2" + n));
  }
  for (std::size_t r = 0; r < t.records.size(); ++r) {
    const std::vector<std::string>& rec = t.records[r];
    MapPointData m;
    m.row = row;
    m.supplementary = rec[static_cast<std::size_t>(kind)] == "supplementary";
    if (!m.supplementary && rec[static_cast<std::size_t>(kind)] != "active")
      throw Failure(fill(_("{}, line {}: the kind of a point is active or supplementary, not '{}'"),
                         {t.source, std::to_string(r + 2), rec[static_cast<std::size_t>(kind)]}));
    m.name = rec[static_cast<std::size_t>(name)];
    if (!isValidUtf8(m.name)) throw Failure(fill(_("{}, line {}: a name is not UTF-8 text"), {t.source, std::to_string(r + 2)}));
    const double id = t.number(r, index);
    // An empty cell gives NaN, which the negated range test refuses together with negative,
    // fractional and too large values, before the cast to int.
    if (!(id >= 0 && id <= 2147483647.0) || id != std::floor(id))
      throw Failure(fill(_("{}, line {}: '{}' is not a number"), {t.source, std::to_string(r + 2), t.records[r][static_cast<std::size_t>(index)]}));
    m.id = static_cast<int>(id);
    for (std::size_t f = 0; f < coord.size(); ++f) {
      m.coord.push_back(t.number(r, coord[f]));
      m.cos2.push_back(t.number(r, cos2[f]));
      // Contributions and mass of a supplementary point are not read, so their cells may be empty
      // or hold other text.
      if (!m.supplementary) m.ctr.push_back(t.number(r, ctr[f]));
    }
    if (!m.supplementary) m.mass = t.number(r, mass);
    d.points.push_back(std::move(m));
  }
}

// BASE of BASE-rows.csv, BASE-cols.csv or BASE-eig.csv; empty for another name.
std::string csvBase(const fs::path& path) {
  const std::string stem = path.stem().string();
  // The stem must be longer than the ending: "wine-rows.csv" gives "wine", but "-rows.csv" has
  // nothing before the ending and gives an empty base, as an unrelated name does.
  for (const char* end : {"-rows", "-cols", "-eig"})
    if (stem.size() > std::string(end).size() && stem.compare(stem.size() - std::string(end).size(), std::string::npos, end) == 0)
      return stem.substr(0, stem.size() - std::string(end).size());
  return "";
}

// The ellipses of meridot-ca --ellipses, on the active points read.
void ellipsesFromJson(MapData& d, const JsonValue& doc, const std::string& source) {
  const JsonValue* e = doc.find("ellipses");
  // Ellipses are optional, so a missing or null member leaves the map as it was.
  if (!e || e->isNull()) return;
  if (!e->isObject()) throw Failure(fill(_("{}: the list '{}' is missing"), {source, "ellipses"}));
  const int factors = wholeIn(*e, "factors", source);
  // d.factors is the upper bound, which is why checkFactors must have run. Ellipses may cover
  // fewer factors than the points have, but at least two.
  if (factors < 2 || factors > d.factors) throw Failure(fill(_("{}: '{}' is not a number"), {source, "factors"}));
  d.ellipseFactors = factors;
  d.resamples = wholeIn(*e, "resamples", source);
  for (bool row : {true, false}) {
    // The active points of the side, by their index in the table.
    std::map<int, MapPointData*> byIndex;
    // The map points into d.points, so no point may be added while it is in use. Each side has its
    // own map because a row and a column can share an index; of two active points with the same
    // one, the later is kept.
    for (MapPointData& p : d.points)
      if (p.row == row && !p.supplementary) byIndex[p.id] = &p;
    for (const JsonValue& q : listIn(*e, row ? "rows" : "columns", source).items) {
      if (!q.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "ellipses"}));
      auto at = byIndex.find(wholeIn(q, "index", source));
      if (at == byIndex.end()) throw Failure(fill(_("{}: an ellipse of a point the results do not hold"), {source}));
      std::vector<double> mean = numbersIn(q, "mean", source, true), covariance;
      const JsonValue* c = q.find("covariance");
      if (!c || !c->isArray()) throw Failure(fill(_("{}: '{}' is missing"), {source, "covariance"}));
      // The matrix is flattened line by line into one vector. An entry that is not a number
      // becomes NaN here instead of failing.
      for (const JsonValue& line : c->items) {
        if (!line.isArray()) throw Failure(fill(_("{}: '{}' is not a list of numbers"), {source, "covariance"}));
        for (const JsonValue& x : line.items) covariance.push_back(x.isNumber() ? x.number : std::nan(""));
      }
      // For 3 factors the mean needs 3 values and the covariance 9. Only the total is checked, not
      // the length of each line.
      if (mean.size() != static_cast<std::size_t>(factors) || covariance.size() != mean.size() * mean.size())
        throw Failure(fill(_("{}: an ellipse has not the {} factors of the others"), {source, std::to_string(factors)}));
      at->second->ellipseMean = std::move(mean);
      at->second->ellipseCovariance = std::move(covariance);
    }
  }
}

// The clusters of meridot-ca --clusters: each active point of the side
// clustered takes its cluster (from 1) less one as its group.
void clustersFromJson(MapData& d, const JsonValue& doc, const std::string& source) {
  const JsonValue* c = doc.find("clusters");
  if (!c || c->isNull()) return;
  if (!c->isObject()) throw Failure(fill(_("{}: the list '{}' is missing"), {source, "clusters"}));
  const JsonValue* on = c->find("on");
  // The individuals of a survey are its rows.
  if (!on || !on->isString() || (on->text != "rows" && on->text != "columns" && on->text != "individuals"))
    throw Failure(fill(_("{}: '{}' is missing"), {source, "on"}));
  // "rows" and "individuals" both select the row points, since the individuals were stored with
  // row set.
  const bool rows = on->text != "columns";
  const int count = wholeIn(*c, "count", source);
  std::map<int, MapPointData*> byIndex;
  for (MapPointData& p : d.points)
    if (p.row == rows && !p.supplementary) byIndex[p.id] = &p;
  for (const JsonValue& q : listIn(*c, "points", source).items) {
    if (!q.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "clusters"}));
    auto at = byIndex.find(wholeIn(q, "index", source));
    const int cluster = wholeIn(q, "cluster", source);
    // Clusters are numbered from 1 in the document and groups from 0 in the points: with a count
    // of 4, cluster 3 becomes group 2, while 0 and 5 are refused.
    if (at == byIndex.end() || cluster < 1 || cluster > count)
      throw Failure(fill(_("{}: a cluster of a point the results do not hold"), {source}));
    at->second->group = cluster - 1;
  }
  // The count is set last, once the listed points have all been matched.
  d.clusters = count;
}

// meridot-mca's document: the individuals as the rows, the categories of the
// questions as the columns; the supplementary ones apart. An individual's
// mass is 1 / n of the n active ones, a category's its count over n Q of the
// Q active questions; the individuals' contributions and cos² follow from
// their coordinates, their squared distance and the eigenvalues.
MapData mcaFromJson(const JsonValue& doc, const std::string& source) {
  MapData d;
  d.survey = true;
  if (const JsonValue* t = doc.find("survey"); t && t->isString()) d.name = fs::path(t->text).stem().string();
  for (const JsonValue& e : listIn(doc, "eigenvalues", source).items) {
    if (!e.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "eigenvalues"}));
    d.eigenvalues.push_back(numberIn(e, "value", source));
    d.shares.push_back(numberIn(e, "percent", source));
  }
  // Held as a double so that the divisions by n below are not integer divisions.
  const double n = wholeIn(doc, "activeIndividuals", source);
  const JsonValue& active = listIn(doc, "activeQuestions", source);
  const double q = static_cast<double>(active.items.size());
  // A category's name: its label, with its question's name when another question has the same label.
  std::map<std::string, int> labels;
  // Walks questions and their categories in document order. The counting of labels and the
  // building of points share it, so both see the same categories.
  auto categoriesOf = [&](const JsonValue& questions, const std::function<void(const JsonValue&, const JsonValue&)>& each) {
    for (const JsonValue& question : questions.items) {
      if (!question.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "questions"}));
      for (const JsonValue& c : listIn(question, "categories", source).items) {
        if (!c.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "categories"}));
        each(question, c);
      }
    }
  };
  auto label = [&](const JsonValue& c) {
    const JsonValue* l = c.find("label");
    return l && l->isString() ? l->text : std::string();
  };
  const JsonValue* supQuestions = doc.find("supplementaryQuestions");
  // A named object is needed, as sup refers to it and its address is compared later. It stands in
  // for a missing list of supplementary questions.
  const JsonValue none;
  const JsonValue& sup = supQuestions && supQuestions->isArray() ? *supQuestions : none;
  // Labels of active and supplementary questions are all counted before a name is given, because
  // the first use of a label must already know whether it occurs again.
  for (const JsonValue* questions : {&active, &sup}) categoriesOf(*questions, [&](const JsonValue&, const JsonValue& c) { ++labels[label(c)]; });
  // The individuals.
  for (const JsonValue& i : listIn(doc, "individuals", source).items) {
    if (!i.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "individuals"}));
    MapPointData m;
    m.row = true;
    const JsonValue* s = i.find("supplementary");
    m.supplementary = s && s->kind == JsonValue::Kind::Boolean && s->boolean;
    m.id = wholeIn(i, "index", source);
    const JsonValue* id = i.find("id");
    // An individual without a text id is named by its index.
    m.name = id && id->isString() ? id->text : std::to_string(m.id);
    m.coord = numbersIn(i, "coord", source, true);
    const double d2 = numberIn(i, "dist2", source);
    for (std::size_t f = 0; f < m.coord.size(); ++f) {
      // The squared coordinate over the squared distance: 0.6 with a distance of 1.8 gives 0.36 /
      // 1.8 = 0.2. A distance of zero or NaN gives 0 instead of a division.
      m.cos2.push_back(d2 > 0 ? m.coord[f] * m.coord[f] / d2 : 0);
      // The bound keeps the index within the eigenvalues, as checkFactors has not run yet; a point
      // with more coordinates than there are eigenvalues is refused there.
      if (!m.supplementary && f < d.eigenvalues.size())
        m.ctr.push_back(d.eigenvalues[f] > 0 ? 100 * m.coord[f] * m.coord[f] / (n * d.eigenvalues[f]) : 0);
    }
    if (!m.supplementary) m.mass = 1 / n;
    d.points.push_back(std::move(m));
  }
  // The categories.
  int index = 0;
  for (const JsonValue* questions : {&active, &sup}) {
    const bool supplementary = questions == &sup;
    categoriesOf(*questions, [&](const JsonValue& question, const JsonValue& c) {
      MapPointData m;
      m.row = false;
      m.supplementary = supplementary;
      // Categories are numbered from 1 across all questions, active ones first, so after 7 active
      // categories the first supplementary one is 8. Clusters on the columns are matched against
      // these numbers, so the order of the walk matters.
      m.id = ++index;
      const JsonValue* qn = question.find("name");
      m.name = label(c);
      // If "yes" occurs under the questions "smokes" and "drinks", the points become "smokes=yes"
      // and "drinks=yes"; a label that occurs once stays bare.
      if (labels[m.name] > 1 && qn && qn->isString()) m.name = qn->text + "=" + m.name;
      m.coord = numbersIn(c, "coord", source, true);
      m.cos2 = numbersIn(c, "cos2", source, false);
      if (!supplementary) {
        m.ctr = numbersIn(c, "ctr", source, false);
        // A count of 20 among 50 individuals and 4 active questions gives 20 / 200 = 0.1.
        m.mass = wholeIn(c, "count", source) / (n * q);
      }
      d.points.push_back(std::move(m));
    });
  }
  checkFactors(d, source);
  clustersFromJson(d, doc, source);
  return d;
}

}  // namespace

MapData parseCaJson(std::string_view text, const std::string& source) {
  const JsonValue doc = parseJson(text, source);
  if (!doc.isObject()) throw Failure(source + ": " + _("not the results of meridot-ca"));
  // The two kinds of document are told apart by their members: one with both individuals and
  // activeQuestions is read as a survey, anything else as a table.
  if (doc.find("individuals") && doc.find("activeQuestions")) return mcaFromJson(doc, source);
  MapData d;
  // Only the file's stem is kept, so "data/wine.csv" becomes "wine".
  if (const JsonValue* t = doc.find("table"); t && t->isString()) d.name = fs::path(t->text).stem().string();
  for (const JsonValue& e : listIn(doc, "eigenvalues", source).items) {
    if (!e.isObject()) throw Failure(fill(_("{}: the list '{}' holds something else than points"), {source, "eigenvalues"}));
    d.eigenvalues.push_back(numberIn(e, "value", source));
    d.shares.push_back(numberIn(e, "percent", source));
  }
  pointsFromJson(d, doc, "rows", true, false, source);
  pointsFromJson(d, doc, "supplementaryRows", true, true, source);
  pointsFromJson(d, doc, "columns", false, false, source);
  pointsFromJson(d, doc, "supplementaryColumns", false, true, source);
  // The check has to precede the two calls after it: ellipses are bounded by the factor count it
  // sets, and both attach to points already in place.
  checkFactors(d, source);
  ellipsesFromJson(d, doc, source);
  clustersFromJson(d, doc, source);
  return d;
}

MapData readCaCsv(const fs::path& oneOfThem) {
  // Whichever of the three files is given, the base leads to all of them, and each must be
  // readable from the same folder.
  const std::string base = csvBase(oneOfThem);
  if (base.empty())
    throw Failure(fill(_("{}: meridot-ca's CSV results are named BASE-rows.csv, BASE-cols.csv and BASE-eig.csv"),
                       {oneOfThem.string()}));
  auto sibling = [&](const char* end) { return oneOfThem.parent_path() / (base + end); };
  MapData d;
  d.name = base;
  const CsvTable eig = readCsvTable(sibling("-eig.csv"));
  const std::ptrdiff_t value = eig.column("eigenvalue"), percent = eig.column("percent");
  for (std::size_t r = 0; r < eig.records.size(); ++r) {
    d.eigenvalues.push_back(eig.number(r, value));
    d.shares.push_back(eig.number(r, percent));
  }
  pointsFromCsv(d, readCsvTable(sibling("-rows.csv")), true);
  pointsFromCsv(d, readCsvTable(sibling("-cols.csv")), false);
  // The CSV files list the active points of a side, then its supplementary ones, as the JSON does.
  checkFactors(d, sibling("-rows.csv").string());
  return d;
}

MapData mapDataOfFactorFile(const FactorFile& file, const std::vector<std::string>& labels,
                            const std::optional<FactorInertia>& inertia) {
  MapData d;
  d.factors = factorsInFile;
  d.suiteNumbers = true;
  if (inertia) {
    d.eigenvalues.assign(inertia->eigenvalues.begin(), inertia->eigenvalues.end());
    d.shares.assign(inertia->shares.begin(), inertia->shares.end());
  }
  // Points are numbered from 1 in the file and in id, while coords, labels and the inertia vectors
  // are indexed from 0.
  for (int k = 1; k <= file.points(); ++k) {
    const std::size_t at = static_cast<std::size_t>(k - 1);
    MapPointData p;
    p.id = k;
    p.row = file.isRow(k);
    // Labels may be fewer than the points; the remaining points get an empty name.
    p.name = at < labels.size() ? labels[at] : "";
    for (float v : file.coords[at]) p.coord.push_back(v);
    // dist2 is read under the bound of masses, so it must be at least as long. A point beyond that
    // bound gets no cos², which makes hasCos2 false for the whole map.
    if (inertia && at < inertia->masses.size()) {
      p.mass = inertia->masses[at];
      const double d2 = inertia->dist2[at];
      for (int a = 0; a < factorsInFile; ++a) {
        const double ev = inertia->eigenvalues[static_cast<std::size_t>(a)], c = p.coord[static_cast<std::size_t>(a)];
        // In percent: a mass of 0.1, a coordinate of 0.5 and an eigenvalue of 0.05 give 100 * 0.1
        // * 0.25 / 0.05 = 50. Zero replaces the quotient when the divisor is not positive, here
        // and for cos².
        p.ctr.push_back(ev > 0 ? 100 * p.mass * c * c / ev : 0);
        p.cos2.push_back(d2 > 0 ? c * c / d2 : 0);
      }
    }
    d.points.push_back(std::move(p));
  }
  return d;
}

ResultsKind resultsKindOf(const fs::path& path) {
  std::string ext = path.extension().string();
  // tolower is undefined for negative values other than EOF, so the character is taken as
  // unsigned. Lower case makes ".JSON" and ".json" the same kind.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".json") return ResultsKind::CaJson;
  if (ext == ".csv") return ResultsKind::CaCsv;
  // The fallback for any other extension, or none; the content of the file is not looked at.
  return ResultsKind::SuiteFac;
}

std::string resultsStem(const fs::path& path) {
  // The files of one CSV set share a stem: "wine-rows.csv" and "wine-eig.csv" both give "wine". A
  // CSV name without such an ending, like "notes.csv", falls through to its plain stem.
  if (resultsKindOf(path) == ResultsKind::CaCsv) {
    const std::string base = csvBase(path);
    if (!base.empty()) return base;
  }
  return path.stem().string();
}

}  // namespace meridot::companion
