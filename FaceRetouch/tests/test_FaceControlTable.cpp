// The two fixed control trees checked node by node against a transcription
// of the control table, and the choice-string packet types.

#include "FaceRetouch/Controls/FaceControlTable.h"
#include "FaceRetouch/Controls/ZBaseNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The control table as written down for people: one bullet per node, two
// spaces of indentation per level, children under their parent in the order
// they are added. "a, b, c: attributes" stands for sibling nodes with the
// same attributes; kN is a slider of kind N, =v its default (also written
// id=v), mV the mask, fV the flags, A and B the marks, braces the group
// members. Lines indented without a bullet continue the bullet above.
const char* const MAIN_AND_SECOND_TREES = R"LIST(
Section 100 (on):
- 1000 k7 {1961 1280 1284 1254}
- 1961 k0 {1258 1257}:
  - 1258, 1257: k0 m4
- 1280 k0 {1252 1253 1282}:
  - 1252 k0 m12
  - 1253 k0 m20
  - 1282 k0 {1250 1251}:
    - 1250 k0 m12
    - 1251 k0 m20
  - 1488 k1 m4
- 1259 k1 {1486 1487}:
  - 1486 k1 m12
  - 1487 k1 m20
- 1284 k0 {1255 1256 1322 1329}:
  - 1801 k0 m4
  - 1255, 1256, 1322: k1 m4
  - 1329 k0 m6
- 1800 k0 {1962 1963}:
  - 1962, 1963: k0 m4
- 1254 k0 m4:
  - 1489, 1490: k0 m5
  - 1763, 1764: k0 m4
- 1414 k0 m5
- 1989, 1992: k0 m4
- 2583 k0
- 5000 checkbox
Section 101 (on):
- 8000 button
- 1001 k7 {1910 1264 1262 1261 1265 1289}
- 1910 k0 {1911 1912 1913}:
  - 1911 k0 {1810 1811}:
    - 1810 k0 m44
    - 1811 k0 m84
  - 1912 k0 {1812 1813}:
    - 1812 k0 m44
    - 1813 k0 m84
  - 1913 k0 {1820 1821}:
    - 1820 k0 m44
    - 1821 k0 m84
- 1264, 1262, 1261, 1265, 1289: k0
- 2582 k1
- 2237 k0:
  - 2238 k1
- 2153 k0 {2151 2152}:
  - 2151 k0 m44
  - 2152 k0 m84
- 2167 k0 m84
- 2157 k0 B {2156 2155 2154}:
  - 2156, 2155, 2154: k0
- 2584 k1
- 1469 k1 {1470 1471}:
  - 1470, 1471: k1
  - 1473 k1
- 6001 text choice f2
- 6000 integer choice
Section 104 (on):
- 8000 button
- 9000 lighting
- 1965, 1966: k1 B
- 1967 k1 m4
- 1968, 1268: k0 m4
- 1900 k0 m1 {1830 1831}:
  - 1830 k0 m12
  - 1831 k0 m20
- 1969, 1970, 1972, 1973, 1974, 1975, 1964: k0 m4
- 1987 k1 A B:
  - 1979=41, 1980=67, 1976=40, 1977=14, 1978=17, 1981=25, 1982=24, 1983=34, 1984=57, 1988=59: k0 m4
- 7011 label:
  - 4000 text-choice slider
  - 1985 k0 m4 B
  - 6005 text choice f2 B
  - 1993, 1971: k0 m4
  - 1931, 1932: k1
  - 1327 k1 {1292 1293}:
    - 1292, 1293: k1
    - 2240 k1
Section 108 (on, m24):
- 2010 k0 f1:
  - 6101 text choice f2
  - 2211 colour
  - 2208 k0 f2
  - 2214 k0 f2 A
- 2026 k0 f1 B:
  - 6110 text choice f2
  - 2239 colour A
- 2138 k0 f1:
  - 6102 text choice f2
  - 2215, 2217, 2218: k1
  - 2220 k0 =10 A
- 2212 k0 f1 {2058 2090}:
  - 6103, 6107: text choice f2
  - 2209 colour
  - 2206 k0 f2
  - 2058 k0
  - 2090 k0 A
