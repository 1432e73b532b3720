// SELECT forms run on a small staff database: joins of each kind, grouping, set operators, TOP,
// DISTINCT, ORDER BY and FROM subqueries. Each expected answer is computed again in the test from
// the fixture's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "component_fixture.h"
#include "engine/sql/ao_join.h"
#include "engine/sql/ao_table.h"
#include "engine/sql/ao_table_expr.h"
#include "engine/sql/build_ao_tree.h"
#include "engine/sql/query_component.h"
#include "engine/sql/sql_processor.h"
#include "engine/sql/sql_union.h"
#include "engine/sql/statement_executor.h"
#include "engine/storage/memory/store_database_data.h"
#include "engine/storage/stream/temp_files.h"

namespace estampo::testing {
namespace {

// One emp row; an empty dept is inserted as SQL NULL (only Ed has one).
struct Employee {
  int id;
  std::string name;
  std::optional<int> dept;
  // Salaries repeat (2500 twice, 4000 twice), which exercises ties in ORDER BY, DISTINCT and
  // ANY/ALL.
  int salary;
};
struct Department {
  int id;
  std::string name;
};

// The order here is the insertion order, which the ROWNUM cases rely on. Hu's department 40 has no
// dept row, so outer joins always have an unmatched employee besides Ed.
const std::vector<Employee> kStaff = {
    {1, "Ana", 10, 3000}, {2, "Bo", 10, 2500}, {3, "Cy", 20, 4000},  {4, "Di", 30, 2500},
    {5, "Ed", {}, 1800},  {6, "Fa", 20, 4000}, {7, "Gil", 10, 3100}, {8, "Hu", 40, 2000}};
// Parts of the push-down test: part i belongs to department 10 * (i % 5).
constexpr int kParts = 200;
// Department 50 has no employee, so right and full joins have an unmatched department as well.
const std::vector<Department> kDepartments = {
    {10, "Atelier"}, {20, "Bureau"}, {30, "Chantier"}, {50, "Depot"}};
// Skills by employee id: two for Ana, one for an id no employee has, one with a NULL id.
struct Skill {
  // Empty stands for a NULL id, inserted as NULL through Text.
  std::optional<int> id;
  std::string skill;
};
const std::vector<Skill> kSkills = {
    {1, "bois"}, {1, "alu"}, {3, "pvc"}, {{}, "verre"}, {9, "acier"}};

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
// Select turns NULL cells into this same text, so expected and actual rows compare as plain
// strings; no fixture name equals it.
const std::string kNull = "NULL";

// Serves both as the SQL literal in the INSERTs and as expected cell text, e.g. 10 gives "10" and
// empty gives the unquoted NULL.
std::string Text(const std::optional<int>& value) { return value ? std::to_string(*value) : kNull; }

// Returns an address inside kDepartments, or null both for a NULL dept (Ed) and for a dept with no
// row (Hu's 40); callers compare these addresses.
const Department* DepartmentOf(const Employee& e) {
  for (const Department& d : kDepartments)
    if (e.dept && *e.dept == d.id) return &d;
  return nullptr;
}

// The rows of a join computed by nested loops over the fixture rows: `meet` pairs a left and a
// right row; a kept side's rows that met nothing get `pad` for the other side.
template <typename L, typename R>
Rows NestedLoops(const std::vector<L>& left, const std::vector<R>& right,
                 const std::function<bool(const L&, const R&)>& meet,
                 const std::function<Row(const L*, const R*)>& row, bool keepLeft, bool keepRight) {
  // Output order is each left row's matches in right order, then the right pads; this order
  // matters only in cases marked ordered.
  Rows rows;
  // Marks right rows that met at least one left row, so that only the others are padded at the
  // end.
  std::vector<bool> rightMet(right.size(), false);
  for (const L& l : left) {
    bool met = false;
    for (std::size_t j = 0; j < right.size(); ++j)
      if (meet(l, right[j])) {
        rows.push_back(row(&l, &right[j]));
        met = true;
        rightMet[j] = true;
      }
    // A left row with no match yields one padded row, and only when its side is kept.
    if (!met && keepLeft) rows.push_back(row(&l, nullptr));
  }
  // Right pads come after all left rows, each unmatched right row once, however many left rows it
  // missed.
  if (keepRight)
    for (std::size_t j = 0; j < right.size(); ++j)
      if (!rightMet[j]) rows.push_back(row(nullptr, &right[j]));
  return rows;
}

// SQL equality in a join or WHERE: a NULL on either side meets nothing. This differs from
// std::optional's ==, which treats two empties as equal; the cases use that == only where one side
// is known not to be empty.
bool Equal(const std::optional<int>& a, const std::optional<int>& b) { return a && b && *a == *b; }

// ordered is true where the SQL fixes the row order (ORDER BY, DISTINCT, grouping or set forms
// that come sorted); otherwise both sides are sorted before comparing.
struct Case {
  std::string sql;
  std::function<Rows()> expected;
  // Chooses between exact comparison and comparison after Sorted in the test loop.
  bool ordered;
};

// Sorts by string comparison, so "10" sorts before "2"; both sides are sorted the same way, so
// only the multiset of rows is compared.
Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Built once on first call; each expected lambda recomputes its answer from the constant fixture
// rows when the test calls it.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Outer joins with NULL keys on both sides: a NULL meets nothing and is padded.
      {"SELECT e.name, s.skill FROM emp e LEFT JOIN skill s ON s.id = e.id",
       [] {
         // Ana meets bois and alu and Cy meets pvc; the other six employees are padded. The verre
         // and acier skills are dropped because only the left side is kept.
         return NestedLoops<Employee, Skill>(
             kStaff, kSkills, [](const Employee& e, const Skill& s) { return Equal(s.id, e.id); },
             [](const Employee* e, const Skill* s) {
               return Row{e->name, s ? s->skill : kNull};
             },
             true, false);
       },
       false},
      {"SELECT e.id, s.skill FROM skill s FULL OUTER JOIN emp e ON e.dept = s.id OR e.id = s.id",
       [] {
         // Skill 1 meets Ana through e.id and skill 3 meets Cy; no department id is 1, 3 or 9.
         // verre (NULL id) and acier come back padded, and so do the six employees that met
         // nothing.
         return NestedLoops<Skill, Employee>(
             kSkills, kStaff,
             [](const Skill& s, const Employee& e) {
               return Equal(e.dept, s.id) || Equal(e.id, s.id);
             },
             [](const Skill* s, const Employee* e) {
               return Row{e ? std::to_string(e->id) : kNull, s ? s->skill : kNull};
             },
             true, true);
       },
       false},
      {"SELECT e.id, s.skill, s.id AS sid FROM emp e FULL JOIN skill s ON s.id = e.dept",
       [] {
         // The skill ids 1, 3 and 9 match no employee's dept, so every employee and every skill
         // appears once, padded on the other side.
         return NestedLoops<Employee, Skill>(
             kStaff, kSkills, [](const Employee& e, const Skill& s) { return Equal(s.id, e.dept); },
             [](const Employee* e, const Skill* s) {
               return Row{e ? std::to_string(e->id) : kNull, s ? s->skill : kNull,
                          s ? Text(s->id) : kNull};
             },
             true, true);
       },
       false},
      // A condition on the kept side stays in ON: its failing rows come back padded; one on
      // the padded side only restricts what can be met.
      {"SELECT e.name, s.skill FROM emp e LEFT JOIN skill s ON s.id = e.id AND e.salary > 2600 "
       "AND s.skill <> 'alu'",
       [] {
         // Ana (3000) meets only bois, because alu fails the ON, and Cy (4000) meets pvc. Every
         // other employee still comes back, padded, because the failed conditions sit in ON.
         return NestedLoops<Employee, Skill>(
             kStaff, kSkills,
             [](const Employee& e, const Skill& s) {
               return Equal(s.id, e.id) && e.salary > 2600 && s.skill != "alu";
             },
             [](const Employee* e, const Skill* s) {
               return Row{e->name, s ? s->skill : kNull};
             },
             true, false);
       },
       false},
      {"SELECT s.skill, e.name FROM skill s RIGHT JOIN emp e ON e.id = s.id AND s.skill <> 'bois' "
       "WHERE e.salary < 4000",
       [] {
         // A third column carries the salary so that the WHERE can run after padding, as in SQL;
         // it is dropped from the kept rows. Cy and Fa (4000) go, and Ana keeps only alu.
         Rows rows = NestedLoops<Skill, Employee>(
             kSkills, kStaff,
             [](const Skill& s, const Employee& e) {
               return Equal(e.id, s.id) && s.skill != "bois";
             },
             [](const Skill* s, const Employee* e) {
               return Row{s ? s->skill : kNull, e->name, std::to_string(e->salary)};
             },
             false, true);
         Rows kept;
         for (Row& row : rows)
           if (std::stoi(row[2]) < 4000) kept.push_back({row[0], row[1]});
         return kept;
       },
       false},
      // A WHERE condition on the padded side of an outer join filters the joined rows.
      {"SELECT e.name, s.skill FROM emp e LEFT JOIN skill s ON s.id = e.id WHERE s.skill IS NULL",
       [] {
         // The WHERE runs after padding, so it keeps exactly the employees that met no skill: all
         // except Ana and Cy, six rows, each with NULL.
         Rows rows;
         for (const Employee& e : kStaff)
           if (std::none_of(kSkills.begin(), kSkills.end(),
                            [&](const Skill& s) { return Equal(s.id, e.id); }))
             rows.push_back({e.name, kNull});
         return rows;
       },
       false},
      // The smaller input (dept) is named second; the columns keep the written order.
      {"SELECT * FROM emp e JOIN dept d ON e.dept = d.id WHERE e.salary >= 2500",
       [] {
         // SELECT * gives emp's four columns, then dept's two. The salary test can sit in meet
         // because an inner join drops the failing rows either way.
         return NestedLoops<Employee, Department>(
             kStaff, kDepartments,
             [](const Employee& e, const Department& d) {
               return Equal(e.dept, d.id) && e.salary >= 2500;
             },
             [](const Employee* e, const Department* d) {
               return Row{std::to_string(e->id), e->name, Text(e->dept), std::to_string(e->salary),
                          std::to_string(d->id), d->name};
             },
             false, false);
       },
       false},
      // Without join columns every pair is tried with the ON condition.
      {"SELECT e.name, d.name AS dname FROM emp e JOIN dept d ON e.dept < d.id AND d.id <= 30",
       [] {
         // Ana (10) meets Bureau and Chantier, Bo and Gil likewise, and Cy and Fa (20) meet
         // Chantier. Ed's NULL dept fails the comparison, and departments 30 and 40 have no larger
         // id up to 30.
         return NestedLoops<Employee, Department>(
             kStaff, kDepartments,
             [](const Employee& e, const Department& d) {
               return e.dept && *e.dept < d.id && d.id <= 30;
             },
             [](const Employee* e, const Department* d) {
               return Row{e->name, d->name};
             },
             false, false);
       },
       false},
      {"SELECT e.name, s.skill FROM emp e NATURAL JOIN skill s",
       [] {
         // The only column named the same in emp and skill is id, so the natural join is an inner
         // join on id.
         return NestedLoops<Employee, Skill>(
             kStaff, kSkills, [](const Employee& e, const Skill& s) { return Equal(s.id, e.id); },
             [](const Employee* e, const Skill* s) {
               return Row{e->name, s->skill};
             },
             false, false);
       },
       false},
      {"SELECT s.skill, e.name FROM skill s JOIN emp e USING (id) WHERE e.dept IS NOT NULL",
       [] {
         // USING (id) joins on id like the natural join; the IS NOT NULL filter can be folded into
         // meet because the join is inner.
         return NestedLoops<Skill, Employee>(
             kSkills, kStaff,
             [](const Skill& s, const Employee& e) { return Equal(s.id, e.id) && e.dept; },
             [](const Skill* s, const Employee* e) {
               return Row{s->skill, e->name};
             },
             false, false);
       },
       false},
      // Text join columns, with a NULL in the second pair: Ed meets nobody, not even himself.
      {"SELECT a.name, b.id FROM emp a JOIN emp b ON a.name = b.name AND b.dept = a.dept",
       [] {
         // Names are unique, so each employee could meet only itself; Equal on the NULL dept keeps
         // Ed out.
         return NestedLoops<Employee, Employee>(
             kStaff, kStaff,
             [](const Employee& a, const Employee& b) {
               return a.name == b.name && Equal(a.dept, b.dept);
             },
             [](const Employee* a, const Employee* b) {
               return Row{a->name, std::to_string(b->id)};
             },
             false, false);
       },
       false},
      // Three items with commas: WHERE equalities join them, the rest filters one table.
      {"SELECT e.name, s.skill, d.name AS dname FROM skill s, emp e, dept d "
       "WHERE e.id = s.id AND d.id = e.dept AND d.name <> 'Bureau'",
       [] {
         // The three tables are crossed and the WHERE filters the crossing: Cy's pvc goes with
         // Bureau, leaving Ana's two skills with Atelier.
         Rows rows;
         for (const Skill& s : kSkills)
           for (const Employee& e : kStaff)
             for (const Department& d : kDepartments)
               if (Equal(s.id, e.id) && Equal(e.dept, d.id) && d.name != "Bureau")
                 rows.push_back({e.name, s.skill, d.name});
         return rows;
       },
       false},
      // Empty inputs.
      {"SELECT e.name, n.id FROM emp e LEFT JOIN nobody n ON n.id = e.id",
       [] {
         // nobody is empty, so the left join pads all eight employees.
         Rows rows;
         for (const Employee& e : kStaff) rows.push_back({e.name, kNull});
         return rows;
       },
       false},
      {"SELECT n.id, d.name FROM nobody n FULL JOIN dept d ON n.id = d.id",
       [] {
         // With an empty left side the full join gives the four departments, each padded.
         Rows rows;
         for (const Department& d : kDepartments) rows.push_back({kNull, d.name});
         return rows;
       },
       false},
      {"SELECT e.name FROM nobody n JOIN emp e ON n.id = e.id", [] { return Rows{}; }, false},
      {"SELECT e.name FROM emp e CROSS JOIN nobody n", [] { return Rows{}; }, false},
      {"SELECT e.name FROM emp e, nobody n WHERE e.id = n.id", [] { return Rows{}; }, false},
      // A join under DISTINCT, ORDER BY and TOP.
      {"SELECT DISTINCT TOP 2 d.name FROM emp e JOIN dept d ON e.dept = d.id ORDER BY 1 DESC",
       [] {
         // Descending names of departments that have employees: Chantier, Bureau, Atelier. TOP 2
         // keeps the first two, and the rows come in that order.
         std::set<std::string, std::greater<>> names;
         for (const Employee& e : kStaff)
           if (const Department* d = DepartmentOf(e)) names.insert(d->name);
         Rows rows;
         for (const std::string& name : names)
           if (rows.size() < 2) rows.push_back({name});
         return rows;
       },
       true},
      {"SELECT e.name, d.name AS dname FROM emp e JOIN dept d ON e.dept = d.id",
       [] {
         // Six rows: Ed (NULL dept) and Hu (dept 40 with no row) meet no department.
         Rows rows;
         for (const Employee& e : kStaff)
           if (const Department* d = DepartmentOf(e)) rows.push_back({e.name, d->name});
         return rows;
       },
       false},
      {"SELECT e.name, d.name AS dname FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.id",
       [] {
         // All eight employees; Ed and Hu get NULL names.
         Rows rows;
         for (const Employee& e : kStaff) {
           const Department* d = DepartmentOf(e);
           rows.push_back({e.name, d ? d->name : kNull});
         }
         return rows;
       },
       false},
      {"SELECT e.name, d.name AS dname FROM emp e RIGHT JOIN dept d ON e.dept = d.id",
       [] {
         // For each department, its employees in table order; Depot has none and gets one padded
         // row.
         Rows rows;
         for (const Department& d : kDepartments) {
           bool any = false;
           for (const Employee& e : kStaff)
             if (DepartmentOf(e) == &d) {
               rows.push_back({e.name, d.name});
               any = true;
             }
           if (!any) rows.push_back({kNull, d.name});
         }
         return rows;
       },
       false},
      {"SELECT e.name, d.name AS dname FROM emp e FULL OUTER JOIN dept d ON e.dept = d.id",
       [] {
         // The eight left-join rows, then one padded row for Depot.
         Rows rows;
         for (const Employee& e : kStaff) {
           const Department* d = DepartmentOf(e);
           rows.push_back({e.name, d ? d->name : kNull});
         }
         for (const Department& d : kDepartments)
           if (std::none_of(kStaff.begin(), kStaff.end(),
                            [&](const Employee& e) { return DepartmentOf(e) == &d; }))
             rows.push_back({kNull, d.name});
         return rows;
       },
       false},
      {"SELECT e.name, d.name AS dname FROM emp e, dept d WHERE e.dept = d.id AND e.salary > 2600",
       [] {
         // Ana, Cy, Fa and Gil earn over 2600 and have a department row.
         Rows rows;
         for (const Employee& e : kStaff)
           if (const Department* d = DepartmentOf(e); d && e.salary > 2600)
             rows.push_back({e.name, d->name});
         return rows;
       },
       false},
      {"SELECT e.id, d.id AS did FROM emp e CROSS JOIN dept d WHERE e.id <= 2",
       [] {
         // Two employees times four departments: eight rows.
         Rows rows;
         for (const Employee& e : kStaff)
           for (const Department& d : kDepartments)
             if (e.id <= 2) rows.push_back({std::to_string(e.id), std::to_string(d.id)});
         return rows;
       },
       false},
      {"SELECT dept, COUNT(*) AS n, SUM(salary) AS total, MIN(name) AS lowest FROM emp "
       "GROUP BY dept HAVING COUNT(*) > 1",
       [] {
         // std::map orders an empty optional before any value, so the NULL group sorts first.
         std::map<std::optional<int>, std::vector<const Employee*>> groups;
         for (const Employee& e : kStaff) groups[e.dept].push_back(&e);
         Rows rows;
         // HAVING COUNT(*) > 1 keeps dept 10 (3 rows, total 8600, lowest name Ana) and dept 20 (2
         // rows, total 8000, Cy).
         for (const auto& [dept, members] : groups) {
           if (members.size() <= 1) continue;
           int total = 0;
           // Starts from a member's name so that std::min has a real value to compare with.
           std::string first = members[0]->name;
           for (const Employee* e : members) {
             total += e->salary;
             first = std::min(first, e->name);
           }
           rows.push_back(
               {Text(dept), std::to_string(members.size()), std::to_string(total), first});
         }
         return rows;
       },
       false},
      {"SELECT COUNT(*) AS n, MAX(salary) AS highest FROM emp WHERE salary > 99999",
       [] {
         // An aggregate with no input rows still yields one row: COUNT gives 0 and MAX gives NULL.
         return Rows{{"0", kNull}};
       },
       true},
      // Groups come in ascending key order (NULL first); DESC puts the NULL group last.
      {"SELECT dept, COUNT(DISTINCT salary) AS kinds, MAX(name) AS latest, "
       "SUM(salary) - MIN(salary) AS spread FROM emp GROUP BY dept HAVING AVG(salary) >= 2500 "
       "ORDER BY dept DESC",
       [] {
         // Walking the map backwards gives DESC with the NULL group last. Rows come out as 30 (1
         // kind, Di, spread 0), 20 (1, Fa, 4000) and 10 (3, Gil, 8600 - 2500 = 6100); NULL and 40
         // fail the average.
         std::map<std::optional<int>, std::vector<const Employee*>> groups;
         for (const Employee& e : kStaff) groups[e.dept].push_back(&e);
         Rows rows;
         for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
           std::set<int> kinds;
           std::string last;
           // Starts above any salary so that the first std::min takes a real value.
           int total = 0, lowest = 1 << 30;
           for (const Employee* e : it->second) {
             kinds.insert(e->salary);
             last = std::max(last, e->name);
             total += e->salary;
             lowest = std::min(lowest, e->salary);
           }
           // The same test as AVG(salary) >= 2500 without division, e.g. group 10: 8600 >= 7500
           // passes, while NULL: 1800 < 2500 is skipped.
           if (total < 2500 * static_cast<int>(it->second.size())) continue;
           rows.push_back({Text(it->first), std::to_string(kinds.size()), last,
                           std::to_string(total - lowest)});
         }
         return rows;
       },
       true},
      {"SELECT e.dept, e.salary, COUNT(*) AS n, e.salary * 2 AS twice FROM emp e "
       "GROUP BY e.dept, e.salary",
       [] {
         // The map orders keys by dept (NULL first), then by salary, which is the order the
         // grouped rows are expected in; (20, 4000) counts 2.
         std::map<std::pair<std::optional<int>, int>, int> counts;
         for (const Employee& e : kStaff) ++counts[{e.dept, e.salary}];
         Rows rows;
         for (const auto& [key, n] : counts)
           rows.push_back({Text(key.first), std::to_string(key.second), std::to_string(n),
                           std::to_string(key.second * 2)});
         return rows;
       },
       true},
      // ROWNUM numbers the group rows as they are produced.
      {"SELECT dept, ROWNUM AS r FROM emp GROUP BY dept",
       [] {
         // Groups come out as NULL, 10, 20, 30, 40, and ROWNUM numbers them 1 to 5 in that order.
         std::set<std::optional<int>> depts;
         for (const Employee& e : kStaff) depts.insert(e.dept);
         Rows rows;
         for (const auto& dept : depts)
           rows.push_back({Text(dept), std::to_string(rows.size() + 1)});
         return rows;
       },
       true},
      {"SELECT DISTINCT COUNT(*) AS n FROM emp GROUP BY dept",
       [] {
         // Group sizes are 1, 3, 2, 1 and 1, so DISTINCT leaves 1, 2 and 3 in ascending order.
         std::map<std::optional<int>, int> counts;
         for (const Employee& e : kStaff) ++counts[e.dept];
         std::set<int> sizes;
         for (const auto& [dept, n] : counts) sizes.insert(n);
         Rows rows;
         for (int n : sizes) rows.push_back({std::to_string(n)});
         return rows;
       },
       true},
      {"SELECT TOP 2 dept, COUNT(*) AS n FROM emp GROUP BY dept ORDER BY n DESC",
       [] {
         // Sorting the (count, dept) pairs backwards puts (3, 10) and then (2, 20) first; the ties
         // at count 1 lie beyond TOP 2, so their order does not matter.
         std::map<std::optional<int>, int> counts;
         for (const Employee& e : kStaff) ++counts[e.dept];
         std::vector<std::pair<int, std::optional<int>>> bySize;
         for (const auto& [dept, n] : counts) bySize.push_back({n, dept});
         std::sort(bySize.rbegin(), bySize.rend());
         return Rows{{Text(bySize[0].second), std::to_string(bySize[0].first)},
                     {Text(bySize[1].second), std::to_string(bySize[1].first)}};
       },
       true},
      // Grouping over joins: the groups of the joined rows, padded ones included.
      {"SELECT d.name, COUNT(*) AS n, SUM(e.salary) AS total FROM emp e JOIN dept d "
       "ON e.dept = d.id GROUP BY d.name HAVING COUNT(*) > 1",
       [] {
         // Keyed by department name, so rows come in name order: Atelier (3, 8600) and Bureau (2,
         // 8000); Chantier has one row and fails HAVING.
         std::map<std::string, std::pair<int, int>> groups;
         for (const Employee& e : kStaff)
           if (const Department* d = DepartmentOf(e)) {
             ++groups[d->name].first;
             groups[d->name].second += e.salary;
           }
         Rows rows;
         for (const auto& [name, g] : groups)
           if (g.first > 1)
             rows.push_back({name, std::to_string(g.first), std::to_string(g.second)});
         return rows;
       },
       true},
      {"SELECT d.id, COUNT(e.id) AS n, MAX(e.name) AS hi FROM dept d LEFT JOIN emp e "
       "ON e.dept = d.id GROUP BY d.id",
       [] {
         // COUNT(e.id) skips padded rows: Depot gets 0 and a NULL MAX, while 10, 20 and 30 count
         // 3, 2 and 1.
         Rows rows;
         for (const Department& d : kDepartments) {
           int n = 0;
           std::string last;
           for (const Employee& e : kStaff)
             if (e.dept == d.id) {
               ++n;
               last = std::max(last, e.name);
             }
           rows.push_back({std::to_string(d.id), std::to_string(n), n ? last : kNull});
         }
         return rows;
       },
       true},
      // COUNT(*) alone over a join counts the joined rows, which only reading the join gives.
      {"SELECT COUNT(*) AS n FROM emp e, skill s WHERE s.id = e.id",
       [] {
         // Ana meets two skills and Cy one, so the count is 3.
         int n = 0;
         for (const Employee& e : kStaff)
           for (const Skill& s : kSkills) n += Equal(s.id, e.id) ? 1 : 0;
         return Rows{{std::to_string(n)}};
       },
       true},
      {"SELECT dept, COUNT(*) AS n FROM emp WHERE salary > 99999 GROUP BY dept",
       [] { return Rows{}; }, true},
      // COUNT(*) alone is the input's row count, under the table's filter or the alias's.
      {"SELECT COUNT(*) AS n FROM emp WHERE dept = 10",
       [] {
         // Counts Ana, Bo and Gil: 3.
         return Rows{{std::to_string(std::count_if(
             kStaff.begin(), kStaff.end(), [](const Employee& e) { return e.dept == 10; }))}};
       },
       true},
      {"SELECT COUNT(*) AS n, COUNT(*) AS m FROM emp x WHERE x.salary < 3000",
       [] {
         // Bo, Di, Ed and Hu earn under 3000, and both columns show 4.
         const std::string n = std::to_string(std::count_if(
             kStaff.begin(), kStaff.end(), [](const Employee& e) { return e.salary < 3000; }));
         return Rows{{n, n}};
       },
       true},
      // HAVING without GROUP BY filters the one row of the whole input.
      {"SELECT COUNT(*) AS n, SUM(salary) AS total FROM emp HAVING SUM(salary) > 1000",
       [] {
         // One row for the whole table: 8 rows and a total of 22900, which passes HAVING.
         int total = 0;
         for (const Employee& e : kStaff) total += e.salary;
         return Rows{{std::to_string(kStaff.size()), std::to_string(total)}};
       },
       true},
      {"SELECT COUNT(*) AS n FROM emp HAVING COUNT(*) > 100", [] { return Rows{}; }, true},
      {"SELECT dept FROM emp UNION SELECT id FROM dept",
       [] {
         // Values NULL, 10, 20, 30, 40 and 50, each once: the set merges the repeated depts and
         // the ids shared with the departments.
         std::set<std::optional<int>> values;
         for (const Employee& e : kStaff) values.insert(e.dept);
         for (const Department& d : kDepartments) values.insert(d.id);
         Rows rows;  // a set orders no value below NULL, as the union does
         for (const auto& v : values) rows.push_back({Text(v)});
         return rows;
       },
       true},
      {"SELECT dept FROM emp UNION ALL SELECT id FROM dept",
       [] {
         // Twelve rows with duplicates kept: each employee's dept, then each department id.
         Rows rows;
         for (const Employee& e : kStaff) rows.push_back({Text(e.dept)});
         for (const Department& d : kDepartments) rows.push_back({std::to_string(d.id)});
         return rows;
       },
       false},
      {"SELECT dept FROM emp INTERSECT SELECT id FROM dept",
       [] {
         // 10, 20 and 30; NULL and 40 have no department row.
         std::set<int> values;
         for (const Employee& e : kStaff)
           if (DepartmentOf(e)) values.insert(*e.dept);
         Rows rows;
         for (int v : values) rows.push_back({std::to_string(v)});
         return rows;
       },
       false},
      {"SELECT id FROM dept EXCEPT SELECT dept FROM emp",
       [] {
         // Only 50 is nobody's department.
         Rows rows;
         for (const Department& d : kDepartments)
           if (std::none_of(kStaff.begin(), kStaff.end(),
                            [&](const Employee& e) { return e.dept == d.id; }))
             rows.push_back({std::to_string(d.id)});
         return rows;
       },
       false},
      // Without ALL the set forms give each row once, ascending, NULL first; with ALL the left
      // rows keep their duplicates.
      {"SELECT dept FROM emp INTERSECT ALL SELECT id FROM dept",
       [] {
         // The left rows with a department row are kept with their repeats and sorted: 10, 10, 10,
         // 20, 20, 30.
         std::vector<int> values;
         for (const Employee& e : kStaff)
           if (DepartmentOf(e)) values.push_back(*e.dept);
         std::sort(values.begin(), values.end());
         Rows rows;
         for (int v : values) rows.push_back({std::to_string(v)});
         return rows;
       },
       true},
      {"SELECT dept FROM emp EXCEPT ALL SELECT id FROM dept",
       [] {
         // The left rows without a department row: NULL (Ed) and 40 (Hu), with NULL first.
         std::vector<std::optional<int>> values;
         for (const Employee& e : kStaff)
           if (!DepartmentOf(e)) values.push_back(e.dept);
         std::sort(values.begin(), values.end());
         Rows rows;
         for (const auto& v : values) rows.push_back({Text(v)});
         return rows;
       },
       true},
      // NULL equals NULL when rows are compared.
      {"SELECT dept FROM emp INTERSECT SELECT dept FROM emp WHERE salary < 2000",
       [] {
         // Only Ed earns under 2000 (Hu's 2000 does not), so the result is a single NULL row,
         // which shows two NULLs matching.
         std::set<std::optional<int>> low, all;
         for (const Employee& e : kStaff) {
           all.insert(e.dept);
           if (e.salary < 2000) low.insert(e.dept);
         }
         Rows rows;
         for (const auto& v : all)
           if (low.count(v)) rows.push_back({Text(v)});
         return rows;
       },
       true},
      // INTERSECT binds tighter than EXCEPT.
      {"SELECT dept FROM emp EXCEPT SELECT id FROM dept INTERSECT SELECT id FROM dept "
       "WHERE id > 20",
       [] {
         // The right side is {30, 50} (ids above 20 intersected with all ids), so the result is
         // NULL, 10, 20 and 40.
         std::set<std::optional<int>> left;
         for (const Employee& e : kStaff) left.insert(e.dept);
         Rows rows;
         for (const auto& v : left)
           if (!(v && *v > 20 &&
                 std::any_of(kDepartments.begin(), kDepartments.end(),
                             [&](const Department& d) { return d.id == *v; })))
             rows.push_back({Text(v)});
         return rows;
       },
       true},
      {"SELECT name, id FROM emp WHERE id <= 2 UNION CORRESPONDING SELECT id, name FROM dept",
       [] {
         // CORRESPONDING matches columns by name, so dept's id and name line up with emp's name
         // and id; pairs sort by name first.
         std::set<std::pair<std::string, int>> values;
         for (const Employee& e : kStaff)
           if (e.id <= 2) values.insert({e.name, e.id});
         for (const Department& d : kDepartments) values.insert({d.name, d.id});
         Rows rows;
         for (const auto& [name, id] : values) rows.push_back({name, std::to_string(id)});
         return rows;
       },
       true},
      {"SELECT id, name, salary FROM emp WHERE dept = 20 UNION ALL CORRESPONDING BY (id) "
       "SELECT name, id FROM dept",
       [] {
         // CORRESPONDING BY (id) keeps only id: 3 and 6 from emp, then the four department ids.
         Rows rows;
         for (const Employee& e : kStaff)
           if (e.dept == 20) rows.push_back({std::to_string(e.id)});
         for (const Department& d : kDepartments) rows.push_back({std::to_string(d.id)});
         return rows;
       },
       false},
      {"SELECT name FROM emp WHERE dept = 10 UNION SELECT name FROM dept ORDER BY 1 DESC",
       [] {
         // Ana, Bo and Gil plus the four department names, in descending order.
         std::set<std::string> names;
         for (const Employee& e : kStaff)
           if (e.dept == 10) names.insert(e.name);
         for (const Department& d : kDepartments) names.insert(d.name);
         Rows rows;
         for (auto it = names.rbegin(); it != names.rend(); ++it) rows.push_back({*it});
         return rows;
       },
       true},
      {"SELECT dept, COUNT(*) AS n FROM emp GROUP BY dept UNION SELECT id, 1 FROM dept",
       [] {
         // (30, 1) appears on both sides and is merged; (10, 3) and (10, 1) stay apart because
         // they differ in the count.
         std::map<std::optional<int>, int> counts;
         for (const Employee& e : kStaff) ++counts[e.dept];
         std::set<std::pair<std::optional<int>, int>> values(counts.begin(), counts.end());
         for (const Department& d : kDepartments) values.insert({d.id, 1});
         Rows rows;
         for (const auto& [dept, n] : values) rows.push_back({Text(dept), std::to_string(n)});
         return rows;
       },
       true},
      {"SELECT TOP 3 name, salary FROM emp ORDER BY salary DESC, name",
       [] {
         // Cy and Fa (4000, tied and broken by name) and then Gil (3100).
         std::vector<Employee> staff = kStaff;
         std::sort(staff.begin(), staff.end(), [](const Employee& a, const Employee& b) {
           return a.salary != b.salary ? a.salary > b.salary : a.name < b.name;
         });
         Rows rows;
         for (std::size_t i = 0; i < 3; ++i)
           rows.push_back({staff[i].name, std::to_string(staff[i].salary)});
         return rows;
       },
       true},
      {"SELECT DISTINCT salary FROM emp ORDER BY 1",
       [] {
         std::set<int> values;
         for (const Employee& e : kStaff) values.insert(e.salary);
         Rows rows;
         for (int v : values) rows.push_back({std::to_string(v)});
         return rows;
       },
       true},
      {"SELECT name, salary * 2 AS twice FROM emp WHERE dept = 10 ORDER BY twice DESC",
       [] {
         // No two dept 10 salaries are equal, so salary alone fixes the order: Gil 6200, Ana 6000,
         // Bo 5000.
         std::vector<Employee> staff;
         for (const Employee& e : kStaff)
           if (e.dept == 10) staff.push_back(e);
         std::sort(staff.begin(), staff.end(),
                   [](const Employee& a, const Employee& b) { return a.salary > b.salary; });
         Rows rows;
         for (const Employee& e : staff) rows.push_back({e.name, std::to_string(e.salary * 2)});
         return rows;
       },
       true},
      {"SELECT TOP 3, 2 name, x.salary FROM emp x WHERE x.salary < 4000 ORDER BY salary, name DESC",
       [] {
         // Sorted order is Ed, Hu, Di, Bo (2500 ties go by name descending), Ana, Gil; the
         // expected rows are the 2nd through 4th: Hu, Di, Bo.
         std::vector<Employee> staff;
         for (const Employee& e : kStaff)
           if (e.salary < 4000) staff.push_back(e);
         std::sort(staff.begin(), staff.end(), [](const Employee& a, const Employee& b) {
           return a.salary != b.salary ? a.salary < b.salary : a.name > b.name;
         });
         Rows rows;
         for (std::size_t i = 1; i < 4; ++i)
           rows.push_back({staff[i].name, std::to_string(staff[i].salary)});
         return rows;
       },
       true},
      {"SELECT DISTINCT dept, salary / 500 AS band FROM emp",
       [] {
         std::set<std::pair<std::optional<int>, int>> values;
         // Pairs such as (10, 6) for salary 3000 divided by 500; Di and Bo both give band 5 but
         // differ in dept.
         for (const Employee& e : kStaff) values.insert({e.dept, e.salary / 500});
         Rows rows;  // ascending, NULL first, as the distinct set is read
         for (const auto& [dept, band] : values) rows.push_back({Text(dept), std::to_string(band)});
         return rows;
       },
       true},
      {"SELECT dept AS d, name || '/' || name AS twice FROM emp ORDER BY d DESC, 2",
       [] {
         // The second key can compare names because the twice column starts with the name.
         std::vector<Employee> staff = kStaff;
         std::sort(staff.begin(), staff.end(), [](const Employee& a, const Employee& b) {
           // Descending puts NULL last.
           if (a.dept != b.dept) return b.dept < a.dept;
           return a.name < b.name;
         });
         Rows rows;
         for (const Employee& e : staff) rows.push_back({Text(e.dept), e.name + "/" + e.name});
         return rows;
       },
       true},
      {"SELECT emp.*, id FROM emp WHERE dept IS NULL OR id > 6",
       [] {
         // emp.* expands to the four columns, then id is repeated; the rows are Ed (NULL dept),
         // Gil and Hu.
         Rows rows;
         for (const Employee& e : kStaff)
           if (!e.dept || e.id > 6)
             rows.push_back({std::to_string(e.id), e.name, Text(e.dept), std::to_string(e.salary),
                             std::to_string(e.id)});
         return rows;
       },
       false},
      // ROWNUM numbers the rows as they are produced, in the table's order, before ORDER BY.
      {"SELECT ROWNUM AS n, name FROM emp WHERE ROWNUM <= 3",
       [] {
         // ROWNUM <= 3 stops at the first three rows in insertion order: Ana, Bo, Cy.
         Rows rows;
         for (std::size_t i = 0; i < 3; ++i)
           rows.push_back({std::to_string(i + 1), kStaff[i].name});
         return rows;
       },
       true},
      {"SELECT ROWNUM AS n, name FROM emp ORDER BY name DESC",
       [] {
         // Numbers follow insertion order before the sort, so Hu, the first row after sorting,
         // still carries 8.
         Rows rows;
         for (std::size_t i = 0; i < kStaff.size(); ++i)
           rows.push_back({std::to_string(i + 1), kStaff[i].name});
         std::sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a[1] > b[1]; });
         return rows;
       },
       true},
      {"SELECT g.dept, g.n FROM (SELECT dept, COUNT(*) AS n FROM emp GROUP BY dept) g "
       "WHERE g.n = 1",
       [] {
         // Groups of size 1: NULL (Ed), 30 and 40.
         std::map<std::optional<int>, int> counts;
         for (const Employee& e : kStaff) ++counts[e.dept];
         Rows rows;
         for (const auto& [dept, n] : counts)
           if (n == 1) rows.push_back({Text(dept), "1"});
         return rows;
       },
       false},
      // FROM subqueries joined like tables, with conditions reaching their results.
      {"SELECT d.name, g.n FROM dept d JOIN (SELECT dept, COUNT(*) AS n FROM emp GROUP BY dept) g "
       "ON g.dept = d.id WHERE g.n > 1",
       [] {
         // Atelier (3) and Bureau (2); the NULL group and 40 meet no department, and Chantier has
         // 1.
         Rows rows;
         for (const Department& d : kDepartments) {
           const auto n = std::count_if(kStaff.begin(), kStaff.end(),
                                        [&](const Employee& e) { return e.dept == d.id; });
           if (n > 1) rows.push_back({d.name, std::to_string(n)});
         }
         return rows;
       },
       false},
      {"SELECT a.name, b.total FROM (SELECT name, dept FROM emp WHERE salary > 2000) a "
       "LEFT JOIN (SELECT dept, SUM(salary) AS total FROM emp GROUP BY dept) b ON a.dept = b.dept",
       [] {
         // Employees over 2000 (all except Ed and Hu) with the salary total of their department; a
         // NULL dept would meet no group and show NULL.
         Rows rows;
         for (const Employee& a : kStaff) {
           if (a.salary <= 2000) continue;
           int total = 0;
           for (const Employee& b : kStaff)
             if (Equal(a.dept, b.dept)) total += b.salary;
           rows.push_back({a.name, a.dept ? std::to_string(total) : kNull});
         }
         return rows;
       },
       false},
      {"SELECT s.skill, COUNT(*) AS n FROM (SELECT id FROM emp WHERE dept = 10) e "
       "JOIN skill s ON s.id = e.id GROUP BY s.skill",
       [] {
         // Only Ana among dept 10 has skills, so bois and alu count 1 each.
         std::map<std::string, int> counts;
         for (const Employee& e : kStaff)
           for (const Skill& s : kSkills)
             if (e.dept == 10 && Equal(s.id, e.id)) ++counts[s.skill];
         Rows rows;
         for (const auto& [skill, n] : counts) rows.push_back({skill, std::to_string(n)});
         return rows;
       },
       false},
      {"SELECT name FROM emp WHERE salary > (SELECT AVG(salary) FROM emp)",
       [] {
         // The average is 22900 / 8 = 2862.5, so Ana, Cy, Fa and Gil are above it.
         double total = 0;
         for (const Employee& e : kStaff) total += e.salary;
         Rows rows;
         for (const Employee& e : kStaff)
           if (e.salary > total / static_cast<double>(kStaff.size())) rows.push_back({e.name});
         return rows;
       },
       false},
      {"SELECT name FROM emp WHERE dept NOT IN (SELECT id FROM dept WHERE name < 'C')",
       [] {
         // The subquery gives 10 and 20 (Atelier, Bureau). Di (30) and Hu (40) pass, and Ed's NULL
         // dept passes no NOT IN.
         Rows rows;
         for (const Employee& e : kStaff) {
           const Department* d = DepartmentOf(e);
           if (e.dept && !(d && d->name < "C")) rows.push_back({e.name});
         }
         return rows;
       },
       false},
      {"SELECT name FROM emp x WHERE salary = (SELECT MAX(salary) FROM emp y "
       "WHERE y.dept = x.dept)",
       [] {
         // Each employee at the top of its department: Gil, Cy and Fa (tied), Di and Hu. Ed is
         // skipped because y.dept = NULL matches no row.
         Rows rows;
         for (const Employee& e : kStaff) {
           if (!e.dept) continue;
           int best = 0;
           for (const Employee& o : kStaff)
             if (o.dept == e.dept) best = std::max(best, o.salary);
           if (e.salary == best) rows.push_back({e.name});
         }
         return rows;
       },
       false},
      {"SELECT d.name FROM dept d WHERE NOT EXISTS (SELECT * FROM emp e WHERE e.dept = d.id)",
       [] {
         // Only Depot has no employee.
         Rows rows;
         for (const Department& d : kDepartments)
           if (std::none_of(kStaff.begin(), kStaff.end(),
                            [&](const Employee& e) { return e.dept == d.id; }))
             rows.push_back({d.name});
         return rows;
       },
       false},
      {"SELECT name FROM emp WHERE salary >= ALL (SELECT salary FROM emp WHERE dept = 10) "
       "OR salary < ANY (SELECT salary FROM emp WHERE dept = 40)",
       [] {
         // >= ALL of dept 10's 3000, 2500 and 3100 means at least 3100: Cy, Fa, Gil. < ANY of dept
         // 40's 2000 adds Ed.
         Rows rows;
         for (const Employee& e : kStaff) {
           bool all = true, any = false;
           for (const Employee& o : kStaff) {
             if (o.dept == 10) all = all && e.salary >= o.salary;
             if (o.dept == 40) any = any || e.salary < o.salary;
           }
           if (all || any) rows.push_back({e.name});
         }
         return rows;
       },
       false},
      // Correlated subqueries of each kind run again for every outer row.
      {"SELECT e.name FROM emp e WHERE e.dept IN (SELECT d.id FROM dept d "
       "WHERE d.id < e.salary / 100)",
       [] {
         // Ana (10 < 30), Bo, Cy, Fa and Gil pass. Di fails 30 < 25, and Hu's 40 is no department
         // id.
         Rows rows;
         for (const Employee& e : kStaff)
           if (std::any_of(kDepartments.begin(), kDepartments.end(), [&](const Department& d) {
                 return e.dept == d.id && d.id < e.salary / 100;
               }))
             rows.push_back({e.name});
         return rows;
       },
       false},
      {"SELECT name FROM emp x WHERE EXISTS (SELECT * FROM emp y WHERE y.dept = x.dept "
       "AND y.salary > x.salary)",
       [] {
         // Ana and Bo have a better-paid colleague (Gil); Cy and Fa only tie each other.
         Rows rows;
         for (const Employee& x : kStaff)
           if (std::any_of(kStaff.begin(), kStaff.end(), [&](const Employee& y) {
                 return Equal(y.dept, x.dept) && y.salary > x.salary;
               }))
             rows.push_back({x.name});
         return rows;
       },
       false},
      {"SELECT name FROM emp x WHERE salary > ANY (SELECT salary FROM emp y WHERE y.dept = x.dept)",
       [] {
         // Ana beats Bo, and Gil beats both; Cy and Fa are equal, and the single-member
         // departments have no one lower.
         Rows rows;
         for (const Employee& x : kStaff)
           if (std::any_of(kStaff.begin(), kStaff.end(), [&](const Employee& y) {
                 return Equal(y.dept, x.dept) && x.salary > y.salary;
               }))
             rows.push_back({x.name});
         return rows;
       },
       false},
      // Uncorrelated EXISTS: true for every row or for none.
      {"SELECT name FROM emp WHERE EXISTS (SELECT * FROM dept WHERE id = 50) "
       "AND NOT EXISTS (SELECT * FROM nobody)",
       [] {
         // Department 50 exists and nobody is empty, so the condition holds and all eight rows
         // pass.
         Rows rows;
         for (const Employee& e : kStaff) rows.push_back({e.name});
         return rows;
       },
       false},
      // A subquery nested in a subquery reads the outermost row.
      {"SELECT d.name FROM dept d WHERE EXISTS (SELECT * FROM emp e WHERE e.dept = d.id AND "
       "e.salary = (SELECT MAX(f.salary) FROM emp f WHERE f.dept = d.id) AND e.salary > 3000)",
       [] {
         // The best salary per department: Atelier 3100 and Bureau 4000 exceed 3000; Depot stays
         // at -1.
         Rows rows;
         for (const Department& d : kDepartments) {
           int best = -1;
           for (const Employee& f : kStaff)
             if (f.dept == d.id) best = std::max(best, f.salary);
           if (best > 3000) rows.push_back({d.name});
         }
         return rows;
       },
       false},
      // Subqueries in a grouped block: in HAVING, and correlated with a group column.
      {"SELECT dept, COUNT(*) AS n, (SELECT MAX(name) FROM dept WHERE id = emp.dept) AS dname "
       "FROM emp GROUP BY dept HAVING COUNT(*) >= (SELECT COUNT(*) FROM skill WHERE id = 1)",
       [] {
         // Skill id 1 appears twice, so HAVING keeps groups 10 and 20, and the correlated subquery
         // names them Atelier and Bureau.
         std::map<std::optional<int>, int> counts;
         for (const Employee& e : kStaff) ++counts[e.dept];
         Rows rows;
         for (const auto& [dept, n] : counts) {
           if (n < 2) continue;
           const Department* d = nullptr;
           for (const Department& each : kDepartments)
             if (dept && each.id == *dept) d = &each;
           rows.push_back({Text(dept), std::to_string(n), d ? d->name : kNull});
         }
         return rows;
       },
       true},
      // A subquery in an ON condition, over the joined rows.
      {"SELECT e.name, d.name FROM emp e JOIN dept d ON e.dept = d.id AND "
       "e.salary = (SELECT MIN(salary) FROM emp m WHERE m.dept = d.id)",
       [] {
         // The lowest paid of each department: Bo in 10, both Cy and Fa in 20, Di in 30; Hu has no
         // department row.
         Rows rows;
         for (const Employee& e : kStaff) {
           const Department* d = DepartmentOf(e);
           if (!d) continue;
           int low = 1 << 30;
           for (const Employee& m : kStaff)
             if (m.dept == d->id) low = std::min(low, m.salary);
           if (e.salary == low) rows.push_back({e.name, d->name});
         }
         return rows;
       },
       false},
      {"SELECT d.name, (SELECT COUNT(*) FROM emp e WHERE e.dept = d.id) AS n FROM dept d",
       [] {
         // Atelier 3, Bureau 2, Chantier 1, Depot 0: COUNT over no rows gives 0, not NULL.
         Rows rows;
         for (const Department& d : kDepartments)
           rows.push_back({d.name, std::to_string(std::count_if(
                                       kStaff.begin(), kStaff.end(),
                                       [&](const Employee& e) { return e.dept == d.id; }))});
         return rows;
       },
       false},
  };
  return cases;
}

