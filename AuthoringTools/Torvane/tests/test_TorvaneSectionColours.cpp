/*
 * Checks the lookup that turns a mode name into its section's colour, using a table of six section
 * colours. Each mode is looked up twice, once with the table and once with a null table, which
 * must give an invalid colour for every mode.
 */
#include "AuthoringTools/Torvane/Modes/TorvaneSectionColours.h"

#include "Vision/OrvixVisionLib/Core/VString.h"

#include <gtest/gtest.h>

using OrvixVisionLib::VString;

// Every mode takes its section's identifier colour from the table; modes of no section,
// and any mode without a table, get none.
TEST(TorvaneSectionColours, ModesTakeTheirSectionsColour)
{
    // Each section has its own colour, so a mode assigned to the wrong section fails. The digits
    // are lower case because QColor::name() returns them that way.
    const QVariantMap table{{"MARKUP_SECTION_IDENTIFIER_COLOR", "#dc8416"},
                            {"SHAPE_SECTION_IDENTIFIER_COLOR", "#358f23"},
                            {"CONSTRAINTS_SECTION_IDENTIFIER_COLOR", "#2f7fb8"},
                            {"FACE_SECTION_IDENTIFIER_COLOR", "#b8467d"},
                            {"SKIN_SECTION_IDENTIFIER_COLOR", "#c2803a"},
                            {"PICTURE_SECTION_IDENTIFIER_COLOR", "#7b5cb8"}};
    // The prefix alone does not settle the section: EDIT_TOOLS shares the colour of EDIT_SHAPE,
    // while EDIT_VIEW has none.
    const struct {
        const char* mode;
        const char* colour; // null: no colour
    } cases[] = {
        {"MARKUP_FACE", "#dc8416"},        {"MARKUP_OCCLUSIONS_SINGLE", "#dc8416"},
        {"MARKUP_VIEW_MAYBE_ADJUST", "#dc8416"}, {"MARKUP_SKELETON", "#dc8416"},
        {"EDIT_SHAPE", "#358f23"},         {"EDIT_TOOLS", "#358f23"},
        {"EDIT_CONSTRAINTS", "#2f7fb8"},   {"EDIT_CONSTRAINTS_MARKUP", "#2f7fb8"},
        {"EDIT_FACE", "#b8467d"},          {"EDIT_FACE_MARKUP", "#b8467d"},
        {"EDIT_SKIN", "#c2803a"},          {"EDIT_SKIN_MARKUP", "#c2803a"},
        {"EDIT_PICTURE", "#7b5cb8"},       {"EDIT_VIEW", nullptr},
        {"NULL", nullptr},                 {"NAVIGATOR", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const QColor colour = inq_section_identifier_color(&table, VString(c.mode));
        // Validity is tested for the null rows because name() on an invalid QColor still returns a
        // colour text, that of black.
        if (c.colour)
            EXPECT_EQ(colour.name(), QString::fromLatin1(c.colour));
        else
            EXPECT_FALSE(colour.isValid());
        EXPECT_FALSE(inq_section_identifier_color(nullptr, VString(c.mode)).isValid());
    }
}