- 2213 k0 f1 {2042 2074}:
  - 6104, 6108: text choice f2
  - 2210 colour
  - 2207 k0 f2
  - 2042 k0
  - 2074 k0 A
- 2216 k0 f1 {2106}:
  - 2106 k0
  - 6105 text choice f2
  - 2122 k0
  - 6106 text choice f2
  - 2219 k0 =50 A
- 2140 k0 f1:
  - 6100 text choice f2
  - 2188 colour A
- 2139 k0 f1:
  - 6111 text choice f2
  - 2189 colour A
- 2141 k0 f1:
  - 2190 colour A
- 2158 k0 f1 {2159 2163}:
  - 2191 colour
  - 2159 k0 m44
  - 2163 k0 m84
- 7010 label B:
  - 1995, 1996, 1997, 1998=30, 1999=12, 2000=11, 2001=60, 2002=25, 2003=23, 2004=90, 2005=37, 2006=34,
      2007=100, 2008=50, 2009=46, 2011, 2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019, 2020, 2021, 2022,
      2023, 2024, 2025, 2027, 2028, 2029, 2030=10, 2031=3, 2032=5, 2033=20, 2034=7, 2035=11, 2036=30, 2037=10,
      2038=16, 2039=40, 2040=14, 2041=22, 2043, 2044, 2045, 2046=19, 2047=10, 2048=9, 2049=38, 2050=21,
      2051=18, 2052=57, 2053=31, 2054=27, 2055=76, 2056=42, 2057=36, 2059, 2060, 2061, 2062=10, 2063=3,
      2064=5, 2065=20, 2066=7, 2067=11, 2068=30, 2069=10, 2070=16, 2071=40, 2072=14, 2073=22, 2075, 2076,
      2077, 2078=19, 2079=10, 2080=9, 2081=38, 2082=21, 2083=18, 2084=57, 2085=31, 2086=27, 2087=76, 2088=42,
      2089=36: k0 f2
  - 2091, 2092, 2093, 2094=10, 2095=10, 2096=10, 2097=20, 2098=20, 2099=20, 2100=30, 2101=30, 2102=30,
      2103=40, 2104=40, 2105=40, 2107, 2108, 2109, 2110=10, 2111=10, 2112=10, 2113=20, 2114=20, 2115=20,
      2116=30, 2117=30, 2118=30, 2119=40, 2120=40, 2121=40, 2123, 2124, 2125, 2126, 2127, 2128, 2129, 2130,
      2131, 2132, 2133, 2134, 2135, 2136, 2137: k0
  - 2142=50, 2143=13, 2144=10, 2145=81, 2146=49, 2147=48, 2148=97, 2149=73, 2150=72: k0 f2
  - 2203 k0 =20 f2 {2160 2164}:
    - 2160 k0 m44
    - 2164 k0 m84
  - 2204 k0 =5 f2 {2161 2165}:
    - 2161 k0 m44
    - 2165 k0 m84
  - 2205 k0 =5 f2 {2162 2166}:
    - 2162 k0 m44
    - 2166 k0 m84
Section 102 (on):
- 8010 button grid
- 5001 checkbox
- 1002 k7 {1461 1272 1352 1433}
- 1461 k0 {1462 1463}:
  - 1462 k0 m44
  - 1463 k0 m84
- 1272 k0 {1410 1411}:
  - 1410 k0 m44
  - 1411 k0 m84
  - 1990 k1 m44
  - 1991 k1 m84
- 1273 k0 =50 {1412 1413}:
  - 1412 k0 =50 m44
  - 1413 k0 =50 m84
- 1432 k0 {1417 1418}:
  - 1417 k0 m44
  - 1418 k0 m84
- 1986 k0 {1429 1430}:
  - 1429 k1 m44
  - 1430 k1 m84
- 1352 k0 {1344 1345 1346 1350 1347 1348 1349 1351}:
  - 1344, 1345, 1346, 1350=80: k0 m44
  - 1347, 1348, 1349, 1351=80: k0 m84
- 1493 k1 {1453 1454}:
  - 1453 k1 m44
  - 1454 k1 m84