// Creates and fills the tables from the fixture vectors for each test, so every expected answer
// starts from the same rows.
class QueryExecutionTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    InstallStatementExecutor();
    Run("CREATE TABLE emp (id INTEGER, name VARCHAR(20), dept INTEGER, salary INTEGER)");
    Run("CREATE TABLE dept (id INTEGER, name VARCHAR(20))");
    Run("CREATE TABLE skill (id INTEGER, skill VARCHAR(20))");
    Run("CREATE TABLE nobody (id INTEGER)");
    // hired holds a single DATE, used only to provoke type errors against text columns.
    Run("CREATE TABLE hired (day DATE)");
    Run("INSERT INTO hired VALUES (DATE '2020-01-02')");
    // Text writes Ed's dept as an unquoted NULL, and likewise the NULL skill id.
    for (const Employee& e : kStaff)
      Run("INSERT INTO emp VALUES (" + std::to_string(e.id) + ", '" + e.name + "', " +
          Text(e.dept) + ", " + std::to_string(e.salary) + ")");
    for (const Department& d : kDepartments)
      Run("INSERT INTO dept VALUES (" + std::to_string(d.id) + ", '" + d.name + "')");
    for (const Skill& s : kSkills)
      Run("INSERT INTO skill VALUES (" + Text(s.id) + ", '" + s.skill + "')");
  }
  void TearDown() override {
    SetQueryExecutor(nullptr);
    ComponentTest::TearDown();
  }

  // Unlike the AsString text, IsNull is checked first, so a NULL cell becomes kNull and matches
  // the expected rows.
  Rows Select(const std::string& sql) {
    TABSQuery query;
    query.DatabaseName = "Parametres";
    query.SetSQL({sql});
    query.Open();
    Rows rows;
    for (query.First(); !query.Eof(); query.Next()) {
      Row row;
      for (int i = 0; i < query.FieldCount(); ++i)
        row.push_back(query.Fields(i).IsNull() ? kNull : query.Fields(i).AsString());
      rows.push_back(row);
    }
    return rows;
  }
};

