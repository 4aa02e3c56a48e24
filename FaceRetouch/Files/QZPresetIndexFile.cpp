/*
 * Reads and writes presets as text: "key: value" lines in blocks, one block per preset, with a
 * blank line ending each. read() splits a line at its first colon and hands the parts to
 * read_attribute(), which fills the current preset or reports what it does not know; closing the
 * block then keeps or drops that preset. write() puts out the same keys from the preset list. The
 * three defaults are shared pointers, stored as a "defaults" line in the block of the preset they
 * point to.
 */
#include "FaceRetouch/Files/QZPresetIndexFile.h"

#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/Streams/ZOut.h"
#include "Utility/Streams/ZRFile.h"
#include "Utility/Streams/ZWFile.h"

#include <QByteArray>
#include <QList>

namespace {

// The order is tied to the case numbers 0 to 3 in read_attribute().
constexpr const char* FILTER_KEYWORDS[] = {"GENDER_FEMALE", "GENDER_MALE", "AGE_ADULT", "AGE_CHILD"};

// QByteArray::trimmed strips the C locale's white space (space, tab, line
// feed, vertical tab, form feed, carriage return); bytes of 128 and above stay.
QByteArray stripped(const QByteArray& text)
{
    return text.trimmed();
}

// Gives the position of an exact, case-sensitive match, or -1; count must not exceed the table's
// length.
int32_t keyword_index(const QByteArray& value, const char* const* keywords, int count)
{
    for (int i = 0; i < count; ++i)
        if (value == keywords[i])
            return i;
    return -1;
}

// A value written on one line: line breaks inside a name would end the line
// early and turn the rest of the name into lines of the file.
QByteArray one_line(const QString& text)
{
    // Replacing single bytes is sound in UTF-8, where the bytes of a multi-byte character are all
    // 128 or above and cannot equal a line break.
    QByteArray bytes = text.toUtf8();
    for (char& c : bytes)
        if (c == '\n' || c == '\r')
            c = ' ';
    return bytes;
}

} // namespace

QZPresetIndexFile::QZPresetIndexFile(const ZFilePath& path_in) : path(path_in)
{
}

void QZPresetIndexFile::add_preset(std::shared_ptr<QZPreset> preset)
{
    if (preset)
        presets.push_back(std::move(preset));
}

void QZPresetIndexFile::set_defaults(std::shared_ptr<QZPreset> female, std::shared_ptr<QZPreset> male,
                                     std::shared_ptr<QZPreset> child)
{
    // write() finds a default by comparing pointers with the list, so a default that is not also
    // added as a preset is not written.
    female_default = std::move(female);
    male_default = std::move(male);
    child_default = std::move(child);
}

void QZPresetIndexFile::report(const char* kind, const QString& text) const
{
    zout() << "Error reading presets index file " << path.inq_full_path() << ":" << int(line) << ": Unknown " << kind
           << ": " << text << "\n";
}