- 1433 k2 {1419 1420}:
  - 1419 k1 m44
  - 1420 k1 m84
- 1456 label:
  - 1474 k0 {1475 1476}:
    - 1475 k0 m44
    - 1476 k0 m84
  - 1477 k5 {1478 1479}:
    - 1478 k5 m44
    - 1479 k5 m84
  - 1480 k0 {1481 1482}:
    - 1481 k0 m44
    - 1482 k0 m84
- 6003 text choice f2
- 2173 k0 m4 {2171 2172}:
  - 2171 k0 m44
  - 2172 k0 m84
- 2176 k1 m4 {2174 2175}:
  - 2174 k1 m44
  - 2175 k1 m84
- 2179 k0 m4 {2177 2178}:
  - 2177 k0 m44
  - 2178 k0 m84
- 1468 k0 {1466 1467}:
  - 1466 k0 m44
  - 1467 k0 m84
- 6002 text choice f2
- 2170 k0 m4 {2168 2169}:
  - 2168 k0 m44
  - 2169 k0 m84
- 1905 label:
  - 1860 k1 m44
  - 1861 k1 m84
  - 1862 k1 m44
  - 1863 k1 m84
Section 103 (on):
- 1003 k7 {1460 1270 1287 1288 1319}
- 1460, 1270: k0 m6
- 1271 k0 =50 m6
- 1287, 1288, 1319: k1 m4
- 1455 k6 {1449 1451}:
  - 1449, 1451: k1 m4
- 1450 k0 m6
- 1452, 1850: k0 m4
- 1320 k1 m4
Section 105 (on):
- 8001 button
- 6004 integer choice f2
- 1960 k0
- 1438, 1439, 1440: k1
- 1465 k0
- 8003 button
Section 106 (on):
- 1941, 1942: k1
- 1944 k1:
  - 1294 k1
- 1945 k1
- 1946 k1:
  - 1947, 1275: k1
- 1464 k0:
  - 1295 k1
- 1954 k1 {1949 1950 1951 1952}:
  - 1948 k0
  - 1949, 1950, 1951, 1952: k1
  - 1953 k0
  - 1357 k1
- 2230 k0 f1:
  - 2231 k0 =50
  - 2235 colour
  - 2236 k0 =50
  - 2241 k1
  - 2242 k1 A
- 2232, 2233, 2234: k0 B
- 8002 button
Section 110 (on):
- 8004, 8005, 8006, 8007, 8008: button
Section 120 (off):
- 1441 k0:
  - 1442, 1443: k1
- 1444 k0:
  - 1445 k1
)LIST";

// One node of the transcription.
struct ListedNode {
    // Also serves as the key for parents and members, where 0 means none; no listed node uses 0.
    int id = 0;
    // Slider is the starting assumption, and a kind written in words replaces it.
    int kind = ZBaseNode::KIND_SLIDER;
    int parent = 0; // the parent's id; 0 for the root
    // A section row carries its own id here, and the rows below it repeat that id.
    int section = 0;
    bool on = false; // sections only
    int slider_kind = 0;
    int default_value = 0;
    uint32_t mask = 0;
    uint32_t flags = 0;
    bool mark_a = false;
    bool mark_b = false;
    // Ids in braces, which need not be children: 1000 groups its siblings 1961, 1280, 1284 and
    // 1254, while 1961 groups its own children.
    std::vector<int> members;
};

// Strips spaces only. A string of nothing but spaces has no first character to start from and
// comes back empty.
std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The whole phrase has to match. An unknown one gives -1, which expect_tree_matches reports as a
// fatal failure instead of comparing a wrong kind.
int kind_of_words(const std::string& words)
{
    static const std::map<std::string, int> kinds = {
        {"checkbox", ZBaseNode::KIND_CHECKBOX},
        {"integer choice", ZBaseNode::KIND_INTEGER_COMBO},
        {"text choice", ZBaseNode::KIND_STRING_COMBO},
        {"text-choice slider", ZBaseNode::KIND_STRING_COMBO_SLIDER},
        {"button", ZBaseNode::KIND_BUTTON},
        {"button grid", ZBaseNode::KIND_BUTTON_GRID},
        {"label", ZBaseNode::KIND_LABEL},
        {"lighting", ZBaseNode::KIND_LIGHTING},
        {"colour", ZBaseNode::KIND_COLOR},
    };
    const auto it = kinds.find(words);
    return it == kinds.end() ? -1 : it->second;
}