// Each case runs through a fresh TABSQuery; a failure prints the SQL so the failing case can be
// found.
TEST_F(QueryExecutionTest, EachFormGivesTheRowsComputedFromTheFixture) {
  for (const Case& c : Cases()) {
    const Rows actual = Select(c.sql);
    const Rows expected = c.expected();
    if (c.ordered)
      EXPECT_EQ(actual, expected) << c.sql;
    else
      EXPECT_EQ(Sorted(actual), Sorted(expected)) << c.sql;
  }
}

// Two columns called name and two aliased n: the second of each gets the suffix _1, in column
// order.
TEST_F(QueryExecutionTest, ResultColumnsAreNamedAfterAliasesAndMadeUnique) {
  TABSQuery query;
  query.DatabaseName = "Parametres";
  query.SetSQL(
      {"SELECT e.name, d.name, e.id AS n, e.salary AS n FROM emp e JOIN dept d "
       "ON e.dept = d.id"});
  query.Open();
  std::vector<std::string> names;
  for (int i = 0; i < query.FieldCount(); ++i) names.push_back(query.Fields(i).FieldName());
  EXPECT_EQ(names, (std::vector<std::string>{"name", "name_1", "n", "n_1"}));
}

// Each statement must fail, and NativeErrorOf must report the listed code; the codes are compared
// as numbers only.
TEST_F(QueryExecutionTest, StatementErrorsCarryTheirCodes) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"SELECT name FROM emp ORDER BY nothing", 30195},
      {"SELECT name FROM emp ORDER BY 3", 30195},
      {"SELECT id, name FROM emp UNION SELECT id FROM dept", 10338},
      {"SELECT id FROM emp INTERSECT ALL SELECT id, name FROM dept", 10338},
      {"SELECT salary FROM emp UNION CORRESPONDING SELECT name FROM dept", 10339},
      {"SELECT id FROM emp EXCEPT CORRESPONDING BY (salary) SELECT id FROM dept", 10339},
      {"SELECT name, COUNT(*) FROM emp GROUP BY dept", 20268},
      {"SELECT nothing FROM emp", 10323},
      {"SELECT * FROM missing", 10303},
      {"SELECT e.name FROM emp e JOIN dept d USING (nothing)", 10331},
      // A name cannot be compared with a date.
      {"SELECT e.name FROM emp e JOIN hired h ON h.day = e.name", 10328},
      {"SELECT name FROM emp UNION SELECT h.day FROM hired h", 10335},
      {"SELECT h.day FROM hired h EXCEPT SELECT name FROM emp", 10335},
      {"SELECT name FROM emp WHERE salary = (SELECT salary FROM emp)", 20247},
      {"SELECT name FROM emp WHERE salary = (SELECT salary FROM emp WHERE id = 0)", 20249},
      {"SELECT name FROM emp WHERE id IN (SELECT id, name FROM dept)", 20248},
      // Correlated: more than one row, or none, for some outer row only.
      {"SELECT name FROM emp x WHERE salary = (SELECT salary FROM emp y WHERE y.dept = x.dept)",
       20247},
      {"SELECT d.name, (SELECT e.name FROM emp e WHERE e.dept = d.id AND e.salary > 3500) "
       "FROM dept d WHERE d.id <> 20",
       20249},
      {"SELECT name FROM emp WHERE nothing = 1", 30144},
      {"SELECT e.name FROM emp e WHERE d.id = 10", 30144},
      {"SELECT name FROM emp WHERE id IN (SELECT id FROM dept WHERE nothing = 1)", 30144},
      {"SELECT e.name FROM emp e JOIN dept d ON e.dept = x.id", 20270},
      // f is joined after the first ON is met.
      {"SELECT a.name FROM emp a JOIN dept d ON d.id = f.dept JOIN emp f ON f.id = a.id", 20270},
      {"SELECT dept, COUNT(*) FROM emp GROUP BY dept HAVING salary > 1000", 20244},
      {"SELECT e.name, COUNT(*) FROM emp e JOIN dept d ON e.dept = d.id GROUP BY d.name", 20268},
      {"SELECT d.name FROM emp e JOIN dept d ON e.dept = d.id GROUP BY d.name "
       "HAVING e.salary > 1",
       20244},
      {"SELECT COUNT(*) FROM emp HAVING name = 'Ana'", 20244},
      {"SELECT name FROM emp HAVING name = 'Ana'", 20244},
      {"SELECT dept, COUNT(*) FROM emp GROUP BY nothing", 10341},
      {"SELECT salary + COUNT(*) FROM emp GROUP BY dept", 20269},
  };
  // The Select lambda is expected to throw; its rows are never used.
  for (const auto& [sql, code] : cases) EXPECT_EQ(NativeErrorOf([&] { Select(sql); }), code) << sql;
}

