/*
 * Checks an output stream class in two roles: formatted text written into a ZString, and encoded
 * values whose bytes a ByteSink collects. A last group feeds a line-splitting debug stream and
 * looks at the lines it hands on. Many checks are tables of small functions that write to a fresh
 * target, so format settings do not leak from one case to the next. The program-error output and
 * the Qt message handler are shared by the whole process, so a test that needs one installs its
 * own and puts another back at the end.
 */
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Utility/Core/ZByteBuffer.h"
#include "Utility/Core/ZProgramErrorOutput.h"
#include "Utility/Core/ZString.h"
#include "Utility/Core/ZUString.h"
#include "Utility/Streams/ZOut.h"
#include "Utility/Streams/ZWStream.h"
#include "Utility/tests/UtilityTestSupport.h"

using namespace UtilityTestSupport;

namespace {

using Bytes = std::vector<uint8_t>;

// Collects program-error reports instead of showing them while it lives, then puts
// back the default output (installing answers the new output, not the one before).
class ReportCatcher : public ZProgramErrorOutput
{
public:
    ReportCatcher() { install_program_error_output(this); }
    // Must run before the object goes away, or the installed output would point at a dead catcher.
    // Do not nest catchers: destroying the inner one brings back the default, not the outer one.
    ~ReportCatcher() override { install_program_error_output(nullptr); }
    bool report(const ZUString& message, const char* file, int line) override
    {
        // Joins message, file and line into one string, such as "message@file:12", so a single
        // comparison covers all three.
        reports.push_back(text_of(ZString(message)) + "@" + file + ":" + std::to_string(line));
        return false;
    }
    std::vector<std::string> reports;
};

}  // namespace

// ---- text output ----------------------------------------------------------

TEST(ZWStreamText, WidthFillAndJustification)
{
    ZString s;
    s << setw(5) << setfill('*') << "ab";
    EXPECT_EQ(text_of(s), "***ab");
    s << "cd";  // the width applied to one item only
    EXPECT_EQ(text_of(s), "***abcd");

    ZString l;
    // Unlike the width, the fill character and the justification stay in force: after the switch
    // to right, the star set earlier still pads the x.
    l << left << setw(5) << setfill('*') << "ab" << right << setw(4) << "x";
    EXPECT_EQ(text_of(l), "ab***" "***x");

    // An empty item writes nothing and leaves the width for the next one.
    ZString e;
    e << setw(4) << ZString() << "z";
    EXPECT_EQ(text_of(e), "   z");

    // A text longer than the width is written whole, and the width is spent.
    ZString w;
    w << setw(2) << "abcdef" << "g";
    EXPECT_EQ(text_of(w), "abcdefg");
}

TEST(ZWStreamText, Integers)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*write)(ZString&);
        const char* expected;
    };
    // Padding goes in front of the whole text, sign included, hence "00000-42" rather than
    // "-0000042". A negative int is widened to 64 bits before it is written in hex, while an
    // unsigned keeps its 32 bits. Digits above 9 are capital letters, and asking for base 37 still
    // writes 35 as Z, as base 36 does.
    const Case cases[] = {
        {"sign padded alone", [](ZString& s) { s << setw(6) << setfill('0') << -42; }, "00000-42"},
        {"positive padded", [](ZString& s) { s << setw(6) << setfill('0') << 42; }, "000042"},
        {"hex padded", [](ZString& s) { s << hex << setw(8) << setfill('0') << 255; }, "000000FF"},
        {"hex of -1 is 64-bit", [](ZString& s) { s << hex << -1; }, "FFFFFFFFFFFFFFFF"},
        {"octal", [](ZString& s) { s << oct << 8 << dec << ' ' << 8; }, "10 8"},
        {"base 36", [](ZString& s) { s << setbase(36) << 35u << setbase(37) << 35u; }, "ZZ"},
        {"base 2", [](ZString& s) { s << setbase(2) << 5; }, "101"},
        {"zero", [](ZString& s) { s << 0 << hex << 0; }, "00"},
        {"int64 min", [](ZString& s) { s << int64_t(INT64_MIN); }, "-9223372036854775808"},
        {"uint64 max", [](ZString& s) { s << uint64_t(UINT64_MAX); }, "18446744073709551615"},
        {"unsigned is not sign-extended", [](ZString& s) { s << hex << 0xFFFFFFFFu; }, "FFFFFFFF"},
        {"char", [](ZString& s) { s << setw(3) << 'x'; }, "  x"},
        {"endl", [](ZString& s) { s << "a" << endl << "b"; }, "a\nb"},
    };
    for (const Case& c : cases) {
        ZString s;
        c.write(s);
        EXPECT_EQ(text_of(s), c.expected) << c.name;
    }
}