// Attributes after the ids: "k0 =20 f2 A B", "text choice f2", ...
void parse_attributes(const std::string& text, ListedNode& node)
{
    std::istringstream in(text);
    std::string token;
    std::string words;
    while (in >> token) {
        if (token == "A") {
            node.mark_a = true;
        } else if (token == "B") {
            // A and B are tested as whole tokens, so a longer word that begins with one of these
            // letters is not taken for a mark.
            node.mark_b = true;
        } else if (token[0] == 'k' && std::isdigit(static_cast<unsigned char>(token[1]))) {
            node.kind = ZBaseNode::KIND_SLIDER;
            node.slider_kind = std::stoi(token.substr(1));
        } else if (token[0] == '=') {
            node.default_value = std::stoi(token.substr(1));
        } else if (token[0] == 'm' && std::isdigit(static_cast<unsigned char>(token[1]))) {
            node.mask = uint32_t(std::stoul(token.substr(1)));
        } else if (token[0] == 'f' && std::isdigit(static_cast<unsigned char>(token[1]))) {
            node.flags = uint32_t(std::stoul(token.substr(1)));
        } else {
            // A kind may consist of several words, so they are gathered with single spaces: "text
            // choice f2" leaves "text choice" here and 2 in the flags.
            words += words.empty() ? token : " " + token;
        }
    }
    // The phrase is complete only after the last token, so the lookup waits until the loop is
    // done.
    if (!words.empty())
        node.kind = kind_of_words(words);
}