void QZPresetIndexFile::read()
{
    // An index that cannot be opened throws like any other stream failure,
    // before anything is read.
    ZRFile in;
    in.open(path);
    // Peeking leaves the bytes in the stream when they are no UTF-8 byte order mark. A mark left
    // in place would become part of the first key, which would then be reported as unknown.
    uint8_t mark[3] = {0, 0, 0};
    if (in.peek_n(mark, 3) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        in.skip(3);

    auto current = std::make_shared<QZPreset>();
    bool refused = false;
    const auto close_block = [&]() {
        if (refused) {
            // A refused block is no preset: it is not kept, nor any default it claimed.
            for (std::shared_ptr<QZPreset>* d : {&female_default, &male_default, &child_default})
                if (*d == current)
                    d->reset();
        } else if (current->inq_section() != 0) {
            // Section 0 means that no valid section line was seen. This also covers repeated blank
            // lines, where the current preset is still untouched.
            presets.push_back(current);
        }
        // A new object is needed each time, since the list and the defaults may share the old one.
        current = std::make_shared<QZPreset>();
        refused = false;
    };

    line = 0;
    ZString text;
    while (!in.at_end()) {
        in.read_line(text);
        ++line;
        const QByteArray bytes = stripped(QByteArray(text.inq_text() ? text.inq_text() : ""));
        if (bytes.isEmpty()) {
            close_block();
            continue;
        }
        // Only the first colon splits, so "name: A: B" gives the name "A: B". A line without a
        // colon, or with nothing before it, is skipped without a report.
        const int colon = bytes.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = stripped(bytes.left(colon));
        const QByteArray value = stripped(bytes.mid(colon + 1));
        read_attribute(key, value, current, refused);
    }
    // The last block may end at the end of the file without a blank line.
    close_block();
    in.close();
}

void QZPresetIndexFile::read_attribute(const QByteArray& key, const QByteArray& value,
                                       const std::shared_ptr<QZPreset>& current, bool& refused)
{
    QZPreset& preset = *current;
    const QString value_string = QString::fromUtf8(value);

    if (key == "filename") {
        const ZUString filename = ZUString::from_qstring(value_string);
        if (!is_acceptable_preset_file_name(filename)) {
            // The name is later joined to a folder to open, rename and delete
            // the file: anything but a bare ".qzr" name is refused with its block.
            report("filename", value_string);
            // The remaining lines of the block are still parsed; close_block() drops the preset
            // and clears any default it took, whether claimed before or after this line.
            refused = true;
            return;
        }
        preset.set_filename(filename);
    } else if (key == "name") {
        preset.set_name(value_string);
    } else if (key == "section") {
        int32_t found = -1;
        // An unknown keyword leaves the section as it was. In a block with no other section line
        // that is 0, so the whole block is dropped.
        for (int32_t s = QZPreset::SECTION_GLOBAL; s <= QZPreset::SECTION_MAKEUP && found < 0; ++s)
            if (value == QZPreset::section_keyword(s))
                found = s;
        if (found < 0)
            report("section", value_string);
        else
            preset.set_section(found);
    } else if (key == "type") {
        int32_t found = -1;
        // An unknown type, in contrast, does not cost the block: a new preset starts as TYPE_USER
        // and stays so.
        for (int32_t t = QZPreset::TYPE_USER; t <= QZPreset::TYPE_BUILTIN_DELETED && found < 0; ++t)
            if (value == QZPreset::type_keyword(t))
                found = t;
        if (found < 0)
            report("type", value_string);
        else
            preset.set_type(found);
    } else if (key == "filters") {
        // "GENDER_MALE, AGE_CHILD" sets both filters; of two gender keywords the later wins. An
        // unknown piece is reported with the whole value, and the other pieces still apply.
        for (const QByteArray& raw : value.split(',')) {
            switch (keyword_index(stripped(raw), FILTER_KEYWORDS, 4)) {
            case 0:
                preset.set_gender_filter(QZPreset::GENDER_FEMALE);
                break;
            case 1:
                preset.set_gender_filter(QZPreset::GENDER_MALE);
                break;
            case 2:
                preset.set_age_filter(QZPreset::AGE_ADULT);
                break;
            case 3:
                preset.set_age_filter(QZPreset::AGE_CHILD);
                break;
            default:
                report("filter", value_string);
                break;
            }
        }
    } else if (key == "defaults") {
        // One preset may take several defaults. If a later block names the same one, it replaces
        // the earlier claim.
        for (const QByteArray& raw : value.split(',')) {
            const QByteArray piece = stripped(raw);
            if (piece == "FEMALE")
                female_default = current;
            else if (piece == "MALE")
                male_default = current;
            else if (piece == "CHILD")
                child_default = current;
            else
                report("default", value_string);
        }
    } else {
        report("attribute key", QString::fromUtf8(key));
    }
}

void QZPresetIndexFile::write()
{
    // The folder is made first so that a missing one does not stop the file from being opened.
    path.make_folder();
    ZWFile out;
    out.open(path);
    for (const std::shared_ptr<QZPreset>& preset : presets) {
        // Session presets live inside a project, and a block with section 0 would be dropped on
        // reading anyway.
        if (!preset || preset->inq_section() == QZPreset::SECTION_SESSION)
            continue;
        const QByteArray filename = one_line(preset->inq_filename().to_qstring());
        // Written even when empty, which read_attribute() accepts, since the reset preset has no
        // file name.
        out << "filename: " << ZString(filename.constData()) << "\n";
        if (!preset->inq_name().isEmpty())
            out << "name: " << ZString(one_line(preset->inq_name()).constData()) << "\n";
        out << "section: " << QZPreset::section_keyword(preset->inq_section()) << "\n";
        out << "type: " << QZPreset::type_keyword(preset->inq_type()) << "\n";
        QList<QByteArray> filters;
        if (preset->inq_gender_filter() == QZPreset::GENDER_FEMALE)
            filters << "GENDER_FEMALE";
        else if (preset->inq_gender_filter() == QZPreset::GENDER_MALE)
            filters << "GENDER_MALE";
        if (preset->inq_age_filter() == QZPreset::AGE_ADULT)
            filters << "AGE_ADULT";
        else if (preset->inq_age_filter() == QZPreset::AGE_CHILD)
            filters << "AGE_CHILD";
        if (!filters.isEmpty())
            out << "filters: " << ZString(filters.join(',').constData()) << "\n";
        // A preset that is the default for women and children gets "defaults: FEMALE,CHILD".
        QList<QByteArray> defaults;
        if (female_default == preset)
            defaults << "FEMALE";
        if (male_default == preset)
            defaults << "MALE";
        if (child_default == preset)
            defaults << "CHILD";
        if (!defaults.isEmpty())
            out << "defaults: " << ZString(defaults.join(',').constData()) << "\n";
        // This blank line ends the block for read(); without it the next preset's lines would
        // overwrite this one's.
        out << "\n";
    }
    out.close();
}