TEST(ZWStreamText, FloatingPointExamples)
{
    struct Case {
        double value;
        int precision;
        bool scientific;
        const char* expected;
    };
    // Precision means different things in the two forms. In scientific form it counts significant
    // digits, so 12345.678 with 6 gives 1.23457; in fixed form it counts decimals. The decimal
    // point is written even with nothing behind it ("3.e002", "4."), and the exponent has at least
    // three digits with a sign only when negative.
    const Case cases[] = {
        {12345.678, 6, true, "1.23457e004"},
        {0.0015, 6, true, "1.50000e-003"},
        {300, 1, true, "3.e002"},
        {-2.5e-100, 3, true, "-2.50e-100"},
        {1e300, 2, true, "1.0e300"},
        {0.0, 6, true, "0.00000e000"},
        {3.7, 0, false, "4."},
        {0.000123, 6, false, "0.000123"},
        {0.5, 6, false, "0.500000"},
        {-1.25, 2, false, "-1.25"},
        {123456.5, 1, false, "123456.5"},
        {0.0, 6, false, "0.000000"},
        {1e-9, 6, false, "0.000000"},
    };
    for (const Case& c : cases) {
        ZString s;
        s << setprecision(c.precision);
        // Fixed form is what a new stream uses, so only the scientific cases need a manipulator.
        if (c.scientific)
            s << scientific;
        s << c.value;
        EXPECT_EQ(text_of(s), c.expected) << c.value << " precision " << c.precision;
    }
}

// The fixed and scientific forms agree with the C library's printf in the C
// locale, reshaped to the stream's exponent form.
TEST(ZWStreamText, FloatingPointMatchesPrintf)
{
    // A constant seed makes a failure repeatable on the same platform.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 2000; ++i) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random));
        // Runs through the precisions 0 to 14 again and again, so the special case of no decimals
        // comes up often.
        const int p = i % 15;

        char expected[600];
        std::snprintf(expected, sizeof expected, "%.*f", p, v);
        std::string fixed_text = expected;
        // printf leaves out the decimal point at precision 0, but the stream writes it.
        if (p == 0)
            fixed_text += '.';
        ZString f;
        f << setprecision(p) << v;
        ASSERT_EQ(text_of(f), fixed_text) << v << " precision " << p;

        // printf counts the digits after the point and the stream counts all significant ones, so
        // the reference gets one less. Precision 0 is treated like 1, since a number needs at
        // least one digit.
        const int digits = p > 1 ? p : 1;
        std::snprintf(expected, sizeof expected, "%.*e", digits - 1, v);
        std::string sci = expected;  // d.ddde+XX
        const size_t e = sci.find('e');
        // stoi accepts the plus sign that printf puts before a positive exponent.
        const int exp10 = std::stoi(sci.substr(e + 1));
        std::string mant = sci.substr(0, e);
        if (mant.find('.') == std::string::npos)
            mant += '.';
        char tail[16];
        // Rebuilds the exponent in the stream's form: printf's e-07 becomes e-007, and e+05
        // becomes e005.
        std::snprintf(tail, sizeof tail, "e%s%03d", exp10 < 0 ? "-" : "", std::abs(exp10));
        ZString s;
        s << setprecision(p) << scientific << v;
        ASSERT_EQ(text_of(s), mant + tail) << v << " precision " << p;
    }
}