// Both trees of the transcription, each in pre-order, by section heading.
std::vector<std::vector<ListedNode>> parse_listing()
{
    // Join continuation lines to their bullet first.
    std::vector<std::string> lines;
    std::istringstream in(MAIN_AND_SECOND_TREES);
    std::string line;
    while (std::getline(in, line)) {
        // The raw string opens with a line break, so its first line is empty and has to be
        // skipped.
        if (trim(line).empty())
            continue;
        const bool bullet = trim(line).rfind("- ", 0) == 0;
        // A line that is neither a heading nor a bullet continues the one before it. Joining must
        // come before parsing, because in the long list under 7010 the attributes stand only at
        // the end of the last continuation line, and the ids on all the lines need them.
        if (line.rfind("Section", 0) != 0 && !bullet && !lines.empty())
            lines.back() += " " + trim(line);
        else
            lines.push_back(line);
    }

    // Starts with the main tree; the heading of section 120 opens the second one.
    std::vector<std::vector<ListedNode>> trees(1);
    // Entry 0 is the section and entry d the latest node at depth d, so the last entry left after
    // a cut to the right depth is the parent.
    std::vector<int> path; // ids from the section down
    int section = 0;
    for (const std::string& l : lines) {
        if (l.rfind("Section", 0) == 0) {
            ListedNode s;
            s.kind = ZBaseNode::KIND_SECTION;
            // "Section " has 8 characters, and stoi stops at the space after the number.
            s.id = std::stoi(l.substr(8));
            s.section = section = s.id;
            // Matches both "(on)" and "(on, m24)" but not "(off)".
            s.on = l.find("(on") != std::string::npos;
            // Only section 108 has a mask in its heading; skipping the three characters of ", m"
            // leaves 24.
            const size_t m = l.find(", m");
            if (m != std::string::npos)
                s.mask = uint32_t(std::stoul(l.substr(m + 3)));
            // The new tree has to be added before the section is stored, so that 120 becomes the
            // first node of the second tree.
            if (s.id == 120)
                trees.emplace_back();
            trees.back().push_back(s);
            // A new section discards the path of the one before it. Its own parent stays 0, which
            // stands for the root.
            path = {s.id};
            continue;
        }
        const size_t indent = l.find("- ");
        // Two spaces make one level: a bullet at column 0 has depth 1, directly under the section,
        // and one at column 4 has depth 3.
        const size_t depth = indent / 2 + 1;
        std::string body = trim(l.substr(indent + 2));
        // A colon at the end only announces children. It goes first, so that a colon still in the
        // text is the one between an id list and its attributes.
        if (!body.empty() && body.back() == ':')
            body.pop_back();
        std::vector<int> members;
        const size_t brace = body.find('{');
        // The braces are cut off before the attributes are parsed; otherwise the member ids would
        // be collected as words of a kind name.
        if (brace != std::string::npos) {
            std::istringstream ids(body.substr(brace + 1, body.find('}') - brace - 1));
            for (int id; ids >> id;)
                members.push_back(id);
            body = trim(body.substr(0, brace));
        }
        // "ids: attributes" or "id attributes".
        std::vector<std::string> ids;
        std::string attributes;
        const size_t colon = body.find(": ");
        // "1258, 1257: k0 m4" gives two ids that share "k0 m4". Without the inner colon, as in
        // "1252 k0 m12", the first space ends the single id.
        if (colon != std::string::npos) {
            std::istringstream list(body.substr(0, colon));
            for (std::string id; std::getline(list, id, ',');)
                ids.push_back(trim(id));
            attributes = body.substr(colon + 2);
        } else {
            const size_t space = body.find(' ');
            ids.push_back(body.substr(0, space));
            attributes = space == std::string::npos ? std::string() : body.substr(space + 1);
        }
        // Cuts the path back to the ancestors of this bullet. Coming from depth 3 to a bullet of
        // depth 1, only the section is left, and it becomes the parent.
        path.resize(depth);
        for (const std::string& id_text : ids) {
            ListedNode n;
            parse_attributes(attributes, n);
            // "1998=30" is id 1998 with default 30. Without an equals sign find gives npos, and
            // substr then takes the whole text.
            const size_t eq = id_text.find('=');
            n.id = std::stoi(id_text.substr(0, eq));
            // Comes after parse_attributes, so a default written at the id wins over one among the
            // shared attributes.
            if (eq != std::string::npos)
                n.default_value = std::stoi(id_text.substr(eq + 1));
            // The path does not grow inside this loop, so the ids of one bullet become siblings
            // under the same parent.
            n.parent = path.back();
            n.section = section;
            n.members = members;
            trees.back().push_back(n);
        }
        // Deeper bullets that follow become children of the last id on this line.
        path.push_back(trees.back().back().id);
    }
    return trees;
}

// Starts at the root's children, because the transcription has no row for the root; position i
// then means the same node in both lists. The pointers refer to nodes of the tree and are valid
// only as long as it lives.
std::vector<ZBaseNode*> pre_order(ZRootNode& root)
{
    std::vector<ZBaseNode*> nodes;
    for (const auto& c : root.inq_children())
        c->for_each_node([&](ZBaseNode& n) { nodes.push_back(&n); });
    return nodes;
}

// The lower limit follows from the kind alone: -100 for kinds 1 to 4, -66 for kind 6 and 0 for the
// others, such as the plain kind 0 and the group kind 7. The upper limit is 100 throughout and
// needs no helper.
int expected_minimum(int slider_kind)
{
    if (slider_kind >= 1 && slider_kind <= 4)
        return -100;
    return slider_kind == 6 ? -66 : 0;
}

// Returns a set, so the comparison does not depend on the order in which members were joined to
// their group.
std::set<int> member_ids(const ZSliderNode& s)
{
    std::set<int> ids;
    for (const ZSliderNode* m : s.inq_members())
        ids.insert(m->inq_id());
    return ids;
}