// Which input a join reads outside, and the WHERE conjuncts of one table reaching that table's
// cursor before the join: an indexed table walks its index entries instead of every record.
TEST_F(QueryExecutionTest, JoinReadsTheSmallerInputOutsideAndFiltersEachTableFirst) {
  // The index on dept lets a condition on p.dept narrow the cursor, which the record counts below
  // check.
  Run("CREATE TABLE part (id INTEGER, dept INTEGER, INDEX IxDept (dept))");
  // The 200 inserts run inside one transaction committed as a whole.
  database_->StartTransaction();
  for (int i = 0; i < kParts; ++i)
    Run("INSERT INTO part VALUES (" + std::to_string(i) + ", " + std::to_string(10 * (i % 5)) +
        ")");
  database_->Commit();
  // Parts of a department, among those with an id in [from, to).
  const auto partsOf = [&](std::optional<int> dept, int from = 0, int to = kParts) {
    std::int64_t n = 0;
    for (int i = from; i < to; ++i) n += dept && 10 * (i % 5) == *dept ? 1 : 0;
    return n;
  };
  // Adds count(e) over all employees, so a case's row count can be summed per employee.
  const auto staff = [&](const auto& count) {
    std::int64_t n = 0;
    for (const Employee& e : kStaff) n += static_cast<std::int64_t>(count(e));
    return n;
  };
  struct JoinCase {
    std::string sql;
    // Rows each table gives the join after its own conditions.
    std::int64_t leftRows, rightRows;
    // Expected value of LeftIsOuter, which these cases tie to the side read outside.
    bool leftOuter;
    std::int64_t rows;
  };
  // The six employees earning over 2000 (Hu's 2000 is excluded); withDept counts the six with a
  // department row.
  const std::int64_t highPaid = staff([](const Employee& e) { return e.salary > 2000; });
  const std::int64_t withDept = staff([](const Employee& e) { return DepartmentOf(e) ? 1 : 0; });
  // First case: 6 employees meet 40 parts of dept 20; only Cy and Fa are in 20, giving 2 x 40 = 80
  // rows. The fifth gives 40 parts x 2 employees = 80, and the sixth gives 6 x 20 = 120.
  const JoinCase cases[] = {
      {"SELECT e.name, p.id FROM emp e JOIN part p ON p.dept = e.dept "
       "WHERE p.dept = 20 AND e.salary > 2000",
       highPaid, partsOf(20), true,
       staff([&](const Employee& e) { return e.salary > 2000 && e.dept == 20 ? partsOf(20) : 0; })},
      // Filtered, part is the smaller input although it is the larger table.
      {"SELECT p.id, e.name FROM part p JOIN emp e ON p.dept = e.dept "
       "WHERE 20 = p.dept AND p.id < 3",
       partsOf(20, 0, 3), static_cast<std::int64_t>(kStaff.size()), true,
       staff([&](const Employee& e) { return e.dept == 20 ? partsOf(20, 0, 3) : 0; })},
      {"SELECT e.name FROM emp e JOIN dept d ON e.dept = d.id",
       static_cast<std::int64_t>(kStaff.size()), static_cast<std::int64_t>(kDepartments.size()),
       false, withDept},
      {"SELECT e.name FROM dept d JOIN emp e ON e.dept = d.id",
       static_cast<std::int64_t>(kDepartments.size()), static_cast<std::int64_t>(kStaff.size()),
       true, withDept},
      // Outer joins read the side they keep outside, whatever its size; the padded side takes
      // no WHERE condition.
      {"SELECT p.id FROM part p LEFT JOIN emp e ON p.dept = e.dept WHERE p.dept = 20", partsOf(20),
       static_cast<std::int64_t>(kStaff.size()), true,
       partsOf(20) * staff([](const Employee& e) { return e.dept == 20 ? 1 : 0; })},
      {"SELECT e.name FROM part p RIGHT JOIN emp e ON p.dept = e.dept "
       "WHERE e.salary > 2000 AND (p.id > 100 OR p.id IS NULL)",
       kParts, highPaid, false, staff([&](const Employee& e) {
         // Employees at 2000 or below are removed by the WHERE, whatever they met.
         if (e.salary <= 2000) return std::int64_t{0};
         // Parts with id over 100, e.g. for dept 10 the ids 101, 106, ..., 196: 20 parts.
         const std::int64_t n = partsOf(e.dept, 101);
         // An employee whose department has no part is padded, and the padded row passes through
         // p.id IS NULL.
         return partsOf(e.dept) == 0 ? 1 : n;
       })},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // The statement is parsed and planned directly, without TABSQuery, so that the tree's nodes
    // can be inspected.
    TABSLexer lexer(c.sql, nullptr, false);
    ASSERT_TRUE(lexer.GetNextCommand());
    std::unique_ptr<TABSSQLCommand> command = ParseSQLCommand(lexer, nullptr);
    // The casts rely on the plan shape for a single SELECT: a union command at the top, a table
    // expression at the root and the join as its input. A dynamic_cast to a reference throws
    // std::bad_cast if the shape differs.
    TABSAOTree tree = BuildAOTree(*database_, dynamic_cast<TABSSQLUnion&>(*command), false);
    ASSERT_TRUE(tree.Root);
    auto& join = dynamic_cast<TABSAOJoin&>(dynamic_cast<TABSAOTableExpr&>(*tree.Root).Input());
    // The counts below are read after Execute has run the tree.
    tree.Root->Execute(true);
    EXPECT_EQ(join.Left().GetRecordCount(), c.leftRows);
    EXPECT_EQ(join.Right().GetRecordCount(), c.rightRows);
    EXPECT_EQ(join.LeftIsOuter(), c.leftOuter);
    EXPECT_EQ(tree.Root->GetRecordCount(), c.rows);
    // Filtered on its indexed column, part's cursor walked the entries of dept 20 only.
    for (TABSAO* side : {&join.Left(), &join.Right()}) {
      auto& table = dynamic_cast<TABSAOTable&>(*side);
      // Only statements containing "p.dept = 20" qualify; the second case writes "20 = p.dept" and
      // is not checked here.
      if (table.FTableName() == "part" && c.sql.find("p.dept = 20") != std::string::npos) {
        EXPECT_GT(table.RecordsExamined(), 0);
        // The bound is 3 x 40 = 120, below the 200 records a full walk would examine.
        EXPECT_LE(table.RecordsExamined(), 3 * partsOf(20));
      }
    }
  }
}