TEST(ZWStreamText, NumbersIgnoreTheProcessLocale)
{
    // The same output is rendered before and after the locale change. The fixed manipulator is
    // needed because scientific stays on until it is replaced.
    auto render = [] {
        ZString s;
        s << 1234567 << ' ' << 3.25 << ' ' << scientific << -0.015625 << ' ' << fixed << setprecision(2) << 1e6;
        return text_of(s);
    };
    const std::string in_c = render();
    EXPECT_EQ(in_c, "1234567 3.250000 -1.56250e-002 1000000.00");
    // German number format has a comma as the decimal separator, so a conversion that followed the
    // process locale would write 3,250000. Without this locale the second comparison would prove
    // nothing.
    ScopedLocale german("de_DE.UTF-8");
    if (!german.ok)
        SKIP_OR_FAIL_ON_CI("de_DE.UTF-8 is not installed");
    EXPECT_EQ(render(), in_c);
}

TEST(ZWStreamText, OversizedNumberTextIsReported)
{
    ReportCatcher catcher;
    ZString s;
    // The precision alone exceeds the 512 characters available. The number is then dropped whole
    // and reported, instead of being cut short.
    s << setprecision(600) << 1.5;
    s << setprecision(480) << scientific << 1e-100;  // 99 + 480 + 16 > 512
    EXPECT_EQ(text_of(s), "");
    ASSERT_EQ(catcher.reports.size(), 2u);
    EXPECT_EQ(catcher.reports[0], "Buffer too small@ZWStream:212");

    ZString ok;
    ok << setprecision(480) << 0.5;  // 0 + 480 + 16 fits
    // One digit, the point and 480 decimals make 482 characters, and the number of reports stays
    // at two.
    EXPECT_EQ(ok.inq_length(), 482);
    EXPECT_EQ(catcher.reports.size(), 2u);
}

TEST(ZWStreamText, NonFiniteValues)
{
    ZString s;
    // Infinity and NaN are written as bare words, without the point and decimals that the default
    // precision gives other values.
    s << std::numeric_limits<double>::infinity() << ' ' << -std::numeric_limits<double>::infinity() << ' '
      << std::nan("");
    EXPECT_EQ(text_of(s), "inf -inf nan");
}

TEST(ZWStreamText, StringsAndBasePrefix)
{
    ZString s;
    // UTF-16 text from either string class is written as UTF-8: U+00E9 takes two bytes and the
    // euro sign three.
    s << ZUString(u"\u00e9") << QString::fromUtf8("\xe2\x82\xac") << ZString("z");
    EXPECT_EQ(text_of(s), "\xc3\xa9\xe2\x82\xac" "z");

    ZString digits("FF");
    ZString t;
    t << hex;
    // The prefix goes into the string passed in, not into the stream, and depends on the stream's
    // current base: 0x for 16, 0b for 2.
    t.add_base_prefix(digits);
    EXPECT_EQ(text_of(digits), "0xFF");
    t << setbase(2);
    ZString bits("101");
    t.add_base_prefix(bits);
    EXPECT_EQ(text_of(bits), "0b101");
    EXPECT_EQ(t.digit_char(1), '1');
    t << hex;
    EXPECT_EQ(t.digit_char(11), 'B');
}

TEST(ZWStreamText, ResetFormatKeepsErrorState)
{
    ByteSink sink;
    // The error is set before the format changes, so reset_format has the chance to clear it and
    // must not. Flags of 0 show that both left and scientific are gone.
    sink.set_error_state(ZWStream::ERROR_WRITE_REFUSED);
    sink << hex << setw(9) << setfill('-') << setprecision(2) << scientific << left;
    sink.reset_format();
    EXPECT_EQ(sink.inq_base(), 10);
    EXPECT_EQ(sink.inq_width(), 0);
    EXPECT_EQ(sink.inq_fill(), ' ');
    EXPECT_EQ(sink.inq_precision(), 6);
    EXPECT_EQ(sink.inq_format_flags(), 0u);
    EXPECT_EQ(sink.inq_error_state(), ZWStream::ERROR_WRITE_REFUSED);
}

// ---- data output ----------------------------------------------------------

