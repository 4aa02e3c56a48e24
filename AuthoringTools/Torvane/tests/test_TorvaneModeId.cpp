// The mode identifiers: every mode of the program answers to one, its name goes back to
// it, and names of no mode are unknown. Each section's own packet type is named by one
// registry row, whose mode the project reader hands that packet to.
#include "AuthoringTools/Torvane/Modes/TorvaneModeBase.h"
#include "AuthoringTools/Torvane/Modes/TorvaneModeId.h"
#include "AuthoringTools/Torvane/Modes/TorvaneSectionRegistry.h"
#include "AuthoringTools/Torvane/Session/TorvaneSessionStreamRead.h"
#include "AuthoringTools/Torvane/Shell/TorvaneMain.h"
#include "AuthoringTools/Torvane/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <QSet>

#include <string>

namespace {

class TorvaneModeIdTest : public SessionFixture
{
};

} // namespace

TEST_F(TorvaneModeIdTest, EveryModeOfTheProgramHasAnIdentifierItsNameGoesBackTo)
{
    QSet<int> seen;
    for (TorvaneModeBase* mode : main->inq_modes()) {
        SCOPED_TRACE(mode->inq_name().toStdString());
        const TorvaneModeId id = mode->inq_id();
        ASSERT_NE(id, TorvaneModeId::unknown);
        EXPECT_EQ(inq_mode_name(id), mode->inq_name());
        // Each canvas place has a null mode of its own; every other mode is one of a kind.
        if (id != TorvaneModeId::null_mode)
            EXPECT_EQ(main->inq_mode(id), mode);
        // The companions too.
        if (TorvaneModeBase* companion = mode->inq_companion()) {
            EXPECT_NE(companion->inq_id(), TorvaneModeId::unknown) << companion->inq_name().toStdString();
            EXPECT_EQ(inq_mode_name(companion->inq_id()), companion->inq_name());
        }
        seen.insert(static_cast<int>(id));
    }
    EXPECT_GE(seen.size(), 15);
    EXPECT_TRUE(is_markup_mode(TorvaneModeId::markup_skeleton));
    EXPECT_FALSE(is_markup_mode(TorvaneModeId::edit_shape));
    EXPECT_FALSE(is_markup_mode(TorvaneModeId::unknown));
    // Names of no mode: a stored name of the past, a test's own, a name in other case, none.
    for (const char* name : {"EDIT_BACKGROUND", "EDIT_EXTRA", "edit_shape", "EDIT_SHAPE ", ""})
        EXPECT_EQ(inq_mode_id(QString::fromLatin1(name)), TorvaneModeId::unknown) << name;
    EXPECT_EQ(inq_mode_name(TorvaneModeId::unknown), QString());
}

TEST(SectionRegistryPackets, EachSectionPacketIsNamedByOneRowWhoseModeReadsIt)
{
    using Packets = TorvaneSessionStreamRead;
    const struct
    {
        int packet;
        const char* handle;
        TorvaneModeId mode;
    } expected[] = {
        {Packets::PACKET_SHAPE_SLIDERS, "shape", TorvaneModeId::edit_shape},
        {Packets::PACKET_TOOLS_EDITS, "shape tools", TorvaneModeId::edit_tools},
        {Packets::PACKET_CONSTRAINTS_SECTION, "constraints", TorvaneModeId::edit_constraints},
        {Packets::PACKET_FACE_SECTION, "face", TorvaneModeId::edit_face},
        {Packets::PACKET_SKIN_SECTION, "skin", TorvaneModeId::edit_skin},
        {Packets::PACKET_PICTURE_SECTION, "picture", TorvaneModeId::edit_picture},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.handle);
        const TorvaneSectionRow* row = TorvaneSectionRegistry::find_by_packet(e.packet);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->handle, QLatin1String(e.handle));
        EXPECT_EQ(inq_mode_id(row->mode), e.mode);
    }
    QSet<int> packets;
    for (const TorvaneSectionRow& row : TorvaneSectionRegistry::rows())
        if (row.packet_type != 0) {
            EXPECT_FALSE(packets.contains(row.packet_type)) << row.handle.toStdString();
            packets.insert(row.packet_type);
        }
    EXPECT_EQ(TorvaneSectionRegistry::find_by_packet(0), nullptr);
    EXPECT_EQ(TorvaneSectionRegistry::find_by_packet(Packets::PACKET_PERSONS), nullptr);
}