// Compares a built tree with its transcription, node by node in pre-order.
void expect_tree_matches(ZRootNode& root, const std::vector<ListedNode>& listed)
{
    const std::vector<ZBaseNode*> built = pre_order(root);
    // A different number of nodes would make the loop below read past the end of the built list,
    // so the check is fatal.
    ASSERT_EQ(listed.size(), built.size());
    // Turns the member lists round, from member to group, so that the link from a slider back to
    // its master can be checked as well as the link down.
    std::map<int, int> master_of;
    for (const ListedNode& l : listed)
        for (int m : l.members)
            master_of[m] = l.id;
    for (size_t i = 0; i < listed.size(); ++i) {
        const ListedNode& l = listed[i];
        ZBaseNode& n = *built[i];
        // Adds position and id to a failure in this pass. The listing is compared by position, so
        // one extra or missing node shifts all later ones, and the first id reported tells where
        // that begins.
        SCOPED_TRACE("node " + std::to_string(i) + ", id " + std::to_string(l.id));
        ASSERT_NE(-1, l.kind);
        EXPECT_EQ(l.id, n.inq_id());
        // Fatal, because the static_casts below rely on the kind being right.
        ASSERT_EQ(l.kind, n.inq_kind());
        ASSERT_NE(nullptr, n.inq_parent());
        // For a section the listed parent is 0, so this also requires the root to have id 0.
        EXPECT_EQ(l.parent, n.inq_parent()->inq_id());
        EXPECT_EQ(l.section, n.inq_section_id());
        EXPECT_EQ(l.mask, n.inq_mask());
        EXPECT_EQ(l.flags, n.inq_flags());
        EXPECT_EQ(l.mark_a, n.inq_mark_a());
        EXPECT_EQ(l.mark_b, n.inq_mark_b());
        // State of a tree nobody has touched yet: its nodes take part in saving and no change has
        // been tagged.
        EXPECT_TRUE(n.inq_saved());
        EXPECT_EQ(0u, n.inq_change_tag());
        if (l.kind == ZBaseNode::KIND_SECTION) {
            auto& s = static_cast<ZSectionNode&>(n);
            EXPECT_EQ(l.on, s.inq_on());
            EXPECT_FALSE(s.inq_edit_mark());
            EXPECT_EQ(&root, n.inq_parent());
        }
        if (l.kind == ZBaseNode::KIND_SLIDER) {
            auto& s = static_cast<ZSliderNode&>(n);
            EXPECT_EQ(l.slider_kind, s.inq_slider_kind());
            EXPECT_EQ(expected_minimum(l.slider_kind), s.inq_minimum());
            EXPECT_EQ(100, s.inq_maximum());
            EXPECT_EQ(l.default_value, s.inq_default());
            // Right after building, the current value has to equal the default, including nonzero
            // ones such as 80 for 1350.
            EXPECT_EQ(l.default_value, s.inq_current());
            EXPECT_EQ(std::set<int>(l.members.begin(), l.members.end()), member_ids(s));
            const auto master = master_of.find(l.id);
            // A slider outside all groups has a null master, shown as 0 to match the lookup that
            // finds no entry.
            const int master_id = s.inq_master() ? s.inq_master()->inq_id() : 0;
            EXPECT_EQ(master == master_of.end() ? 0 : master->second, master_id);
        } else {
            // Checks the transcription itself, because only sliders can have members or a default.
            EXPECT_TRUE(l.members.empty());
            EXPECT_EQ(0, l.default_value);
        }
    }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. The ids come
// back in ascending order, which lets callers compare them without regard to tree order.
std::vector<int> ids_where(ZRootNode& root, bool (*test)(ZBaseNode&))
{
    std::vector<int> ids;
    for (ZBaseNode* n : pre_order(root))
        if (test(*n))
            ids.push_back(n->inq_id());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Works on its own copy, so expected ids can be written down in the order of the table and still
// match ids_where.
std::vector<int> sorted(std::vector<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// Fixes the size of both parsed trees on their own, so a parser that lost lines is noticed here
// and not mistaken for a difference in the built tree. The 6 nodes of the second tree are section
// 120 and its five sliders.
TEST(FaceControlTable, TranscriptionReadsBothTrees)
{
    const auto trees = parse_listing();
    ASSERT_EQ(2u, trees.size());
    EXPECT_EQ(439u, trees[0].size());
    EXPECT_EQ(6u, trees[1].size());
}

TEST(FaceControlTable, MainTreeMatchesTheTranscription)
{
    ZRootNode root;
    build_face_control_tree(root);
    expect_tree_matches(root, parse_listing()[0]);
    // Building sets no condition bits and attaches no parameter maps; FaceControlSet brings the
    // maps.
    EXPECT_EQ(0u, root.inq_condition_mask());
    EXPECT_EQ(0u, root.inq_params_map_count());
}

TEST(FaceControlTable, SecondTreeMatchesTheTranscription)
{
    ZRootNode root;
    build_second_control_tree(root);
    expect_tree_matches(root, parse_listing()[1]);
}

// The table's own summary, a second account of the same listing.
TEST(FaceControlTable, SummaryCountsAndMarks)
{
    ZRootNode root;
    build_face_control_tree(root);
    std::map<int, int> kinds;
    for (ZBaseNode* n : pre_order(root))
        ++kinds[n->inq_kind()];
    // The counts add up to 439, the size of the parsed main tree. The kinds are written as plain
    // numbers, so the test also fails if the kind constants are renumbered.
    const std::map<int, int> expected = {{1, 9},  {2, 385}, {3, 2}, {4, 2},  {5, 15}, {6, 1},
                                         {7, 10}, {8, 1},   {9, 4}, {10, 1}, {11, 9}};
    EXPECT_EQ(expected, kinds);
    EXPECT_EQ((std::vector<int>{5000, 5001}), ids_where(root, [](ZBaseNode& n) { return n.inq_kind() == 3; }));
    EXPECT_EQ((std::vector<int>{6000, 6004}), ids_where(root, [](ZBaseNode& n) { return n.inq_kind() == 4; }));
    // Flag bit 2 on sliders: 2206, 2207, 2208 and 2214 make 4, the long list from 1995 to 2089 has
    // 90, 2142 to 2150 add 9 and 2203 to 2205 add 3, which is 106 in all.
    EXPECT_EQ(106u, ids_where(root, [](ZBaseNode& n) { return n.inq_kind() == 2 && (n.inq_flags() & 2) != 0; })
                        .size());
    // There are 15 text choices in all, so this means that none of them lacks the bit.
    EXPECT_EQ(15u, ids_where(root, [](ZBaseNode& n) { return n.inq_kind() == 5 && (n.inq_flags() & 2) != 0; })
                       .size());
    // The other integer choice, 6000, has no flags, so the two must not be built alike.
    EXPECT_EQ(2u, root.find_node(6004)->inq_flags());
    EXPECT_EQ(sorted({2010, 2026, 2138, 2212, 2213, 2216, 2140, 2139, 2141, 2158, 2230}),
              ids_where(root, [](ZBaseNode& n) { return (n.inq_flags() & 1) != 0; }));
    EXPECT_EQ(sorted({1987, 2214, 2239, 2220, 2090, 2074, 2219, 2188, 2189, 2190, 2242}),
              ids_where(root, [](ZBaseNode& n) { return n.inq_mark_a(); }));
    EXPECT_EQ(sorted({2157, 1965, 1966, 1987, 1985, 6005, 2026, 7010, 2232, 2233, 2234}),
              ids_where(root, [](ZBaseNode& n) { return n.inq_mark_b(); }));
}

// Counts over both trees together, because FaceControlSet looks up ids across the two and a shared
// id would hide one of the controls. The exception, 8000, is in sections 101 and 104, and a search
// by id must return the one in 101, which comes first in the tree.
TEST(FaceControlTable, IdsAreUniqueExceptTheTwoButtons8000)
{
    ZRootNode main;
    ZRootNode second;
    build_face_control_tree(main);
    build_second_control_tree(second);
    std::map<int, int> seen;
    for (ZRootNode* root : {&main, &second})
        for (ZBaseNode* n : pre_order(*root))
            ++seen[n->inq_id()];
    for (const auto& [id, count] : seen)
        EXPECT_EQ(id == 8000 ? 2 : 1, count) << id;
    ZBaseNode* first = main.find_node(8000);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(101, first->inq_section_id());
    EXPECT_EQ(ZBaseNode::KIND_BUTTON, first->inq_kind());
}

// The range belongs to a slider's own kind and not to its group: 1455 stops at -66 while its
// members 1449 and 1451 go down to -100.
TEST(FaceControlTable, GroupKindsAndRanges)
{
    ZRootNode root;
    build_face_control_tree(root);
    struct Case {
        int id;
        int kind;
        int minimum;
    };
    const Case cases[] = {
        {1455, 6, -66}, {1449, 1, -100}, {1451, 1, -100}, {1433, 2, -100}, {1419, 1, -100}, {1420, 1, -100},
        {1477, 5, 0},   {1478, 5, 0},    {1479, 5, 0},    {1000, 7, 0},     {1001, 7, 0},    {1002, 7, 0},
        {1003, 7, 0},
    };
    for (const Case& c : cases) {
        // Null stands for a missing id or a node that is not a slider, and the fatal check has to
        // come before the pointer is used.
        auto* s = find_node_as<ZSliderNode>(&root, c.id);
        ASSERT_NE(nullptr, s) << c.id;
        EXPECT_EQ(c.kind, s->inq_slider_kind()) << c.id;
        EXPECT_EQ(c.minimum, s->inq_minimum()) << c.id;
        EXPECT_EQ(100, s->inq_maximum()) << c.id;
    }
}

TEST(FaceControlTable, MovingShapeSpreadsOverJawAndForeheadThenUpdates1000)
{
    ZRootNode root;
    build_face_control_tree(root);
    auto* shape = find_node_as<ZSliderNode>(&root, 1961);
    auto* forehead = find_node_as<ZSliderNode>(&root, 1258);
    auto* jaw = find_node_as<ZSliderNode>(&root, 1257);
    auto* all = find_node_as<ZSliderNode>(&root, 1000);
    jaw->store_value(10);
    // Puts the group slider at the average of its members, (0 + 10) / 2 = 5, so the move to 60 is
    // a change of 55.
    shape->store_value(5);
    // The 9 is a tag of this one change. The checks at the end look for it on a member and on the
    // outer group, which shows that both were updated as part of the same change.
    shape->set_value(60, 9);
    shape->commit(9);
    // Members at 0 and 10 (average 5) move by 55 each.
    EXPECT_EQ(55, forehead->inq_current());
    // Members move by the same amount and keep their distance of 10; they do not all jump to 60.
    EXPECT_EQ(65, jaw->inq_current());
    // 1000 averages 1961, 1280, 1284 and 1254: 60 / 4.
    EXPECT_EQ(15, all->inq_current());
    EXPECT_EQ(9u, all->inq_change_tag());
    EXPECT_EQ(9u, jaw->inq_change_tag());
}

TEST(FaceControlTable, ChoiceStringPacketTypes)
{
    // The numbering is not one plain offset: index 1 to 12 give 0x3000 to 0x300B, then 0x300C is
    // left out, so index 13 gives 0x300D and 14 gives 0x300E. Index 0 stands apart with 0x1519.
    const int types[15] = {0x1519, 0x3000, 0x3001, 0x3002, 0x3003, 0x3004, 0x3005, 0x3006,
                           0x3007, 0x3008, 0x3009, 0x300A, 0x300B, 0x300D, 0x300E};
    // Checks both directions, so a type must lead back to the index it came from.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(types[i], choice_string_packet_type(i)) << i;
        EXPECT_EQ(i, choice_string_index_of_type(types[i])) << i;
    }
    // Serves both loops below; the index comes first even where the type is the input.
    struct Case {
        int index;
        int type;
    };
    // Indexes outside the table give 0x1519.
    for (const Case& c : {Case{15, 0x1519}, Case{-1, 0x1519}, Case{100, 0x1519}})
        EXPECT_EQ(c.type, choice_string_packet_type(c.index)) << c.index;
    // Types outside the table give index 0; no index uses 0x300C.
    for (const Case& c : {Case{0, 0x300C}, Case{0, 0x2FFF}, Case{0, 0x300F}, Case{0, 0}, Case{0, 0x1518},
                          Case{13, 0x300D}, Case{11, 0x300A}})
        EXPECT_EQ(c.index, choice_string_index_of_type(c.type)) << std::hex << c.type;
}