TEST(ZWStreamData, PackedIntegers)
{
    struct Case {
        unsigned value;
        Bytes bytes;
    };
    // The top bits of the first byte give the length: 0 for one byte with 7 value bits, 10 for two
    // bytes with 14, 11 for four bytes with 30, high byte first. The values sit on both sides of
    // each limit: 0x3FFF still fits two bytes as BF FF, while 0x4000 needs four.
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x80}},
        {0x3FFF, {0xBF, 0xFF}},
        {0x4000, {0xC0, 0x00, 0x40, 0x00}},
        {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    ReportCatcher catcher;
    for (const Case& c : cases) {
        ByteSink sink;
        EXPECT_TRUE(sink.write_packed_int(c.value));
        EXPECT_EQ(sink.bytes, c.bytes) << c.value;
    }
    EXPECT_TRUE(catcher.reports.empty());

    ByteSink sink;
    // This value needs a 31st bit, for which there is no room. Four bytes are still written,
    // holding the 11 mark and the low 30 bits, here all zero. The caller learns of it from the
    // report alone, since the error state stays 0.
    sink.write_packed_int(0x40000000);
    EXPECT_EQ(sink.bytes, (Bytes{0xC0, 0x00, 0x00, 0x00}));
    ASSERT_EQ(catcher.reports.size(), 1u);
    EXPECT_EQ(catcher.reports[0], "PackedInt out of range@ZWStream:356");
    EXPECT_EQ(sink.inq_error_state(), 0);
}

