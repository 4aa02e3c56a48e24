/*
 * Holds the mean face tables, moves them to and from a binary file, and keeps one shared set for
 * the process. The points compiled in serve twice: they fill the tables when there is no file, and
 * they are the reference a file must match before its tables are accepted. Reading goes through a
 * bounds-checked cursor into temporary tables and commits at the end, and writing produces the
 * same layout. The shared set is built on first request under a mutex, and callers receive a
 * shared pointer to constant data.
 */
#include "Vision/OrvixFaceLib/Landmarks/VFaceShapePriors.h"

#include "Utility/Core/ZUString.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/Files/ZReplacingWrite.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

using OrvixVisionLib::VPoint3D;

namespace OrvixFaceLib {

namespace {

constexpr char magic[8] = {'T', 'V', 'F', 'P', 'R', 'I', 'O', 'R'};
constexpr std::uint32_t version = 1;
// Exclusive bound on the size of a coordinate: a value of exactly 1e4 is refused.
constexpr double largest_value = 1e4;

// One known point of a table. The index must stay below no_points, because builtin and read use it
// as a subscript without a check, and z stays 0 in the two-dimensional tables since read fills in
// 0 there.
struct Row
{
    int point;
    double x, y, z;
};

// The telling points of each table.
const std::vector<Row> builtin_rows[VFaceShapePriors::table_count] = {
    {{0, -0.149126, -0.046718, 0}, {6, 0.010334, 0.186464, 0}, {12, 0.143050, -0.062910, 0},
     {14, -0.011505, -0.207599, 0}, {34, -0.094949, -0.046038, 0}, {44, 0.089280, -0.056248, 0},
     {52, 0.001397, 0.025214, 0}, {62, 0.004359, 0.078654, 0}},
    {{0, -0.182887, -0.062052, 0}, {6, -0.005065, 0.183741, 0}, {12, 0.087121, -0.054137, 0},
     {14, 0.013882, -0.211193, 0}, {34, -0.082789, -0.054464, 0}, {44, 0.076829, -0.050281, 0},
     {52, 0.047262, 0.026904, 0}, {62, 0.018854, 0.079623, 0}},
    {{0, -0.153438, -0.102386, 0}, {6, -0.061609, 0.191029, 0}, {12, 0.034774, -0.059733, 0},
     {14, 0.045817, -0.218404, 0}, {34, -0.038254, -0.070106, 0}, {44, 0.065659, -0.030455, 0},
     {52, 0.061036, 0.032713, 0}, {62, 0.016982, 0.081926, 0}},
    {{34, -0.2249, -0.1244, 0}, {44, 0.2224, -0.1238, 0}, {6, -0.0019, 0.4526, 0}, {14, 0.0020, -0.5039, 0},
     {52, -0.0037, 0.0612, 0}},
    {{34, -0.2080, -0.1224, 0}, {44, 0.1807, -0.1316, 0}, {0, -0.4523, -0.1287, 0}, {12, 0.2053, -0.1422, 0},
     {52, 0.1182, 0.0597, 0}},
    {{0, -194.217, -68.397, 77.457}, {6, 5.008, 246.016, -11.364}, {12, 191.273, -76.244, 83.853},
     {14, -5.575, -273.901, -11.501}, {34, -122.907, -65.003, 22.397}, {44, 120.16, -69.951, 22.67},
     {52, 0.677, 33.267, -87.192}, {59, -72.719, 115.862, -9.337}, {65, 77.374, 112.807, -6.552}},
};

// Gives the number of coordinates stored per point. Both read and write take it from here, so the
// two agree on the layout.
int dimensions_of(int table) { return table == VFaceShapePriors::mean_3d ? 3 : 2; }

// Puts the bytes together lowest first, so the result does not depend on the byte order of the
// machine: 4D 00 00 00 gives 77. Each byte is widened before its shift so that the top one cannot
// run into a sign bit.
std::uint32_t read_u32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

double read_f64(const unsigned char* p)
{
    // The highest byte is last in the file, so the loop runs from 7 down and shifts earlier bytes
    // upward. The copy by memcpy then takes the bits over as a double without breaking the
    // aliasing rules.
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | p[k];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void put_u32(std::string& out, std::uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void put_f64(std::string& out, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<char>((bits >> (8 * k)) & 0xFF));
}

// Returns false so that read can report and leave in a single statement.
bool refuse(const std::string& path, const char* what)
{
    OrvixVisionLib::report_diagnostic("VFaceShapePriors::read -- %s: %s\n", path.c_str(), what);
    return false;
}

// A static inside a function is built on its first use and thread-safely, so the lock is ready
// even for a caller that runs during static initialisation.
std::mutex& installed_lock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared pointer itself, so it may be used only while installed_lock
// is held.
std::shared_ptr<const VFaceShapePriors>& installed_priors()
{
    static std::shared_ptr<const VFaceShapePriors> priors;
    return priors;
}

} // namespace

VFaceShapePriors VFaceShapePriors::builtin()
{
    VFaceShapePriors priors;
    for (int t = 0; t < table_count; ++t) {
        std::vector<VPoint3D>& table = priors.tables[static_cast<std::size_t>(t)];
        // The table gets its full length first, so any point index below 77 can be looked up, and
        // the known points then overwrite their places. The rest stay invalid, so is_complete is
        // false for these tables and write leaves them out.
        table.assign(no_points, VPoint3D());
        for (const Row& row : builtin_rows[t])
            table[static_cast<std::size_t>(row.point)] = VPoint3D(row.x, row.y, row.z);
    }
    return priors;
}

bool VFaceShapePriors::is_complete(Table table) const
{
    // The length is checked first because an empty table, as in a default object, would otherwise
    // pass the loop without meeting an invalid point.
    if (inq_table(table).size() != no_points)
        return false;
    for (const VPoint3D& p : inq_table(table))
        if (!p.valid)
            return false;
    return true;
}

void VFaceShapePriors::set_table(Table table, const std::vector<VPoint3D>& points)
{
    // The points are stored as given, without a check of number or values. A table of another
    // length is skipped by write, and one that strays from the built-in points can be written but
    // is refused by read.
    tables[static_cast<std::size_t>(table)] = points;
}

bool VFaceShapePriors::read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refuse(path, "it cannot be opened");
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // The fixed header is 16 bytes: 8 of magic, 4 of version and 4 of table count. Checking the
    // length first keeps the comparison and the two reads after it inside the buffer.
    if (size < 16 || std::memcmp(data, magic, sizeof magic) != 0)
        return refuse(path, "not a face shape priors file");
    if (read_u32(data + 8) != version)
        return refuse(path, "a version this program does not read");
    const std::uint32_t count = read_u32(data + 12);
    if (count < 1 || count > table_count)
        return refuse(path, "the number of tables is out of range");
    std::array<std::vector<VPoint3D>, table_count> read_tables;
    std::size_t at = 16;
    for (std::uint32_t n = 0; n < count; ++n) {
        // The cursor never passes size, because each advance is checked beforehand, so the
        // unsigned subtraction cannot wrap round.
        if (size - at < 12)
            return refuse(path, "a table header is cut short");
        const std::uint32_t kind = read_u32(data + at);
        const std::uint32_t points = read_u32(data + at + 4);
        const std::uint32_t dims = read_u32(data + at + 8);
        at += 12;
        // This must come before kind is used as an index into read_tables and builtin_rows.
        if (kind >= table_count)
            return refuse(path, "a table of an unknown kind");
        // An accepted table has 77 points, so one that is not empty has been read already.
        if (!read_tables[kind].empty())
            return refuse(path, "a table given twice");
        if (points != no_points)
            return refuse(path, "a table that does not have 77 points");
        if (static_cast<int>(dims) != dimensions_of(static_cast<int>(kind)))
            return refuse(path, "a table of the wrong number of dimensions");
        // Points and dims are known to be valid by now, so the need is 154 values (1232 bytes) for
        // a flat table and 231 values (1848 bytes) for the 3-D one. The inner loop can then read
        // without further checks.
        if ((size - at) / 8 < static_cast<std::size_t>(points) * dims)
            return refuse(path, "a table is cut short");
        std::vector<VPoint3D> table;
        for (std::uint32_t p = 0; p < points; ++p) {
            double v[3] = {0.0, 0.0, 0.0};
            for (std::uint32_t d = 0; d < dims; ++d, at += 8) {
                v[d] = read_f64(data + at);
                // NaN has to be caught explicitly, because it compares false with any bound and
                // would also slip through the tolerance test below.
                if (!std::isfinite(v[d]) || std::abs(v[d]) >= largest_value)
                    return refuse(path, "a value that is not a finite number of a face's size");
            }
            table.emplace_back(v[0], v[1], v[2]);
        }
        const double tolerance = kind == mean_3d ? 1e-2 : 1e-4;
        // For the first table, point 0 has x = -0.149126. A file value of -0.1492 is off by
        // 0.000074 and passes, while -0.1493 is off by 0.000174 and the whole file is refused.
        for (const Row& row : builtin_rows[kind]) {
            const VPoint3D& p = table[static_cast<std::size_t>(row.point)];
            if (std::abs(p.x - row.x) > tolerance || std::abs(p.y - row.y) > tolerance ||
                std::abs(p.z - row.z) > tolerance)
                return refuse(path, "a table that disagrees with the program's own points (another layout or frame)");
        }
        read_tables[kind] = std::move(table);
    }
    // A file with all six tables is 16 + 6 * 12 + 8 * (5 * 154 + 231) = 8096 bytes. Anything
    // beyond the declared tables means that the count or the layout is wrong.
    if (at != size)
        return refuse(path, "bytes after the last table");
    // Members change only from here on, after the last check. Tables the file did not hold keep
    // their present contents.
    for (int t = 0; t < table_count; ++t)
        if (!read_tables[static_cast<std::size_t>(t)].empty())
            tables[static_cast<std::size_t>(t)] = std::move(read_tables[static_cast<std::size_t>(t)]);
    return true;
}

bool VFaceShapePriors::write(const std::string& path) const
{
    // The length is passed explicitly because magic has no terminating zero.
    std::string out(magic, sizeof magic);
    put_u32(out, version);
    // The complete tables are collected first because their number goes into the header ahead of
    // them.
    std::vector<int> complete;
    for (int t = 0; t < table_count; ++t)
        if (is_complete(static_cast<Table>(t)) && inq_table(static_cast<Table>(t)).size() == no_points)
            complete.push_back(t);
    if (complete.empty())
        return false;
    put_u32(out, static_cast<std::uint32_t>(complete.size()));
    for (int t : complete) {
        put_u32(out, static_cast<std::uint32_t>(t));
        put_u32(out, no_points);
        put_u32(out, static_cast<std::uint32_t>(dimensions_of(t)));
        for (const VPoint3D& p : inq_table(static_cast<Table>(t))) {
            put_f64(out, p.x);
            put_f64(out, p.y);
            // A flat table is stored without z, so a z other than 0 given through set_table is
            // lost and reads back as 0.
            if (dimensions_of(t) == 3)
                put_f64(out, p.z);
        }
    }
    // Written beside the file and renamed over it when whole, so that a failed write
    // leaves the priors that were there.
    return write_file_replacing(QFile::decodeName(path.c_str()), QByteArray(out.data(), static_cast<int>(out.size())));
}

std::shared_ptr<const VFaceShapePriors> VFaceShapePriors::inq_installed()
{
    // The lock is held while the file is read, so threads that arrive during the first call wait
    // and then share the one result.
    const std::lock_guard<std::mutex> hold(installed_lock());
    std::shared_ptr<const VFaceShapePriors>& priors = installed_priors();
    if (!priors) {
        auto made = std::make_shared<VFaceShapePriors>(builtin());
        const ZFilePath file = ZFilePath::data_file(QString::fromLatin1(file_name));
        const std::string path = file.is_empty() ? std::string() : file.inq_full_path().to_qstring().toStdString();
        if (!path.empty() && file.exists())
            made->read(path);
        else
            OrvixVisionLib::report_diagnostic(
                "VFaceShapePriors -- no face shape priors file in the data folder: the mean face shapes hold only "
                "the points the program carries; the others are not valid\n");
        priors = std::move(made);
    }
    return priors;
}

// Callers that already hold the previous set keep it alive and unchanged. Installing a null
// pointer makes the next inq_installed build the set afresh.
void VFaceShapePriors::install(std::shared_ptr<const VFaceShapePriors> priors)
{
    const std::lock_guard<std::mutex> hold(installed_lock());
    installed_priors() = std::move(priors);
}

} // namespace OrvixFaceLib