// UNION ALL compares nothing and keeps memo columns; the forms that compare rows leave them out.
TEST_F(QueryExecutionTest, SetOperationsCompareNoMemoColumn) {
  // MEMO is a column type that the set forms below treat apart from the id column.
  Run("CREATE TABLE notes (id INTEGER, body MEMO)");
  Run("INSERT INTO notes VALUES (1, 'first note')");
  Run("INSERT INTO notes VALUES (2, 'second note')");
  EXPECT_EQ(
      Sorted(Select("SELECT id, body FROM notes UNION ALL SELECT id, body FROM notes")),
      (Rows{{"1", "first note"}, {"1", "first note"}, {"2", "second note"}, {"2", "second note"}}));
  // UNION drops the body column and keeps the distinct ids.
  EXPECT_EQ(Select("SELECT id, body FROM notes UNION SELECT id, body FROM notes"),
            (Rows{{"1"}, {"2"}}));
  // With only a memo column left to compare, EXCEPT must fail with this code.
  EXPECT_EQ(NativeErrorOf([&] { Select("SELECT body FROM notes EXCEPT SELECT body FROM notes"); }),
            10337);
}

// No index holds a memo column: DISTINCT and ORDER BY compare its contents instead, and rows that
// differ only there stay apart.
TEST_F(QueryExecutionTest, DistinctAndOrderByReachMemoColumns) {
  struct Note {
    int id;
    int grp;
    std::string body;
  };
  // Notes 1 and 3 differ only in id, so DISTINCT on (grp, body) merges them; 2 and 4 share a
  // prefix but not a body.
  const std::vector<Note> notes = {
      {1, 1, "b note"}, {2, 1, "a note"}, {3, 1, "b note"}, {4, 2, "a note longer"}};
  Run("CREATE TABLE notes (id INTEGER, grp INTEGER, body MEMO)");
  for (const Note& n : notes)
    Run("INSERT INTO notes VALUES (" + std::to_string(n.id) + ", " + std::to_string(n.grp) + ", '" +
        n.body + "')");
  // The set yields (1, "a note"), (1, "b note"), (2, "a note longer") in the ascending order the
  // DISTINCT result is expected in.
  std::set<std::pair<int, std::string>> distinct;
  for (const Note& n : notes) distinct.insert({n.grp, n.body});
  Rows expected;
  for (const auto& [grp, body] : distinct) expected.push_back({std::to_string(grp), body});
  EXPECT_EQ(Select("SELECT DISTINCT grp, body FROM notes"), expected);

  std::vector<Note> byBody = notes;
  // Expected order is "b note" (ids 1, then 3), "a note longer" (4), "a note" (2).
  std::sort(byBody.begin(), byBody.end(), [](const Note& a, const Note& b) {
    return a.body != b.body ? a.body > b.body : a.id < b.id;
  });
  expected.clear();
  for (const Note& n : byBody) expected.push_back({std::to_string(n.id), n.body});
  EXPECT_EQ(Select("SELECT id, body FROM notes ORDER BY body DESC, id"), expected);
}