TEST(ZWStreamData, FixedEncodings)
{
    struct Case {
        const char* name;
        void (*write)(ZWStream&);
        Bytes bytes;
    };
    // Numbers are stored high byte first, but UTF-16 text low byte first: the euro sign 0x20AC
    // becomes AC 20. Strings end with a zero of their own unit size, one byte or two, and an empty
    // string is just that terminator. Integers wider than the field lose their upper bits, so
    // 0x12345 is written as 23 45. A raw buffer gets neither a length nor a terminator.
    const Case cases[] = {
        {"int16 -2", [](ZWStream& s) { s.write_int16(-2); }, {0xFF, 0xFE}},
        {"uint16 low bits", [](ZWStream& s) { s.write_uint16(0x12345); }, {0x23, 0x45}},
        {"int32 -2", [](ZWStream& s) { s.write_int32(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"uint32", [](ZWStream& s) { s.write_uint32(0x01020304u); }, {0x01, 0x02, 0x03, 0x04}},
        {"int8 low byte", [](ZWStream& s) { s.write_int8(-1); s.write_uint8(0x1FF); }, {0xFF, 0xFF}},
        {"float 1.0", [](ZWStream& s) { s.write_float(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"float -2.5", [](ZWStream& s) { s.write_float(-2.5f); }, {0xC0, 0x20, 0x00, 0x00}},
        {"bool", [](ZWStream& s) { s.write_bool(true); s.write_bool(false); }, {0x01, 0x00}},
        {"empty ustring", [](ZWStream& s) { s.write_ustring(ZUString()); }, {0x00, 0x00}},
        {"ustring A", [](ZWStream& s) { s.write_ustring(ZUString(u"A")); }, {0x41, 0x00, 0x00, 0x00}},
        {"ustring euro", [](ZWStream& s) { s.write_ustring(ZUString(u"\u20ac")); }, {0xAC, 0x20, 0x00, 0x00}},
        {"empty zstring", [](ZWStream& s) { s.write_zstring(ZString()); }, {0x00}},
        {"zstring", [](ZWStream& s) { s.write_zstring(ZString("ab")); }, {'a', 'b', 0x00}},
        {"qstring utf8", [](ZWStream& s) { s.write_qstring_utf8(QString::fromUtf8("\xc3\xa9")); }, {0xC3, 0xA9, 0x00}},
        {"empty qstring utf8", [](ZWStream& s) { s.write_qstring_utf8(QString()); }, {0x00}},
        {"qstring utf16", [](ZWStream& s) { s.write_qstring_utf16(QString::fromUtf8("\xc3\xa9" "b")); },
         {0xE9, 0x00, 'b', 0x00, 0x00, 0x00}},
        {"int16 array",
         [](ZWStream& s) {
             const short v[] = {1, -1, 0x1234};
             s.write_int16_array(v, 3);
         },
         {0x00, 0x01, 0xFF, 0xFF, 0x12, 0x34}},
        {"crlf utf16", [](ZWStream& s) { s.write_crlf_utf16(); }, {0x0D, 0x00, 0x0A, 0x00}},
        {"raw buffer", [](ZWStream& s) { s.write_buffer(ZByteBuffer("xyz")); }, {'x', 'y', 'z'}},
        // Data output ignores a pending width.
        {"no padding", [](ZWStream& s) { s << setw(8); s.write_uint8(7); }, {0x07}},
    };
    for (const Case& c : cases) {
        ByteSink sink;
        c.write(sink);
        EXPECT_EQ(sink.bytes, c.bytes) << c.name;
    }
}

TEST(ZWStreamData, LongArraysAndStringsAreWhole)
{
    // Longer than the blocks in which the encoders work.
    std::vector<short> values(5000);
    // Neighbouring values differ by 37, so a lost, doubled or swapped block shows up at its first
    // element.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = short(i * 37 - 20000);
    ByteSink sink;
    sink.write_int16_array(values.data(), int(values.size()));
    ASSERT_EQ(sink.bytes.size(), 10000u);
    // Puts each value together again from its high and low byte; the index in the message shows
    // where a block went wrong.
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(short((sink.bytes[2 * i] << 8) | sink.bytes[2 * i + 1]), values[i]) << i;

    std::u16string text(5000, u'x');
    // A different last unit proves that the end of the text is written. Unit 4999 lies in bytes
    // 9998 and 9999, low byte first, and the terminator brings the total to 10002.
    text[4999] = u'\u4e2d';
    ByteSink u;
    u.write_ustring(ZUString(text.c_str()));
    ASSERT_EQ(u.bytes.size(), 10002u);
    EXPECT_EQ(u.bytes[9998], 0x2D);
    EXPECT_EQ(u.bytes[9999], 0x4E);
}

// ---- debug stream ---------------------------------------------------------

namespace {

class LineCatcher : public ZOutOutputBase
{
public:
    void emit_line(const ZString& text) override { lines.push_back(text_of(text)); }
    std::vector<std::string> lines;
};

// A Qt message handler is a plain function without a context argument, so the target list has to
// be reached through a global. While it is null, messages are dropped.
std::vector<std::string>* g_debug_lines = nullptr;

void catch_debug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (g_debug_lines != nullptr && type == QtDebugMsg)
        g_debug_lines->push_back(text.toStdString());
}

}  // namespace

TEST(ZOut, LinesAreEmittedWithoutTheirLineFeed)
{
    LineCatcher out;
    // The first call emits "a" and holds back "b". The second starts with the line feed that
    // completes "b"; its next line feed ends an empty line, and "c" stays pending.
    out.write_raw("a\nb", 3);
    out.write_raw("\n\nc", 3);
    // A null pointer is ignored whatever the length, and must neither emit a line nor disturb the
    // pending "b" or "c" text.
    out.write_raw(nullptr, 5);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(text_of(out.inq_line()), "c");
}

TEST(ZOut, WritesCompleteLinesToTheQtDebugLog)
{
    std::vector<std::string> lines;
    g_debug_lines = &lines;
    // The handler that was active is kept so that it can be put back at the end; from here on, Qt
    // debug messages go into the local list.
    const QtMessageHandler previous = qInstallMessageHandler(catch_debug);
    zout() << 'a' << endl << "b\n" << 'c';
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
    // The unfinished "c" stays in the one shared output object, so the next write anywhere
    // continues that line. This is why the following text arrives as "c%d".
    EXPECT_EQ(text_of(ZOutQDebugOutput::instance().inq_line()), "c");
    zout() << "%d" << endl;  // the line is data, not a format
    EXPECT_EQ(lines.back(), "c%d");
    qInstallMessageHandler(previous);
    // The list is a local variable, so the global must be cleared before it goes out of scope.
    g_debug_lines = nullptr;
}