TEST_F(QueryExecutionTest, AResultPastItsMemoryShareSpillsToAFileThatVanishesOnClose) {
  // OpenTempFiles counts the open files in this folder's path, before and after the query.
  PrivateTempFolder folder;
  // Keep only a few records of a temporary table in memory.
  TemporaryDatabase().SetMemoryLimits(16, 1);
  // The destructor resets the limits on every exit from the test, including an exception.
  struct Restore {
    ~Restore() { TemporaryDatabase().SetMemoryLimits(-1, -1); }
  } restore;
  // Forty rows with ids 1000 to 1039, above the four base departments, so the results exceed the
  // 16-record limit.
  const int copies = 40;
  for (int i = 0; i < copies; ++i)
    Run("INSERT INTO dept VALUES (" + std::to_string(1000 + i) + ", 'copy" + std::to_string(i) +
        "')");
  Rows expected;
  // Built from 1039 down to 1000, matching ORDER BY id DESC.
  for (int i = copies - 1; i >= 0; --i)
    expected.push_back({std::to_string(1000 + i), "copy" + std::to_string(i)});
  // One result made by the access objects of a single table, one by a join.
  const std::vector<std::string> queries = {
      "SELECT id, name FROM dept WHERE id >= 1000 ORDER BY id DESC",
      "SELECT d.id, e.name FROM dept d JOIN dept e ON d.id = e.id WHERE d.id >= 1000 "
      "ORDER BY 1 DESC"};
  for (const bool disableTempFiles : {false, true}) {
    database_->DisableTempFiles = disableTempFiles;
    for (const std::string& sql : queries) {
      SCOPED_TRACE(sql + (disableTempFiles ? " without temporary files" : ""));
      // No temporary file is open before the query opens.
      EXPECT_EQ(OpenTempFiles(folder.Path()), 0);
      TABSQuery query;
      query.DatabaseName = "Parametres";
      query.SetSQL({sql});
      query.Open();
      // With temporary files disabled the result stays in memory past its share; otherwise at
      // least one file must be open while the result lives.
      if (disableTempFiles)
        EXPECT_EQ(OpenTempFiles(folder.Path()), 0);
      else
        EXPECT_GT(OpenTempFiles(folder.Path()), 0);
      Rows rows;
      for (query.First(); !query.Eof(); query.Next())
        rows.push_back({query.Fields(0).AsString(), query.Fields(1).AsString()});
      EXPECT_EQ(rows, expected);
      query.Close();
      // Closing the query closes its files.
      EXPECT_EQ(OpenTempFiles(folder.Path()), 0);
    }
  }
  database_->DisableTempFiles = false;
  const std::vector<std::string> left = TemporaryDatabase().GetTablesList();
  // gtest streams the message only when the expectation fails, so front() is called only on a
  // non-empty list.
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(QueryExecutionTest, DataChangesCountTheirRowsAndTransactionsUndoThem) {
  // Ana, Cy, Fa and Gil earn 3000 or more: 4 rows updated.
  const auto highPaid = std::count_if(kStaff.begin(), kStaff.end(),
                                      [](const Employee& e) { return e.salary >= 3000; });
  EXPECT_EQ(Run("UPDATE emp SET salary = salary + 100, name = name || '+' WHERE salary >= 3000"),
            highPaid);
  // After the raise all four exceed 3000 (Ana 3100) and nobody else does; the expected rows are
  // sorted by name, as the ORDER BY sorts.
  Rows raised = Select("SELECT name, salary FROM emp WHERE salary > 3000 ORDER BY name");
  Rows expected;
  for (const Employee& e : kStaff)
    if (e.salary >= 3000) expected.push_back({e.name + "+", std::to_string(e.salary + 100)});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(raised, expected);

  // Only Ed has a NULL dept, so one row is inserted with id 5 + 100 = 105.
  EXPECT_EQ(Run("INSERT INTO dept (id, name) SELECT id + 100, name FROM emp WHERE dept IS NULL"),
            1);
  EXPECT_EQ(Select("SELECT name FROM dept WHERE id = 105"), (Rows{{"Ed"}}));

  // The rollback restores all eight rows; the committed delete then removes Ana, Bo and Gil for
  // good.
  Run("START TRANSACTION");
  EXPECT_EQ(Run("DELETE FROM emp"), static_cast<std::int64_t>(kStaff.size()));
  EXPECT_EQ(Select("SELECT COUNT(*) FROM emp"), (Rows{{"0"}}));
  Run("ROLLBACK");
  EXPECT_EQ(Select("SELECT COUNT(*) FROM emp"), (Rows{{std::to_string(kStaff.size())}}));
  Run("START TRANSACTION");
  EXPECT_EQ(Run("DELETE FROM emp WHERE dept = 10"), 3);
  Run("COMMIT");
  EXPECT_EQ(Select("SELECT COUNT(*) FROM emp WHERE dept = 10"), (Rows{{"0"}}));
}

// Subqueries in the conditions of UPDATE and DELETE, and a row subquery reading the updated row.
TEST_F(QueryExecutionTest, ChangesFollowTheirSubqueries) {
  // Atelier and Bureau sort before "C", so five employees (depts 10 and 20) are raised.
  const auto inEarlyDepartments =
      std::count_if(kStaff.begin(), kStaff.end(), [](const Employee& e) {
        const Department* d = DepartmentOf(e);
        return d && d->name < "C";
      });
  EXPECT_EQ(Run("UPDATE emp SET salary = salary + 1 WHERE dept IN "
                "(SELECT id FROM dept WHERE name < 'C')"),
            inEarlyDepartments);
  // A NULL id is not NOT IN anything: only the skill of an unknown employee goes.
  const auto unknown = std::count_if(kSkills.begin(), kSkills.end(), [](const Skill& s) {
    // Only acier (id 9) is removed; the count of 4 checked below includes verre.
    return s.id && std::none_of(kStaff.begin(), kStaff.end(),
                                [&](const Employee& e) { return e.id == *s.id; });
  });
  EXPECT_EQ(Run("DELETE FROM skill WHERE id NOT IN (SELECT id FROM emp)"), unknown);
  EXPECT_EQ(Select("SELECT COUNT(*) FROM skill"),
            (Rows{{std::to_string(kSkills.size() - unknown)}}));

  // Every department row is updated, and Depot gets NULL because MAX over no rows is NULL.
  EXPECT_EQ(Run("UPDATE dept SET (name) = (SELECT MAX(name) FROM emp WHERE emp.dept = dept.id)"),
            static_cast<std::int64_t>(kDepartments.size()));
  Rows expected;
  for (const Department& d : kDepartments) {
    std::string last;
    for (const Employee& e : kStaff)
      if (e.dept == d.id) last = std::max(last, e.name);
    // Expected names are Gil, Fa, Di and NULL for ids 10, 20, 30 and 50, in id order.
    expected.push_back({std::to_string(d.id), last.empty() ? kNull : last});
  }
  EXPECT_EQ(Select("SELECT id, name FROM dept ORDER BY id"), expected);
}

}  // namespace
}  // namespace estampo::testing
